#!/usr/bin/env bash
# Completes the board bundle in FOLDER, which holds kestrim7.so with its
# $ORIGIN run path already: copies in every shared library the plugin needs
# beyond the C and C++ runtime, from the armhf sysroot, and writes MANIFEST
# (each file's version and SHA-256, the runtime symbol versions it all needs)
# and INSTALL.txt. Run by the bundle's install step (cmake/Bundle.cmake).
#   bundle_runtime.sh FOLDER SYSROOT READELF PATCHELF VERSION INSTALL_TEMPLATE
set -euo pipefail

folder=$1 sysroot=$2 readelf=$3 patchelf=$4 version=$5 install_template=$6
plugin=kestrim7.so

# The board's own C and C++ runtime: glibc's libraries and the compiler's
# support libraries. Everything else the plugin reaches goes into the bundle.
runtime_libs=(ld-linux-armhf.so.3 libc.so.6 libm.so.6 libpthread.so.0 libdl.so.2 librt.so.1 libresolv.so.2
  libutil.so.1 libanl.so.1 libstdc++.so.6 libgcc_s.so.1 libatomic.so.1)
lib_dirs=("$sysroot/lib/arm-linux-gnueabihf" "$sysroot/usr/lib/arm-linux-gnueabihf" "$sysroot/lib" "$sysroot/usr/lib")

needed() {
  "$readelf" -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
}

find_in_sysroot() {
  local dir
  for dir in "${lib_dirs[@]}"; do
    [[ -e $dir/$1 ]] && { readlink -f "$dir/$1"; return 0; }
  done
  return 1
}

# Breadth first from the plugin. Each library is copied from its real file
# under its SONAME, the name the loader asks for. The plugin's RUNPATH does
# not reach its libraries' own dependencies (the loader searches a library's
# dependencies by that library's RUNPATH, and most Debian libraries have
# none), so each copy gets RUNPATH $ORIGIN as well and finds its neighbours
# in the folder, not in the board's system folders.
declare -A source_of=()
runtime_needed=()
queue=("$plugin")
while (( ${#queue[@]} )); do
  file=${queue[0]} queue=("${queue[@]:1}")
  for lib in $(needed "$folder/$file"); do
    if [[ " ${runtime_libs[*]} " == *" $lib "* ]]; then
      [[ " ${runtime_needed[*]} " == *" $lib "* ]] || runtime_needed+=("$lib")
      continue
    fi
    [[ -n ${source_of[$lib]:-} ]] && continue
    if ! real=$(find_in_sysroot "$lib"); then
      echo "bundle: $lib, needed by $file, is not in the sysroot $sysroot" >&2
      exit 1
    fi
    source_of[$lib]=$real
    cp "$real" "$folder/$lib"
    chmod 0644 "$folder/$lib"
    "$patchelf" --set-rpath '$ORIGIN' "$folder/$lib"
    queue+=("$lib")
  done
done

# A library's version: its Debian package's, from the sysroot's dpkg records
# (scripts/install-deps.sh writes them), or else the real file's name.
package_version() {
  local path=${1#"$sysroot"} list pkg
  list=$(grep -lxF -e "$path" -e "${path#/usr}" "$sysroot"/var/lib/dpkg/info/*.list 2>/dev/null | head -n 1) || true
  if [[ -n $list ]]; then
    pkg=$(basename "$list" .list)
    pkg=${pkg%:armhf}
    awk -v pkg="$pkg" '$1 == "Package:" { p = $2 } $1 == "Version:" && p == pkg { print pkg "=" $2; exit }' \
      "$sysroot/var/lib/dpkg/status"
    return
  fi
  local name
  name=$(basename "$1")
  echo "${name#*.so.}"
}

# The highest symbol version of one runtime family (GLIBC_, GLIBCXX_, ...)
# that the bundle's files ask for, from their version-needs sections.
highest_needed() {
  local family=$1 file
  for file in "$folder"/*.so*; do
    "$readelf" -V -W "$file" | awk '
      /^Version needs section/ { needs = 1; next }
      /^Version (definition|symbols) section/ { needs = 0 }
      needs && $2 == "Name:" { print $3 }'
  done | { grep -E "^${family}[0-9]" || true; } | sort -u -V | tail -n 1
}

sed -e "s/@VERSION@/$version/g" "$install_template" > "$folder/INSTALL.txt"

libs=$(printf '%s\n' "${!source_of[@]}" | sort)
{
  echo "# kestrim7 $version for arm-linux-gnueabihf. Keep these files together in one folder."
  echo "# file  version  sha256"
  for file in "$plugin" INSTALL.txt; do
    echo "$file  $version  $(sha256sum "$folder/$file" | cut -d' ' -f1)"
  done
  for lib in $libs; do
    echo "$lib  $(package_version "${source_of[$lib]}")  $(sha256sum "$folder/$lib" | cut -d' ' -f1)"
  done
  echo "# The board's C and C++ runtime must provide these libraries and at least these symbol versions:"
  echo "runtime-libraries  ${runtime_needed[*]}"
  for family in GLIBC_ GLIBCXX_ CXXABI_ GCC_; do
    highest=$(highest_needed "$family")
    if [[ -n $highest ]]; then echo "runtime-needs  $highest"; fi
  done
} > "$folder/MANIFEST"


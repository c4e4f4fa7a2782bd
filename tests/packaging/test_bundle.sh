#!/usr/bin/env bash
# The board bundle, unpacked into an empty folder: its manifest's checksums
# match, every library resolves inside it, and the host loads its plugin
# under qemu-arm with nothing but the toolchain's C and C++ runtime on the
# library path (create and start called, then a stop on SIGTERM).
# Runs itself again inside private user, mount, network and pid namespaces
# with /opt, /etc/network, /etc/init.d and /mnt under tmpfs, as the isolated
# suites do, since the plugin starts as it does on the unit.
#   test_bundle.sh ARCHIVE HOST SAMPLE_UNIT SYSROOT READELF
set -euo pipefail

if [[ -z ${KESTRIM7_ISOLATED:-} ]]; then
  user=()
  (( $(id -u) == 0 )) || user=(--user --map-root-user)
  KESTRIM7_ISOLATED=1 exec unshare "${user[@]}" --mount --net --pid --fork --mount-proc --propagation=private \
    -- bash "$0" "$@"
fi
for dir in /opt /etc/network /etc/init.d /mnt; do
  [[ -d $dir ]] && mount -t tmpfs -o mode=0755 kestrim7-scratch "$dir"
done
ip link set lo up

archive=$1 host=$2 sample_unit=$3 sysroot=$4 readelf=$5
toolchain=/usr/arm-linux-gnueabihf
# Everything the board brings itself: the toolchain's C and C++ runtime, and
# glibc's iconv modules, which the cross toolchain lacks and the plugin's GBK
# texts need.
arm=(env -u LD_LIBRARY_PATH GCONV_PATH="$sysroot/usr/lib/arm-linux-gnueabihf/gconv" qemu-arm -L "$toolchain")

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

mkdir "$work/unpacked"
tar -xzf "$archive" -C "$work/unpacked"
name=$(basename "$archive" .tar.gz)
bundle=$work/unpacked/$name
[[ $(ls "$work/unpacked") == "$name" ]] || fail "the archive holds $(ls "$work/unpacked"), not one folder $name"

# ---- the manifest: every file but itself, each checksum right
manifest_files=$(awk '!/^#/ && NF == 3 { print $1 }' "$bundle/MANIFEST" | sort)
folder_files=$(cd "$bundle" && ls | grep -vx MANIFEST | sort)
[[ $manifest_files == "$folder_files" ]] || fail "the manifest lists <$manifest_files>, the folder holds <$folder_files>"
(cd "$bundle" && awk '!/^#/ && NF == 3 { print $3 "  " $1 }' MANIFEST | sha256sum --check --strict --quiet) ||
  fail "a checksum of the manifest does not match"
for family in GLIBC_ GLIBCXX_ CXXABI_; do
  grep -q "^runtime-needs  ${family}[0-9]" "$bundle/MANIFEST" || fail "the manifest names no $family version"
done

# ---- each library the plugin reaches resolves to the bundle's copy
bundled_libs=$(cd "$bundle" && ls lib*.so*)
"${arm[@]}" "$toolchain/lib/ld-linux-armhf.so.3" --list "$bundle/kestrim7.so" > "$work/list" 2>&1 ||
  fail "the loader cannot list the plugin's libraries: $(cat "$work/list")"
if grep -q "not found" "$work/list"; then fail "libraries not found: $(grep "not found" "$work/list")"; fi
for lib in $bundled_libs; do
  grep -q "^[[:space:]]*$lib => $bundle/$lib " "$work/list" || fail "$lib is not taken from the bundle: $(cat "$work/list")"
done

# ---- the host loads the unpacked plugin
"${arm[@]}" "$sample_unit" "$work/unit" > "$work/sample.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  grep -q "^panel line: " "$work/sample.log" && break
  sleep 0.2
done
panel=$(sed -n 's/^panel line: //p' "$work/sample.log")
[[ -n $panel ]] || { fail "the sample unit was not made: $(cat "$work/sample.log")"; exit 1; }

"${arm[@]}" "$host" --plugin "$bundle/kestrim7.so" --workdir "$work/unit" --device-data "$work/unit/device-data.json" \
  > "$work/host.log" 2>&1 &
host_pid=$!
pids+=("$host_pid")
started=0
for _ in $(seq 300); do
  if grep -q "Start --- >display_port:$panel" "$work/host.log"; then started=1; break; fi
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.2
done
if (( started )); then
  grep -q "Kestrim7.so init success" "$work/host.log" || fail "create did not run"
  # The libraries the host itself links come from its own run path, as the
  # unit's framework brings its own; every other one must be the bundle's.
  host_libs=" $("$readelf" -d "$host" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ') "
  mapped=$(awk '$6 ~ /\.so/ { print $6 }' "/proc/$host_pid/maps" | sort -u)
  for lib in $bundled_libs; do
    [[ $host_libs == *" $lib "* ]] && continue
    grep -qx "$bundle/$lib" <<<"$mapped" || fail "the host process has no $lib from the bundle: $mapped"
  done
  for path in $(grep -F "$sysroot/" <<<"$mapped"); do
    soname=$("$readelf" -d "$path" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [[ $path == */gconv/* || $host_libs == *" $soname "* ]] || fail "$path is mapped from the sysroot"
  done
  sleep 1
  kill -TERM "$host_pid"
  status=0
  wait "$host_pid" || status=$?
  (( status == 0 )) || fail "the host left with status $status on SIGTERM"
  grep -q "stopped by signal" "$work/host.log" || fail "the host did not stop on SIGTERM"
else
  fail "the host did not start the plugin"
fi
(( failures == 0 )) || { echo "--- host log" >&2; cat "$work/host.log" >&2; exit 1; }
echo "bundle $name: manifest, libraries and loading on the host all right"

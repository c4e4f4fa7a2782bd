#!/usr/bin/env bash
# Installs everything the build and the tests need, from Debian packages only.
# Idempotent: a second run installs nothing and leaves the sysroot as it is.
#   scripts/install-deps.sh          native build, tests and the ARM cross build
#   scripts/install-deps.sh --native only what the native build and its tests need
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
want_arm=1
[[ ${1:-} == --native ]] && want_arm=0

sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)

native_pkgs=(
  build-essential cmake ninja-build pkg-config ccache
  libboost-dev libboost-system-dev libboost-thread-dev libboost-date-time-dev
  libjsoncpp-dev libsqlite3-dev libsqlitecpp-dev sqlite3
  libloki-dev libhiredis-dev libmemcached-dev libwpa-client-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  clang libclang-rt-14-dev
  redis-server redis-tools memcached
  util-linux iproute2 procps psmisc socat
  chromium fonts-wqy-microhei nodejs
)
# The browser tests' npm client; a Node.js build that already brings its own
# npm conflicts with Debian's package, so it is only added when missing.
command -v npm >/dev/null 2>&1 || native_pkgs+=(npm)
# patchelf gives the board bundle's libraries their $ORIGIN run path.
cross_pkgs=(g++-arm-linux-gnueabihf qemu-user patchelf)

# Libraries the ARM build links against, with the runtime packages their -dev
# links point at. They are unpacked into a sysroot folder instead of being
# installed as armhf packages: some -dev packages cannot be co-installed for
# two architectures.
arm_sysroot_pkgs=(
  libboost1.74-dev libboost-system1.74-dev libboost-system1.74.0
  libboost-thread1.74-dev libboost-thread1.74.0
  libboost-date-time1.74-dev libboost-date-time1.74.0
  libboost-atomic1.74-dev libboost-atomic1.74.0 libboost-chrono1.74-dev libboost-chrono1.74.0
  libjsoncpp-dev libjsoncpp25
  libsqlite3-dev libsqlite3-0 libsqlitecpp-dev
  libloki-dev libloki0.1.7
  libhiredis-dev libhiredis0.14
  libmemcached-dev libmemcached11 libmemcachedutil2 libhashkit-dev libhashkit2
  libsasl2-2 libsasl2-dev libssl3
  libwpa-client-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev libbenchmark1debian
)

missing=()
for p in "${native_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if (( want_arm )); then
  for p in "${cross_pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
fi

updated=0
apt_update() {
  (( updated )) && return 0
  "${sudo_cmd[@]}" apt-get update -qq
  updated=1
}

if (( ${#missing[@]} )); then
  echo "install-deps: installing ${missing[*]}"
  apt_update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

(( want_arm )) || exit 0

sysroot=${KESTRIM7_ARM_SYSROOT:-$here/.deps/armhf-sysroot}
stamp=$sysroot/.complete
stamp_text="${arm_sysroot_pkgs[*]} +gconv +status"
if [[ -f $stamp ]] && [[ $(cat "$stamp") == "$stamp_text" ]]; then
  exit 0
fi

if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  "${sudo_cmd[@]}" dpkg --add-architecture armhf
  updated=0
fi
apt_update

echo "install-deps: building the armhf sysroot in $sysroot"
work=$(mktemp -d)
chmod 755 "$work"  # apt downloads as its own user
trap 'rm -rf "$work"' EXIT
rm -rf "$sysroot"
mkdir -p "$sysroot"
(
  cd "$work"
  apt-get download -qq $(printf '%s:armhf ' "${arm_sysroot_pkgs[@]}")
)
# Each package's name, version and files, as dpkg records an installed one,
# so the board bundle's manifest can name the package version of each library.
mkdir -p "$sysroot/var/lib/dpkg/info"
for deb in "$work"/*.deb; do
  dpkg-deb -x "$deb" "$sysroot"
  pkg=$(dpkg-deb -f "$deb" Package)
  dpkg-deb -f "$deb" Package Version Architecture >> "$sysroot/var/lib/dpkg/status"
  echo >> "$sysroot/var/lib/dpkg/status"
  dpkg-deb -c "$deb" | awk '{ sub(/^\./, "", $6); print $6 }' > "$sysroot/var/lib/dpkg/info/$pkg:armhf.list"
done
# iconv's GBK converter under qemu: only the gconv modules of armhf libc,
# never its libc.so.6, which must come from the cross toolchain.
(
  cd "$work"
  apt-get download -qq libc6:armhf
  dpkg-deb -x libc6_*_armhf.deb libc6
)
mkdir -p "$sysroot/usr/lib/arm-linux-gnueabihf"
cp -a "$work/libc6/usr/lib/arm-linux-gnueabihf/gconv" "$sysroot/usr/lib/arm-linux-gnueabihf/gconv"
# Absolute symlinks inside the packages point into the real root; make them
# relative to the sysroot so the cross linker finds their targets.
find "$sysroot" -type l | while read -r link; do
  target=$(readlink "$link")
  if [[ $target == /* ]]; then
    ln -sfn "$sysroot$target" "$link"
  fi
done
echo "$stamp_text" > "$stamp"

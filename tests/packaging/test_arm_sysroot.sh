#!/usr/bin/env bash
# Configures the project for the board in a scratch folder against sysroots
# that are missing, empty, built, moved and missing again: a sysroot that is
# not built is named as such (not as a missing library), and a changed
# KESTRIM7_ARM_SYSROOT is taken by the next configure of the same folder.
#   test_arm_sysroot.sh <source folder> <built sysroot>
set -uo pipefail
src=$1 built=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/empty"
# Another path to the same libraries, so a switch shows in every cached path.
ln -s "$built" "$scratch/moved"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# configure <sysroot in the environment> [cmake arguments...]; output in $out
configure() {
  local root=$1
  shift
  out=$(KESTRIM7_ARM_SYSROOT=$root cmake -S "$src" -B "$scratch/build" -G Ninja \
          --toolchain "$src/cmake/toolchain-armhf.cmake" -DKESTRIM7_BUILD_BENCHMARKS=OFF "$@" 2>&1)
}
cached() { grep "^$1:" "$scratch/build/CMakeCache.txt" | cut -d= -f2-; }
expect_not_built() {
  local root=$1 what=$2
  if configure "$root"; then fail "$what: configured"; return; fi
  # The message is wrapped at any blank: compare with the blanks taken out.
  local flat=${out//[[:space:]]/}
  [[ $flat == *"thearmhfsysrootisnotbuilt:runscripts/install-deps.sh"* ]] || fail "$what: not named: $out"
  [[ $flat == *"${root//[[:space:]]/}"* ]] || fail "$what: the folder is not named: $out"
  [[ $out != *"Could NOT find"* ]] || fail "$what: a missing library is reported: $out"
}

expect_not_built "$scratch/missing" "a missing sysroot"
rm -rf "$scratch/build"
expect_not_built "$scratch/empty" "an empty sysroot"

configure "$built" || fail "the built sysroot: $out"
[[ $(cached KESTRIM7_ARM_SYSROOT) == "$built" ]] || fail "the built sysroot is not the one cached"

configure "$scratch/moved" || fail "the moved sysroot: $out"
[[ $(cached KESTRIM7_ARM_SYSROOT) == "$scratch/moved" ]] || fail "a changed sysroot is not taken"
for entry in SQLite3_LIBRARY loki_LIBRARY hiredis_INCLUDE_DIR CMAKE_EXE_LINKER_FLAGS CMAKE_SHARED_LINKER_FLAGS; do
  [[ $(cached "$entry") == *"$scratch/moved/"* ]] || fail "$entry still names the first sysroot: $(cached "$entry")"
done

# A -D given now wins over the environment that has not changed since.
configure "$scratch/moved" -DKESTRIM7_ARM_SYSROOT="$built" || fail "-D: $out"
[[ $(cached KESTRIM7_ARM_SYSROOT) == "$built" ]] || fail "-D is not taken"

expect_not_built "$scratch/empty" "a sysroot emptied in a configured folder"
exit $(( failures > 0 ))

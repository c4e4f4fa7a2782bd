#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and runs the
# native debug tests and the short soak of the whole unit on that build, the
# address- and undefined-behaviour-sanitizer tests, the thread-sanitizer
# suites, and the unit's ARM target under qemu-arm user emulation. Exits
# non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
run_preset() {
  local preset=$1
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: test"
  ctest --preset "$preset" -j "$jobs"
}

run_preset debug
echo "=== soak: the whole unit under touches and faults, short form"
KESTRIM7_JOBS=$jobs bash scripts/soak.sh
run_preset asan
run_preset tsan
run_preset arm

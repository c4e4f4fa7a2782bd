#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and runs the
# native debug tests, the thread-sanitizer suites, and the unit's ARM target
# under qemu-arm user emulation. Exits non-zero when any test fails.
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
run_preset tsan
run_preset arm

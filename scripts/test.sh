#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and runs the
# native debug tests and the short soak of the whole unit on that build, the
# address- and undefined-behaviour-sanitizer tests, the thread-sanitizer
# suites, the unit's ARM target under qemu-arm user emulation, and every
# fuzz target for 20 s. Exits non-zero when any test fails or a fuzz target
# has a finding.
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
echo "=== fuzz: 20 s a target"
bash scripts/fuzz.sh 20

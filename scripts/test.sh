#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and runs the
# native debug tests and the short soak of the whole unit on that build, the
# address- and undefined-behaviour-sanitizer tests, the thread-sanitizer
# suites, the unit's ARM target under qemu-arm user emulation, and every
# fuzz target for 20 s. Exits non-zero when any test fails or a fuzz target
# has a finding. Prints the time of each stage at the end.
#   scripts/test.sh           everything; what CI runs
#   scripts/test.sh --quick   the edit-build-test loop: an incremental native
#                             debug build and the suites that need no panel
#                             line, host or browser (labels line, browser)
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
case ${1:-} in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac

jobs=$(nproc)
# Most suites wait on the panel line or on timers rather than compute, so on
# a small machine twice as many run side by side as there are processors; a
# large one runs one a processor, so the timing of the line tests is not
# drowned in dozens of sanitized processes at once.
test_jobs=$(( jobs * 2 < 8 ? jobs * 2 : 8 ))
(( test_jobs >= jobs )) || test_jobs=$jobs

stages=()
stage_name= stage_start=
stage() {
  stage_end
  stage_name=$1 stage_start=$SECONDS
  echo "=== $stage_name"
}
stage_end() {
  [[ -n $stage_name ]] || return 0
  stages+=("$(printf '%5d s  %s' $(( SECONDS - stage_start )) "$stage_name")")
  stage_name=
}
report() {
  local status=$?
  stage_end
  echo "=== time by stage ($(( SECONDS / 60 )) min $(( SECONDS % 60 )) s in all)"
  printf '%s\n' "${stages[@]}"
  exit "$status"
}
trap report EXIT

# run_preset <configure and build preset> [<test preset>]
run_preset() {
  local preset=$1 tests=${2:-$1}
  stage "$preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  stage "$tests: test"
  ctest --preset "$tests" -j "$test_jobs"
}

stage "install what is missing"
if (( quick )); then
  bash scripts/install-deps.sh --native
  run_preset debug quick
  exit 0
fi
bash scripts/install-deps.sh

run_preset debug
stage "soak: the whole unit under touches and faults, short form"
KESTRIM7_JOBS=$jobs bash scripts/soak.sh
run_preset asan
run_preset tsan
run_preset arm
stage "fuzz: 20 s a target"
bash scripts/fuzz.sh 20

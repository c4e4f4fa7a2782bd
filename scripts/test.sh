#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and runs the
# native debug tests and the short soak of the whole unit on that build, the
# address- and undefined-behaviour-sanitizer tests, the thread-sanitizer
# suites, the unit's ARM target under qemu-arm user emulation, and every
# fuzz target for 20 s. Exits non-zero when any test fails or a fuzz target
# has a finding. Prints the time of each stage at the end.
#   scripts/test.sh           everything; what CI runs
#   scripts/test.sh --quick   the edit-build-test loop: an incremental native
#                             debug build of the suites that need no panel
#                             line, host or browser (labels line, browser),
#                             and those suites
#
# The debug tests, the soak and the sanitizer tests mostly wait on the panel
# line and on timers, so the sanitizer, fuzz and ARM builds run alongside
# them, one after another in the processors' idle time, each ready before its
# tests begin. The stages that keep the processors busy themselves, the tests
# under qemu and the fuzz targets' fixed time, start once every build is done.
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

# The builds that run alongside: started in a process group of their own,
# so that a failure or Ctrl-C here stops them with all their compilers.
logs=$(mktemp -d "${TMPDIR:-/tmp}/kestrim7-test.XXXXXX")
builds_pid=
report() {
  local status=$?
  stage_end
  if [[ -n $builds_pid ]] && kill -0 "$builds_pid" 2>/dev/null; then
    kill -- "-$builds_pid" 2>/dev/null || true
    wait "$builds_pid" 2>/dev/null || true
  fi
  local preset
  for preset in "${alongside[@]}"; do
    [[ -f $logs/$preset.time ]] &&
      stages+=("$(printf '%5d s  %s: configure and build, alongside' "$(cat "$logs/$preset.time")" "$preset")")
  done
  rm -rf "$logs"
  echo "=== time by stage ($(( SECONDS / 60 )) min $(( SECONDS % 60 )) s in all)"
  printf '%s\n' "${stages[@]}"
  exit "$status"
}
alongside=()
trap report EXIT

# build_in_turn <logs> <jobs> <preset>...: configures and builds each preset
# in turn; <logs>/<preset>.log holds its output, <preset>.time its seconds and
# <preset>.status its exit status once it is done. Stops at the first failure.
build_in_turn() {
  local logs=$1 jobs=$2 preset begun status
  shift 2
  for preset in "$@"; do
    begun=$SECONDS
    status=0
    { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs"; } \
      >"$logs/$preset.log" 2>&1 || status=$?
    echo $(( SECONDS - begun )) >"$logs/$preset.time"
    echo "$status" >"$logs/$preset.status"
    (( status == 0 )) || return "$status"
  done
}
start_builds() {
  alongside=("$@")
  set -m
  (
    # Idle-time scheduling: a test woken by its panel line or timer takes
    # the processor from a compiler at once, so the builds use only the
    # time the tests leave.
    chrt --idle -p 0 "$BASHPID" >/dev/null
    build_in_turn "$logs" "$jobs" "$@"
  ) &
  builds_pid=$!
  set +m
}
# await_build <preset>: returns once that build is done; a failed one stops
# the run with the end of its output.
await_build() {
  local preset=$1
  until [[ -f $logs/$preset.status ]]; do
    kill -0 "$builds_pid" 2>/dev/null || { sleep 1; break; }
    sleep 1
  done
  if [[ $(cat "$logs/$preset.status" 2>/dev/null) != 0 ]]; then
    echo "=== $preset: the build failed" >&2
    tail -n 60 "$logs/$preset.log" >&2 || true
    return 1
  fi
}

# test_built <preset>: the tests of a build made alongside, once it is done.
test_built() {
  local preset=$1
  stage "$preset: waiting for its build"
  await_build "$preset"
  stage "$preset: test"
  ctest --preset "$preset" -j "$test_jobs"
}

stage "install what is missing"
if (( quick )); then
  bash scripts/install-deps.sh --native
  stage "debug: configure and build what the quick loop runs"
  cmake --preset debug >/dev/null
  cmake --build --preset quick -j "$jobs"
  stage "quick: test"
  ctest --preset quick -j "$test_jobs"
  exit 0
fi
bash scripts/install-deps.sh

stage "debug: configure and build"
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
start_builds asan tsan fuzz arm
stage "debug: test"
ctest --preset debug -j "$test_jobs"
stage "soak: the whole unit under touches and faults, short form"
KESTRIM7_JOBS=$jobs bash scripts/soak.sh
test_built asan
test_built tsan
stage "arm and fuzz: waiting for their builds"
await_build fuzz
await_build arm
stage "arm: test"
ctest --preset arm -j "$test_jobs"
stage "fuzz: 20 s a target"
bash scripts/fuzz.sh 20

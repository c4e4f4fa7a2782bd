#!/usr/bin/env bash
# Runs the libFuzzer targets (fuzz/, fuzz preset) from the corpus in
# fuzz/corpus/<target>/, each with its dictionary. Exits non-zero when any
# target finds a crash, a sanitizer report, a leak, a time-out or runaway
# memory (the input that shows it is kept in test-artifacts/fuzz/), or when a
# corpus replayed in two orders does not reach the same coverage.
#
#   scripts/fuzz.sh [seconds]
#       First replays every corpus twice, in the orders of two seeds, and
#       checks that both reach the same edges and features (an input that
#       leaves state behind for the next changes them); then fuzzes every
#       target `seconds` (60 by default), one processor each, new inputs
#       going to a scratch corpus.
#   scripts/fuzz.sh --long MINUTES [--workers N]
#       Fuzzes every target MINUTES side by side on the processors this
#       script may use (run it under taskset to choose them), stopping a
#       target at ten million inputs; the dispatcher's target runs as N
#       processes sharing its corpus (by default the processors left over
#       when every other target has one). Then merges what each found into
#       its corpus (minimised, -merge=1) and prints per target: inputs run,
#       inputs a second, edges and features at the start and at the end,
#       findings.
# Configures and builds the fuzz preset first (Debian's clang).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() {
  echo "usage: scripts/fuzz.sh [seconds] | --long MINUTES [--workers N]" >&2
  exit 2
}
long=0
seconds=60
workers=
if [[ ${1:-} == --long ]]; then
  long=1
  [[ ${2:-} =~ ^[0-9]+$ ]] || usage
  seconds=$(( $2 * 60 ))
  shift 2
  if [[ ${1:-} == --workers ]]; then
    [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || usage
    workers=$2
    shift 2
  fi
  (( $# == 0 )) || usage
else
  (( $# <= 1 )) || usage
  seconds=${1:-60}
  [[ $seconds =~ ^[0-9]+$ ]] || usage
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

# Absolute paths: the dispatcher's target works inside a unit folder of its own.
bin=$root/build/fuzz/fuzz
artifacts=$root/test-artifacts/fuzz
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t targets < <(grep -v '^$' "$bin/targets.txt")

# The panel line's dictionary is made from the screen map at build time.
dictionary_of() {
  if [[ -f $bin/$1.dict ]]; then echo "$bin/$1.dict"; else echo "$root/fuzz/dict/$1.dict"; fi
}

# The frame reader keeps at most one frame between reads of at most 256
# bytes: a line of a few frames reaches all it does, longer ones only cost.
max_len_of() {
  case $1 in
    fuzz_uart_frame_reader) echo 1024 ;;
    *) echo 4096 ;;
  esac
}

# The dispatcher's corpus holds some thirteen thousand features. libFuzzer
# keeps as "rare" every feature seen at most 255 times (pruned only when it
# finds a new one) and looks each feature of every run up in that list one
# by one: thousands long, the search took a fifth of the time. With the
# threshold at 0 the list is the hundred rarest
# (-entropic_number_of_rarest_features).
schedule_of() {
  case $1 in
    fuzz_dwin_parse_exe) echo -entropic_feature_frequency_threshold=0 ;;
  esac
}

# -close_fd_mask=3: the code logs every step; libFuzzer and the sanitizers
# keep a descriptor of their own for the reports.
options_of() {
  # shellcheck disable=SC2046
  echo -timeout=25 -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 $(schedule_of "$1") \
    -dict="$(dictionary_of "$1")" -max_len="$(max_len_of "$1")" -artifact_prefix="$artifacts/$1-"
}

# "cov ft" of the corpus replayed in the order of seed $2. Fixed addresses
# (setarch -R): some code branches on where the allocator put its blocks,
# which is not state an input leaves behind.
replay_coverage() {
  setarch "$(uname -m)" -R "$bin/$1" -runs=0 -prefer_small=0 -seed="$2" -close_fd_mask=3 \
    "$root/fuzz/corpus/$1" 2>&1 | sed -n 's/.*INITED cov: \([0-9]*\) ft: \([0-9]*\).*/\1 \2/p' | head -n 1
}

replay_check() {
  local target first second failed=0
  for target in "${targets[@]}"; do
    first=$(replay_coverage "$target" 1)
    second=$(replay_coverage "$target" 2)
    if [[ -z $first || $first != "$second" ]]; then
      echo "fuzz replay $target: cov ft '${first:-none}' in one order, '${second:-none}' in another" >&2
      failed=1
    else
      echo "fuzz replay $target: cov ft $first in both orders"
    fi
  done
  return $failed
}

# Runs the given commands with at most $(nproc) at a time, each logging to
# $work/<target>.log; sets pid_of.
declare -A pid_of
run_all() {
  local slots running=0 target
  slots=$(nproc)
  for target in "${targets[@]}"; do
    if (( running >= slots )); then
      wait -n || true
      running=$(( running - 1 ))
    fi
    "$@" "$target" &
    pid_of[$target]=$!
    running=$(( running + 1 ))
  done
}

fuzz_short() {
  local target=$1
  mkdir -p "$work/$target"
  # shellcheck disable=SC2046
  "$bin/$target" -max_total_time="$seconds" $(options_of "$target") \
    "$work/$target" "$root/fuzz/corpus/$target" >"$work/$target.log" 2>&1
}

# The dispatcher's target runs as N processes on one corpus folder, each its
# share of the ten million inputs: libFuzzer reloads the folder every second,
# so each takes up what the others found. (-fork would start a process per
# short job, each building the unit and its warm-up again.)
fuzz_long() {
  local target=$1 n=1 worker
  mkdir -p "$work/$target"
  cp "$root/fuzz/corpus/$target"/* "$work/$target"/
  if [[ $target == fuzz_dwin_parse_exe ]]; then
    n=${workers:-$(( $(nproc) - ${#targets[@]} + 1 ))}
    (( n >= 1 )) || n=1
  fi
  for (( worker = 1; worker <= n; worker++ )); do
    # shellcheck disable=SC2046
    "$bin/$target" -max_total_time="$seconds" -runs=$(( (10000000 + n - 1) / n )) -seed="$worker" \
      $(options_of "$target") "$work/$target" >"$work/$target.$worker.log" 2>&1 &
  done
  local status=0
  for (( worker = 1; worker <= n; worker++ )); do wait -n || status=1; done
  return $status
}

# Inputs run, inputs a second, "cov/ft" at the start and at the end, from a
# target's worker logs (inputs and rates added up; edges and features of the
# worker that reached most).
summary_of() {
  local target=$1 log start='' end='' best=0 runs=0 rate=0 n ft
  for log in "$work/$target".*.log; do
    [[ $log == *.merge.log ]] && continue
    [[ -n $start ]] || start=$(grep -a -m1 -o 'cov: [0-9]* ft: [0-9]*' "$log" | sed 's/cov: \([0-9]*\) ft: \([0-9]*\)/\1\/\2/')
    n=$(grep -a -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1 | sed 's/cov: \([0-9]*\) ft: \([0-9]*\)/\1\/\2/')
    ft=${n#*/}
    if [[ -n $n ]] && (( ft > best )); then best=$ft end=$n; fi
    runs=$(( runs + $(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | head -n 1 | grep . || echo 0) ))
    rate=$(( rate + $(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | head -n 1 | grep . || echo 0) ))
  done
  echo "inputs $runs, $rate/s, cov/ft ${start:-?} -> ${end:-?}"
}

findings_of() {
  find "$artifacts" -name "$1-*" -newer "$work" | wc -l
}

if (( long )); then
  # Copies of the programs: a build during the run leaves them alone.
  mkdir -p "$work/bin"
  for target in "${targets[@]}"; do cp "$bin/$target" "$bin/$target.dict" "$work/bin/" 2>/dev/null || cp "$bin/$target" "$work/bin/"; done
  bin=$work/bin
  run_all fuzz_long
  status=0
  for target in "${targets[@]}"; do
    wait "${pid_of[$target]}" || status=1
  done
  printf '%-24s %s\n' target "inputs, rate, edges/features start -> end, findings"
  for target in "${targets[@]}"; do
    # The grown corpus, minimised, replaces the checked-in one.
    merged=$work/$target.merged
    mkdir -p "$merged"
    "$bin/$target" -merge=1 -close_fd_mask=3 -max_len="$(max_len_of "$target")" \
      "$merged" "$work/$target" >"$work/$target.merge.log" 2>&1
    rm -rf "${root:?}/fuzz/corpus/$target"
    mv "$merged" "$root/fuzz/corpus/$target"
    printf '%-24s %s, findings %s\n' "$target" "$(summary_of "$target")" "$(findings_of "$target")"
  done
  (( status == 0 )) || { echo "fuzz: findings (inputs in $artifacts/)" >&2; exit 1; }
  exit 0
fi

replay_check || { echo "fuzz: a corpus reaches other coverage in another order" >&2; exit 1; }
run_all fuzz_short
failed=()
for target in "${targets[@]}"; do
  echo "=== fuzz $target: $seconds s"
  if wait "${pid_of[$target]}"; then
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$work/$target.log" | tr '\n' ' '
    echo
  else
    failed+=("$target")
    tail -n 60 "$work/$target.log"
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]} (inputs in $artifacts/)" >&2
  exit 1
fi
echo "fuzz: no findings"

#!/usr/bin/env bash
# Runs every libFuzzer target (fuzz/, fuzz preset) for a bounded time each,
# starting from the seed corpus in fuzz/corpus/<target>/, as many at a time as
# there are processors (a target fuzzes on one). Exits non-zero when
# any target finds a crash, a sanitizer report, a leak, a time-out or runaway
# memory; the input that shows it is kept in test-artifacts/fuzz/.
#   scripts/fuzz.sh [seconds]   seconds per target, 60 by default
# Configures and builds the fuzz preset first (Debian's clang).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-60}
[[ $seconds =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh [seconds]" >&2; exit 2; }

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

# Absolute paths: the dispatcher's target works inside a unit folder of its own.
bin=$root/build/fuzz/fuzz
artifacts=$root/test-artifacts/fuzz
mkdir -p "$artifacts"
# New inputs of this run go to a scratch corpus; the seeds stay as they are.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One target a processor; each keeps its own log, printed in the list's order.
fuzz_one() {
  local target=$1
  mkdir -p "$work/$target"
  # -close_fd_mask=3: the code logs every step; libFuzzer and the sanitizers
  # keep a descriptor of their own for the reports.
  "$bin/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -close_fd_mask=3 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
    "$work/$target" "$root/fuzz/corpus/$target" >"$work/$target.log" 2>&1
}
mapfile -t targets < <(grep -v '^$' "$bin/targets.txt")
slots=$(nproc)
declare -A pid_of
running=0
for target in "${targets[@]}"; do
  if (( running >= slots )); then
    wait -n || true
    running=$(( running - 1 ))
  fi
  fuzz_one "$target" &
  pid_of[$target]=$!
  running=$(( running + 1 ))
done

failed=()
for target in "${targets[@]}"; do
  echo "=== fuzz $target: $seconds s"
  if wait "${pid_of[$target]}"; then
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$work/$target.log" | tr '\n' ' '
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

#!/bin/sh
# The facade's overhead as a ratio: runs bench_orvdevice_db, then the same two
# statements in the sqlite3 shell (.timer on, user + sys per run) on the same
# 100 000-alarm file, and prints both times and facade / shell.
#   benchmarks/sqlite/shell_compare.sh build/release/benchmarks/sqlite/bench_orvdevice_db [runs]
set -eu
bench=${1:?usage: shell_compare.sh PATH/bench_orvdevice_db [runs]}
runs=${2:-200}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$bench" --keep-db="$dir" --benchmark_format=csv >"$dir/facade.csv" 2>/dev/null
"$bench" --print-sql >"$dir/sql.txt"

printf '%-26s %12s %12s %8s\n' benchmark facade_us shell_us ratio
while read -r name sql; do
    facade=$(awk -F, -v n="\"$name\"" '$1 == n { print $3 }' "$dir/facade.csv")
    {
        echo '.timer on'
        echo '.output /dev/null'
        i=0
        while [ "$i" -lt "$runs" ]; do echo "$sql"; i=$((i + 1)); done
    } >"$dir/shell.sql"
    shell=$(sqlite3 "$dir/ORVDevice.db" <"$dir/shell.sql" |
        awk '/^Run Time:/ { t += $6 + $8; n++ } END { printf "%.1f", t / n * 1e6 }')
    printf '%-26s %12.1f %12s %8.2f\n' "$name" "$facade" "$shell" "$(echo "$facade $shell" | awk '{ print $1 / $2 }')"
done <"$dir/sql.txt"

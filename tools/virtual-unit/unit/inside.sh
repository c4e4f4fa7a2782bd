#!/usr/bin/env bash
# The virtual unit's inside, run by scripts/run-unit.sh as the first process of
# fresh user, mount, network and pid namespaces: the machine of namespace.sh,
# a private Redis with live values, and the host with the plugin, whose clock
# is faked. When this process ends the kernel ends every other one of the
# namespace. With RECORDS_DIR the host has the controller's line recorder
# write there instead of the private /tmp.
#   inside.sh BUILD_DIR UNIT_DIR STATE_DIR PANEL_PORT [RECORDS_DIR]
set -euo pipefail
build=$1 unit=$2 state=$3 records=${5:-}
keep=("$build" "$4" ${records:+"$records"})
here=$(cd "$(dirname "$0")" && pwd)

source "$here/namespace.sh"

children=()
stop() {
  trap - TERM INT
  for pid in "${children[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait || true
  exit 0
}
trap stop TERM INT

# ---- cache: a private Redis on the namespace's loopback, nothing saved
mkdir -p "$mem/redis"
redis-server --bind 127.0.0.1 --port 6379 --save '' --appendonly no --dir "$mem/redis" \
  --logfile "$state/redis.log" &
children+=($!)
for _ in $(seq 100); do
  redis-cli -h 127.0.0.1 -p 6379 ping >/dev/null 2>&1 && break
  sleep 0.1
done

"$build/tools/virtual-unit/kestrim7-virtual-sample" feed "$unit" --redis-port 6379 &
children+=($!)

: > "$state/clock.log"
: > "$state/rtc0"
LD_PRELOAD="$build/tools/virtual-unit/libkestrim7-clock-fake.so" \
KESTRIM7_FAKE_CLOCK_LOG="$state/clock.log" KESTRIM7_FAKE_RTC="$state/rtc0" \
  "$build/host/kestrim7-host" --plugin "$build/kestrim7/kestrim7.so" --workdir "$unit" \
  --device-data "$unit/device-data.json" ${records:+--setting "line_recorder.directory=$records"} &
children+=($!)
# Waiting in a loop keeps the TERM trap responsive; the host ending ends the unit.
while kill -0 "${children[2]}" 2>/dev/null; do wait "${children[2]}" || true; done
stop

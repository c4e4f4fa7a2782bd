#!/usr/bin/env bash
# Runs the unit on this machine: kestrim7-host with the plugin, against a
# sample unit folder (database files with the unit's schema, three devices,
# device data for the host's 803 answers) and a pseudo-terminal standing in
# for the panel's UART. The log goes to the console; what the plugin writes
# to the panel shows as "panel <-" lines. Ctrl-C stops it and removes the
# sample folder. Installs what is missing and builds first.
#   KESTRIM7_BUILD_DIR  build folder (default build/debug)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --native

build=${KESTRIM7_BUILD_DIR:-build/debug}
cmake --preset debug -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target kestrim7 kestrim7-host kestrim7-sample-unit

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrim7-unit.XXXXXX")
panel_pid=
cleanup() {
  if [[ -n $panel_pid ]]; then
    kill -TERM "$panel_pid" 2>/dev/null || true
    wait "$panel_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

unit=$scratch/unit
"$build/host/kestrim7-sample-unit" "$unit" &
panel_pid=$!
# The device-data file is the last thing the sample unit writes.
for _ in $(seq 100); do
  [[ -s $unit/device-data.json ]] && break
  kill -0 "$panel_pid" 2>/dev/null || { echo "run-unit: the sample unit could not be made" >&2; exit 1; }
  sleep 0.1
done
[[ -s $unit/device-data.json ]] || { echo "run-unit: the sample unit did not appear" >&2; exit 1; }

echo "run-unit: unit folder $unit; edit $unit/device-data.json to change what the host answers. Ctrl-C stops."
# The host leaves by itself on Ctrl-C; the shell only waits for it and then cleans up.
trap ':' INT
status=0
"$build/host/kestrim7-host" --plugin "$build/kestrim7/kestrim7.so" --workdir "$unit" \
  --device-data "$unit/device-data.json" || status=$?
exit "$status"

#!/usr/bin/env bash
# Runs the virtual unit: the whole product on this workstation with its panel
# in a web browser. Installs what is missing and builds first, then starts
#  - kestrim7-panel-web: the DGUS-II panel emulator on a pseudo-terminal,
#    served as a page on 127.0.0.1 (printed below);
#  - the sample site: database files made with the unit's schema, twenty
#    devices, thirty alarms, configuration keys;
#  - inside private user, mount, network and pid namespaces
#    (tools/virtual-unit/unit/inside.sh): a private redis-server with live cache
#    entries, eth0 with an alias and a default route, the unit's commands as
#    recording fakes, and kestrim7-host with the real plugin on that line.
# Ctrl-C (or SIGTERM) stops everything and removes what it made.
#   scripts/run-unit.sh [--port N]     page port; default 0, a free one
#   KESTRIM7_BUILD_DIR                 build folder (default build/debug)
#   KESTRIM7_JOBS                      parallel build jobs (default: all processors)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

port=0
while (( $# )); do
  case $1 in
    --port) port=${2:?--port needs a number}; shift 2 ;;
    *) echo "usage: scripts/run-unit.sh [--port N]" >&2; exit 2 ;;
  esac
done

source scripts/native-build.sh
native_build kestrim7 kestrim7-host kestrim7-panel-web kestrim7-virtual-sample kestrim7-clock-fake

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrim7-unit.XXXXXX")
panel_pid= unit_pid=
# Ends the namespace's first process: the kernel then ends all others of it,
# and unshare, once it has reaped that first process, exits by itself. unshare
# is killed only past a long bound: killed earlier, on a loaded machine, it
# leaves its unreaped child behind as a zombie of our process group.
stop_unit() {
  [[ -n $unit_pid ]] || return 0
  local init
  init=$(ps -o pid= --ppid "$unit_pid" | tr -d ' ' || true)
  [[ -n $init ]] && kill -TERM "$init" 2>/dev/null || true
  wait_gone "$unit_pid" 300 || {
    [[ -n $init ]] && kill -KILL "$init" 2>/dev/null || true
    wait_gone "$unit_pid" 100 || kill -KILL "$unit_pid" 2>/dev/null || true
  }
  wait "$unit_pid" 2>/dev/null || true
  unit_pid=
}
# True once `pid` has ended, polling every 0.1 s at most `polls` times.
wait_gone() {
  local pid=$1 polls=$2
  for (( ; polls > 0; polls-- )); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  ! kill -0 "$pid" 2>/dev/null
}
# The other members of this script's process group, zombies included, read
# from /proc with builtins only, so no process of the listing joins the group.
group_left=()
list_group() {
  group_left=()
  local stat line fields
  for stat in /proc/[0-9]*/stat; do
    { read -r line < "$stat"; } 2>/dev/null || continue
    # "pid (name) state ppid pgrp ...": the name may hold blanks and brackets.
    read -r -a fields <<< "${line##*) }"
    [[ ${fields[2]} == "$$" && ${line%% *} != "$$" ]] && group_left+=("${line%% *}")
  done
  return 0
}
# A Ctrl-C or a test stops the whole group: return only once nothing of it is
# left. Only when this script leads its group; run from another script, the
# group is the caller's.
wait_group_empty() {
  local line fields
  read -r line < /proc/$$/stat
  read -r -a fields <<< "${line##*) }"
  [[ ${fields[2]} == "$$" ]] || return 0
  for _ in $(seq 100); do
    list_group
    (( ${#group_left[@]} == 0 )) && return 0
    sleep 0.1
  done
  echo "run-unit: still in the process group after the stop: ${group_left[*]}" >&2
}
cleanup() {
  trap - INT TERM
  stop_unit
  if [[ -n $panel_pid ]]; then
    kill -TERM "$panel_pid" 2>/dev/null || true
    wait "$panel_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
  wait_group_empty
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$build/tools/virtual-unit/kestrim7-panel-web" --port "$port" --line-file "$scratch/panel-line" \
  > "$scratch/panel-web.out" 2>&1 &
panel_pid=$!
for _ in $(seq 100); do
  grep -q '^panel page:' "$scratch/panel-web.out" 2>/dev/null && break
  kill -0 "$panel_pid" 2>/dev/null || { cat "$scratch/panel-web.out" >&2; exit 1; }
  sleep 0.1
done
page=$(sed -n 's/^panel page: //p' "$scratch/panel-web.out")
[[ -n $page ]] || { echo "run-unit: the panel page did not come up" >&2; exit 1; }
line=$(cat "$scratch/panel-line")

unit=$scratch/unit
"$build/tools/virtual-unit/kestrim7-virtual-sample" make "$unit" "$line"

# Not root: an unprivileged user namespace maps the user to root inside.
# Root: the same, so the inside has no power over the workstation either.
unshare --user --map-root-user --mount --net --pid --fork --mount-proc --propagation=private -- \
  bash "$root/tools/virtual-unit/unit/inside.sh" "$build" "$unit" "$scratch" &
unit_pid=$!

cat <<INFO
run-unit: unit folder $unit (ORVDevice.db, device-data.json)
run-unit: commands the unit ran: $scratch/commands.log; clock requests: $scratch/clock.log
run-unit: panel page: $page
run-unit: Ctrl-C stops the unit.
INFO
status=0
wait "$unit_pid" || status=$?
unit_pid=
exit "$status"

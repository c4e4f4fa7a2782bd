#!/usr/bin/env bash
# Runs the virtual unit: the whole product on this workstation with its panel
# in a web browser. Installs what is missing and builds first, then starts
#  - kestrim7-panel-web: the DGUS-II panel emulator on a pseudo-terminal,
#    served as a page on 127.0.0.1 at the address printed below, whose token
#    lets the browser tab that opens it in;
#  - the sample site: database files made with the unit's schema, twenty
#    devices, thirty alarms, configuration keys;
#  - inside private user, mount, network and pid namespaces
#    (tools/virtual-unit/unit/inside.sh): a private redis-server with live cache
#    entries, eth0 with an alias and a default route, the unit's commands as
#    recording fakes, and kestrim7-host with the real plugin on that line.
# Ctrl-C (or SIGTERM) stops everything and removes what it made.
#   scripts/run-unit.sh [--port N]     page port; default 0, a free one
#   scripts/run-unit.sh --serial DEVICE [--baud N]
#                                      no page: the controller drives a real
#                                      panel on DEVICE (e.g. a USB-serial
#                                      adapter), at N baud (default 115200);
#                                      a port the page's program would refuse
#                                      (one another controller holds, too) is
#                                      refused in its words, exit status 1
#   scripts/run-unit.sh ... --records DIR
#                                      keep the controller's line recorder
#                                      files in DIR (made 0700 when missing);
#                                      without it they go with the unit's
#                                      private /tmp when it stops
#   KESTRIM7_BUILD_DIR                 build folder (default build/debug)
#   KESTRIM7_JOBS                      parallel build jobs (default: all processors)
#   KESTRIM7_NO_BUILD=1                tests only: use the build folder as it is
set -euo pipefail
caller=$(pwd)
cd "$(dirname "$0")/.."
root=$(pwd)

usage() {
  echo "usage: scripts/run-unit.sh [--port N] | --serial DEVICE [--baud N]; either with [--records DIR]" >&2
  exit 2
}
port= serial= baud= records=
while (( $# )); do
  case $1 in
    --port) port=${2:?--port needs a number}; shift 2 ;;
    --serial) serial=${2:?--serial needs a device}; shift 2 ;;
    --baud) baud=${2:?--baud needs a rate}; shift 2 ;;
    --records) [[ -z $records ]] || usage; records=${2:?--records needs a folder}; shift 2 ;;
    *) usage ;;
  esac
done
if [[ -n $serial ]]; then
  [[ -z $port ]] || usage
  [[ ${baud:=115200} =~ ^[0-9]+$ ]] || usage
else
  [[ -z $baud ]] || usage
  port=${port:-0}
fi

# The recorder refuses a folder it could be fooled through, and would say so
# only inside the unit: the same checks here, before anything starts. Inside,
# the user namespace maps this user to root, the recorder's own user there.
if [[ -n $records ]]; then
  [[ $records == /* ]] || records=$caller/$records
  if [[ ! -e $records && ! -L $records ]]; then
    mkdir -p -m 0700 -- "$records"
  fi
  why=
  if [[ -L $records ]]; then why="a symbolic link"
  elif [[ ! -d $records ]]; then why="not a directory"
  elif [[ ! -O $records ]]; then why="owned by another user"
  elif (( 8#$(stat -c %a -- "$records") & 8#077 )); then why="open to other users (chmod 700 it)"
  fi
  [[ -z $why ]] || { echo "run-unit: --records $records: $why" >&2; exit 1; }
fi

source scripts/native-build.sh
# The page's program too, with --serial: it is the other end of a cable
# without hardware (README, In the field).
targets=(kestrim7 kestrim7-host kestrim7-virtual-sample kestrim7-clock-fake kestrim7-panel-web)
if [[ -n $serial ]]; then
  # The port is asked for first, as the page's program asks for it, so a port
  # it would refuse costs no build of the unit.
  native_build kestrim7-serial-check
  # A port another program holds (a controller already on it, a minicom) is
  # refused; one that others merely have open is taken with their names.
  check=0
  said=$(cd "$caller" && "$build/tools/serial-port/kestrim7-serial-check" "$serial" "$baud" 2>&1) || check=$?
  case $check in
    0) [[ -z $said ]] || echo "run-unit: $said" >&2 ;;
    2) usage ;;
    *) echo "run-unit: $said" >&2; exit 1 ;;
  esac
  # Absolute from where it was given, but a /dev/serial/by-id/ name stays as
  # it is: the namespaces see the same path.
  [[ $serial == /* ]] || serial=$caller/$serial
  native_build_more "${targets[@]}"
else
  native_build "${targets[@]}"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrim7-unit.XXXXXX")
panel_pid= unit_pid=
# Ends the namespace's first process: the kernel then ends all others of it,
# and unshare, once it has reaped that first process, exits by itself. The
# kernel drops every signal to that process that it has no handler for yet:
# a stop that comes before unshare has started it, or while inside.sh still
# sets up the namespace, is lost, so TERM goes again at each poll until the
# unit is gone. unshare is killed only past a long bound: killed earlier, on
# a loaded machine, it leaves its unreaped child behind as a zombie of our
# process group.
stop_unit() {
  [[ -n $unit_pid ]] || return 0
  local init= polls
  for (( polls = 300; polls > 0; polls-- )); do
    init=$(ps -o pid= --ppid "$unit_pid" | tr -d ' ' || true)
    [[ -n $init ]] && kill -TERM "$init" 2>/dev/null || true
    wait_gone "$unit_pid" 1 && break
  done
  (( polls > 0 )) || {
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
  [[ -z $records ]] || echo "run-unit: line recorder files kept in $records"
  wait_group_empty
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [[ -n $serial ]]; then
  line=$serial
else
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
fi

unit=$scratch/unit
"$build/tools/virtual-unit/kestrim7-virtual-sample" make "$unit" "$line"
if [[ -n $serial ]]; then
  sqlite3 "$unit/ORVDevice.db" "UPDATE config SET value = '$baud' WHERE key = 'kestrim7_baud'"
fi

# Not root: an unprivileged user namespace maps the user to root inside.
# Root: the same, so the inside has no power over the workstation either.
# The new mount namespace starts as a copy of this one and inside.sh leaves
# /dev alone, so a serial device is there under the same path, opened with
# the user's own rights.
unshare --user --map-root-user --mount --net --pid --fork --mount-proc --propagation=private -- \
  bash "$root/tools/virtual-unit/unit/inside.sh" "$build" "$unit" "$scratch" "$line" ${records:+"$records"} &
unit_pid=$!

cat <<INFO
run-unit: unit folder $unit (ORVDevice.db, device-data.json)
run-unit: commands the unit ran: $scratch/commands.log; clock requests: $scratch/clock.log
INFO
[[ -z $records ]] || echo "run-unit: line recorder files in $records"
if [[ -n $serial ]]; then
  echo "run-unit: panel on $serial at $baud baud"
else
  echo "run-unit: panel page: $page"
fi
echo "run-unit: Ctrl-C stops the unit."
status=0
wait "$unit_pid" || status=$?
unit_pid=
exit "$status"

#!/usr/bin/env bash
# A bounded soak of the whole unit with faults: the real host and plugin, the
# panel emulator, a private redis-server and 100 000 alarms inside private
# user, mount, network and pid namespaces, a storm of touches across every
# page while Redis is killed and restarted, the database is locked by another
# process, the panel's cable is pulled and its power cut. Prints what it counted
# and fails when a touch is lost away from the faults, the panel is left on
# its power-up page, a save the panel reported is not stored, the controller
# stopped or its memory grew beyond the bound after the first minute.
# Installs what is missing and builds first.
#   scripts/soak.sh [--minutes N] [--seed S]     default: 2 minutes, a random seed
#   KESTRIM7_BUILD_DIR                           build folder (default build/debug)
#   KESTRIM7_JOBS                                parallel build jobs (default: all processors)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

args=()
while (( $# )); do
  case $1 in
    --minutes|--seed) args+=("$1" "${2:?$1 needs a number}"); shift 2 ;;
    *) echo "usage: scripts/soak.sh [--minutes N] [--seed S]" >&2; exit 2 ;;
  esac
done

source scripts/native-build.sh
native_build kestrim7-soak

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrim7-soak.XXXXXX")
keep=
cleanup() {
  if [[ -n $keep ]]; then
    echo "soak: the run's files (host.log, redis.log, commands.log) are kept in $scratch" >&2
  else
    rm -rf "$scratch"
  fi
}
trap cleanup EXIT

status=0
unshare --user --map-root-user --mount --net --pid --fork --mount-proc --propagation=private -- \
  bash "$root/tools/soak/inside.sh" "$build" "$scratch" "${args[@]}" || status=$?
(( status == 0 )) || keep=1
exit "$status"

#!/usr/bin/env bash
# The soak's inside, run by scripts/soak.sh as the first process of fresh
# user, mount, network and pid namespaces: the virtual unit's machine
# (namespace.sh), then the soak driver in this process's place, so that when
# it ends the kernel ends every other process of the namespace.
#   inside.sh BUILD_DIR STATE_DIR [kestrim7-soak options]
set -euo pipefail
build=$1 state=$2
shift 2
keep=("$build")
here=$(cd "$(dirname "$0")/../virtual-unit/unit" && pwd)

source "$here/namespace.sh"

exec "$build/tools/soak/kestrim7-soak" --state "$state" "$@"

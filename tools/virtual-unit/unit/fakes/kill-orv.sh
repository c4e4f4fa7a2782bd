#!/bin/sh
# The unit's software restart script: recorded only.
"$(dirname "$(readlink -f "$0")")/record" kill-orv.sh "$@"
exit 0

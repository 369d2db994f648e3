#!/bin/sh
# The end of the Windows session (a logoff or shutdown; Wine's
# `wineboot -e`) ends a running Orlendax as its Exit does, in a Wine prefix
# of its own. Without its own handling the session's end kills the program
# and its hidden copy and the unsaved state stay behind.
#
# Usage: session_end_test.sh orlendax.exe wine-run.sh
set -eu
program=$1
wine_run=$2
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d /tmp/orlendax-session-XXXXXX)
export WINEPREFIX="$work/prefix" ORLENDAX_WINEPREFIX="$work/prefix"
wineserver=/usr/lib/wine/wineserver
cleanup() {
    $wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {
    if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
. "$here/running_program.sh"

"$wine_run" cmd /c exit >/dev/null 2>&1 || true
make_store
start_program "$program"
change_plan
"$wine_run" wineboot -e >/dev/null 2>&1 || true
timeout 60 $wineserver -w
check_ended_as_exit "the session's end"

[ $failures -eq 0 ]

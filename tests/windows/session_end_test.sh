#!/bin/sh
# The end of the Windows session (a logoff or shutdown; Wine's
# `wineboot -e`) ends a running Orlendax as its Exit does, in a Wine prefix
# of its own. Without its own handling the session's end kills the program
# and its shadow copy and the unsaved state stay behind.
#
# Usage: session_end_test.sh orlendax.exe wine-run.sh
set -eu
program=$1
wine_run=$2
here=$(cd "$(dirname "$0")" && pwd)

. "$here/wine_prefix.sh"
private_wine_prefix session
. "$here/running_program.sh"

"$wine_run" cmd /c exit >/dev/null 2>&1 || true
make_store
start_program "$program"
change_plan
"$wine_run" wineboot -e >/dev/null 2>&1 || true
timeout 60 $wineserver -w
check_ended_as_exit "the session's end"

[ $failures -eq 0 ]

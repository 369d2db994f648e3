#!/bin/sh
# The end of the Windows session (a logoff or shutdown; Wine's
# `wineboot -e`) ends a running Orlendax as its Exit does, in a Wine prefix
# of its own. Without its own handling the session's end kills the program
# and its shadow copy and the unsaved state stay behind. Once with the main
# window alone, then with each kind of the system's dialogs open.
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

# The same while a modal dialog waits for an answer, in the system's own
# dialog loop: Add File's chooser (Insert), and a message box (Delete with
# no row selected: an error box). The end arrives inside that loop.
for dialog in "Insert:^Choose a file" "Delete:^Orlendax Error$"; do
    key=${dialog%%:*} title=${dialog#*:}
    if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null 2>&1; then
        echo "FAILED: the session's end with a dialog open needs a display and xdotool"
        failures=$((failures + 1))
        break
    fi
    make_store
    start_program "$program"
    change_plan
    if ! open_dialog "$key" "$title"; then
        check "the dialog $title opens" false
        $wineserver -k
        timeout 60 $wineserver -w
        continue
    fi
    "$wine_run" wineboot -e >/dev/null 2>&1 || true
    timeout 60 $wineserver -w
    check_ended_as_exit "the session's end with $title open"
done

[ $failures -eq 0 ]

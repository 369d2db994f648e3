#!/bin/sh
# Starts the built program twice in the same instant, PAIRS times (20
# unless told): each time one of the two runs and the other hands over to
# it (ends at once, with success, and shows no error), whichever of the two
# wins the locks. Then the one that runs is ended (SIGTERM) before the next
# pair.
#
# Usage: start_pairs.sh PATH/TO/orlendax [PAIRS]   (exit 77: skipped)
set -u
program=$(realpath "$1")
pairs=${2:-20}
. "$(dirname "$0")/../support/desktop_driving.sh"
need_display_and

root=$(mktemp -d /tmp/orlendax-pairs-XXXXXX)
export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/run" GSETTINGS_BACKEND=memory
export DBUS_SESSION_BUS_ADDRESS="unix:path=$root/no-session-bus"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME/Orlendax" "$root/place/Orlendax"
printf '"%s"' "$root/place/Orlendax" >"$XDG_DATA_HOME/Orlendax/homefolder.db"
first="" second=""

cleanup() {
    for pid in $first $second; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    [ -n "${KEEP:-}" ] || rm -rf "$root"
}
trap cleanup EXIT

alive() { kill -0 "$1" 2>/dev/null; }
failed=0

pair=1
while [ $pair -le "$pairs" ]; do
    (cd "$HOME" && exec "$program") >"$root/a.log" 2>&1 &
    first=$!
    (cd "$HOME" && exec "$program") >"$root/b.log" 2>&1 &
    second=$!
    # One of the two hands over and ends; give both the time a slow start
    # takes, well beyond the hand-over's own patience.
    wait_for '! alive $first || ! alive $second' 150
    if alive "$first" && alive "$second"; then
        echo "pair $pair: both still running (an error box, or two programs)"
        failed=$((failed + 1))
    else
        if alive "$first"; then ended=$second running=$first; else ended=$first running=$second; fi
        wait "$ended"
        status=$?
        if [ $status -ne 0 ]; then
            echo "pair $pair: the start that ended did so with status $status"
            failed=$((failed + 1))
        elif ! alive "$running"; then
            echo "pair $pair: neither program runs"
            failed=$((failed + 1))
        fi
    fi
    for pid in $first $second; do kill "$pid" 2>/dev/null; done
    for pid in $first $second; do wait "$pid" 2>/dev/null; done
    first="" second=""
    pair=$((pair + 1))
done
echo "$failed of $pairs second starts were not handed over"
[ $failed -eq 0 ]

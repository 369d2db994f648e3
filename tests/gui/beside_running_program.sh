#!/bin/sh
# The window tests run while the person's own Orlendax runs under the same
# user, with the same runtime folder (where its lock and its socket for a
# second start live) and the same home: they pass, and the running program
# is untouched: still running, its lock and socket where they were, one
# window, no second start handed to it.
#
# Usage: beside_running_program.sh PATH/TO/orlendax PATH/TO/gui_tests   (exit 77: skipped)
set -u
program=$(realpath "$1")
gui_tests=$(realpath "$2")
. "$(dirname "$0")/../support/desktop_driving.sh"
need_display_and

root=$(mktemp -d /tmp/orlendax-beside-XXXXXX)
export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/run" GSETTINGS_BACKEND=memory
export DBUS_SESSION_BUS_ADDRESS="unix:path=$root/no-session-bus"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME/Orlendax" "$root/place/Orlendax"
chmod 700 "$XDG_RUNTIME_DIR"
printf '"%s"' "$root/place/Orlendax" >"$XDG_DATA_HOME/Orlendax/homefolder.db"
running=""
cleanup() {
    [ -z "$running" ] || kill "$running" 2>/dev/null
    wait 2>/dev/null
    [ -n "${KEEP:-}" ] || rm -rf "$root"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*"
    exit 1
}

step "the person's program starts"
(cd "$HOME" && exec "$program") >"$root/program.log" 2>&1 &
running=$!
lock="$XDG_RUNTIME_DIR/MyApp-$(id -un)"
socket="$lock.socket"
wait_for '[ -S "$socket" ]' 150 || fail "the program made no socket in $XDG_RUNTIME_DIR"
[ -n "$(wait_window '^Orlendax$')" ] || fail "the program's window did not show"
before="$(ls -i "$lock" "$socket") $(content "$lock")"

step "the window tests that start, hand over and end programs"
"$gui_tests" --gtest_filter='startup_test.*:second_start_test.*:start_hidden_test.*:tray_test.*' \
    >"$root/tests.log" 2>&1 || { tail -n 60 "$root/tests.log"; fail "window tests failed beside a running program"; }
grep -q '\[  PASSED  \]' "$root/tests.log" || fail "no test ran: $(tail -n 5 "$root/tests.log")"

step "the program is untouched"
kill -0 "$running" 2>/dev/null || fail "the running program ended"
after="$(ls -i "$lock" "$socket" 2>&1) $(content "$lock")"
[ "$before" = "$after" ] || fail "its lock or socket changed: '$before' became '$after'"
[ "$(visible Orlendax)" = 1 ] || fail "$(visible Orlendax) windows titled Orlendax, not its one"
! grep -v "Debug:" "$root/program.log" | grep -q . || fail "the program said: $(cat "$root/program.log")"
kill "$running"
wait "$running"
status=$?
running=""
[ $status -eq 0 ] || fail "the program ended with status $status at its end signal"
echo "passed"

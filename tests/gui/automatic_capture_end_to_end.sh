#!/bin/sh
# Runs the built program as a user would, with one monitored file from an
# earlier run: with "Keep versions automatically" off, saves wait for
# Refresh (F5); ticked in the Settings window (Ctrl+Comma, Space, Enter), a save by rename (a temporary written, then renamed over the file)
# and a save written in place each become a version on disk, counted in
# total_versions.db, with no click. Then SIGTERM ends the run as Exit does.
#
# Usage: automatic_capture_end_to_end.sh PATH/TO/orlendax   (exit 77: skipped)
set -u
program=$(realpath "$1")
. "$(dirname "$0")/../support/desktop_driving.sh"
need_display_and

root=$(mktemp -d /tmp/orlendax-auto-XXXXXX)
echo "working in $root"
export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/run" GSETTINGS_BACKEND=memory
export DBUS_SESSION_BUS_ADDRESS="unix:path=$root/no-session-bus"
data="$XDG_DATA_HOME/Orlendax"
versions="$root/place/Orlendax"
plan="$root/files/plan.txt"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$data" "$versions" "$root/files"
app_pid=""

cleanup() {
    [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null
    wait 2>/dev/null
    [ -n "${KEEP:-}" ] || rm -rf "$root"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*"
    echo "windows on screen:"
    xwininfo -root -children 2>/dev/null | grep '"' | sed 's/^/    /'
    echo "focus: $(xdotool getwindowfocus getwindowname 2>/dev/null)"
    echo "program output:"
    sed 's/^/    /' "$root/program.log"
    exit 1
}

version() { echo "$versions/plan/plan (Version no.$1) .txt"; }
counted() { [ "$(content "$data/total_versions.db")" = "$1" ]; }
# An editor's save: the new text in a temporary beside the file, renamed
# over it.
save_by_rename() {
    printf '%s' "$1" >"$root/files/.plan.txt.new"
    mv "$root/files/.plan.txt.new" "$plan"
}
save_in_place() { printf '%s' "$1" >"$plan"; }

# An earlier run's store: the file is monitored, with no version yet.
printf '"%s"' "$versions" >"$data/homefolder.db"
printf '%s' "$plan" >"$data/file_path.db"
printf '0' >"$data/total_versions.db"
printf 'one' >"$plan"
touch -d '2001-02-03 04:05:06' "$plan"

step "start"
(cd "$HOME" && exec "$program") >"$root/program.log" 2>&1 &
app_pid=$!
main=$(wait_window '^Orlendax$')
[ -n "$main" ] || fail "no main window"
wait_for '[ "$(content "$versions/plan/plan.~")" = one ]' || fail "no hidden copy of plan.txt"

step "the setting off: two saves, and no version until Refresh"
save_by_rename two
save_in_place three
# Automatic capture would have kept it within about a second.
if wait_for '[ -e "$(version 1)" ]' 30; then fail "a version was kept with the setting off"; fi
xdotool windowfocus --sync "$main" key F5
wait_for '[ -e "$(version 1)" ] && counted 1' || fail "Refresh kept no version 1"
[ "$(content "$(version 1)")" = one ] || fail "version 1 holds '$(content "$(version 1)")'"

step "Settings, from the main window's Ctrl+Comma: tick the box, OK"
xdotool windowfocus --sync "$main" key ctrl+comma
settings=$(wait_window '^Settings$')
[ -n "$settings" ] || fail "Ctrl+Comma opened no Settings window"
# The window takes the keys once it has drawn and has the focus.
sleep 0.5
xdotool windowfocus --sync "$settings"
sleep 0.3
xdotool key space Return   # Enter presses OK, the default button
wait_for 'grep -q "keep_versions_automatically *= *yes" "$data/settings.txt" 2>/dev/null' ||
    fail "settings.txt holds '$(content "$data/settings.txt")'"

step "a save by rename becomes a version, with no click"
saved=$(date +%s%N)
save_by_rename four
wait_for '[ -e "$(version 2)" ] && counted 2' || fail "no version 2 after a save by rename"
echo "   kept after $(( ($(date +%s%N) - saved) / 1000000 )) ms"
[ "$(content "$(version 2)")" = three ] || fail "version 2 holds '$(content "$(version 2)")'"

step "a save written in place becomes a version, with no click"
save_in_place five
wait_for '[ -e "$(version 3)" ] && counted 3' || fail "no version 3 after a save in place"
[ "$(content "$(version 3)")" = four ] || fail "version 3 holds '$(content "$(version 3)")'"

step "SIGTERM ends the run as Exit does"
kill -TERM "$app_pid"
wait_for '! kill -0 $app_pid 2>/dev/null' || fail "SIGTERM did not end the program"
wait "$app_pid"
status=$?
app_pid=""
[ $status -eq 0 ] || fail "the program ended with status $status"
counted 3 || fail "total_versions.db after the end: '$(content "$data/total_versions.db")'"
[ ! -e "$(version 4)" ] || fail "the end kept a version of a state already kept"
grep -q "keep_versions_automatically *= *yes" "$data/settings.txt" || fail "the end changed settings.txt"
echo "automatic capture end-to-end run passed"

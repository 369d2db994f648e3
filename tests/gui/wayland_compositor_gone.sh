#!/bin/sh
# Runs the built program on a Wayland compositor (weston's headless
# backend), changes a monitored file, and takes the compositor away under
# the program. GTK ends the process at once when its Wayland connection
# breaks, with no way for the program to keep anything first, so the
# changed file's last capture stays behind as its shadow copy; the next
# start must keep that state as a version before it takes a fresh copy.
#
# Usage: wayland_compositor_gone.sh PATH/TO/orlendax   (exit 77: skipped)
set -u
program=$(realpath "$1")
. "$(dirname "$0")/../support/desktop_driving.sh"
command -v weston >/dev/null 2>&1 || skip "weston is not installed"

top=$(mktemp -d /tmp/orlendax-wayland-XXXXXX)
echo "working in $top"
app_pid="" weston_pid=""
cleanup() {
    for pid in $app_pid $weston_pid; do kill -KILL "$pid" 2>/dev/null; done
    wait 2>/dev/null
    [ -n "${KEEP:-}" ] || rm -rf "$top"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*"
    for log in "$top"/*.log; do sed "s|^|    $(basename "$log"): |" "$log"; done
    exit 1
}

mkdir -p "$top/home" "$top/run" "$top/files" "$top/place/Orlendax" "$top/data/Orlendax"
chmod 700 "$top/run"
export HOME="$top/home" XDG_DATA_HOME="$top/data" XDG_RUNTIME_DIR="$top/run" GSETTINGS_BACKEND=memory
data="$top/data/Orlendax"
versions="$top/place/Orlendax"
printf 'first' >"$top/files/a.txt"
touch -d '2001-02-03 04:05:06' "$top/files/a.txt"
printf '"%s"' "$versions" >"$data/homefolder.db"
printf '%s' "$top/files/a.txt" >"$data/file_path.db"
printf '0' >"$data/total_versions.db"

# A compositor of this test's own, on a socket of its own.
start_compositor() {
    weston --backend=headless-backend.so --socket=orlendax-test --idle-time=0 >>"$top/weston.log" 2>&1 &
    weston_pid=$!
    wait_for '[ -S "$XDG_RUNTIME_DIR/orlendax-test" ]' ||
        skip "weston's headless backend does not start here: $(tail -n 3 "$top/weston.log")"
}
start_program() {
    env -u DISPLAY GDK_BACKEND=wayland WAYLAND_DISPLAY=orlendax-test "$program" >>"$top/program.log" 2>&1 &
    app_pid=$!
}
# Waits for the program to end; prints its status.
ended_with() {
    wait_for '! kill -0 $app_pid 2>/dev/null' 50 || fail "still running 5 s after $1"
    wait "$app_pid"
    status=$?
    app_pid=""
    echo "    ended after $1 with status $status"
}

step "the compositor goes away under the program"
start_compositor
start_program
wait_for '[ -f "$versions/a/a.~" ]' || fail "no shadow copy of a.txt at the start"
printf 'second' >"$top/files/a.txt"
sleep 0.3
kill -KILL "$weston_pid"
wait "$weston_pid" 2>/dev/null
weston_pid=""
ended_with "the compositor's end"
[ "$(content "$versions/a/a.~")" = "first" ] || fail "the state before the change is not in the shadow copy"

step "the next start keeps the state the end left behind"
start_compositor
start_program
wait_for '[ -f "$versions/a/a (Version no.1) .txt" ]' || fail "the next start kept no version"
wait_for '[ "$(content "$versions/a/a.~")" = "second" ]' || fail "no fresh shadow copy at the next start"
kill -TERM "$app_pid"
ended_with SIGTERM
[ "$status" -eq 0 ] || fail "SIGTERM ended the program with status $status"
[ "$(content "$versions/a/a (Version no.1) .txt")" = "first" ] || fail "version 1 is not the state before the change"
[ "$(content "$data/total_versions.db")" = "1" ] || fail "total_versions.db holds '$(content "$data/total_versions.db")'"
[ ! -e "$versions/a/a (Version no.2) .txt" ] || fail "the unchanged file was kept a second time"
left=$(find "$versions" "$data" -name '*.~' -o -name '.orlendax-temp*' | head -n 3)
[ -z "$left" ] || fail "left behind: $left"
echo "the state before the compositor went away is a version"

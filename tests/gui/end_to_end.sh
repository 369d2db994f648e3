#!/bin/sh
# Runs the built program as a user would, on the current X display, with
# trayer as the notification area: first start and the setup window, Add
# File, a change, Refresh, a second start that brings the window forward,
# Remove File, and Exit from the tray menu; then checks the files the program
# left behind. Then a second run started as at login (--hidden), in the tray
# until another start shows its window; stopped (SIGSTOP), it lets the next
# start say "Orlendax is already running" after two seconds; and SIGTERM ends
# it, as a logout does.
#
# Usage: end_to_end.sh PATH/TO/orlendax   (exit 77: skipped)
#
# Clicks land on fixed points of the windows; the layout they assume is the
# one the window tests check (setup window: the button at the right end of
# its single row; main window: 400 x 400 list, buttons in a column on its
# right).
set -u
program=$(realpath "$1")
. "$(dirname "$0")/../support/desktop_driving.sh"
need_display_and trayer xwininfo

root=$(mktemp -d /tmp/orlendax-e2e-XXXXXX)
echo "working in $root"
export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/run" GSETTINGS_BACKEND=memory
# No session bus: the icon goes to trayer, not to a panel of the desktop
# this may run in.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$root/no-session-bus"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$root/place" "$root/files"
data="$XDG_DATA_HOME/Orlendax"
versions="$root/place/Orlendax"
app_pid="" tray_pid="" second_pid=""

cleanup() {
    # A stopped program ends only once it runs again.
    for pid in $second_pid $app_pid $tray_pid; do kill -CONT "$pid" 2>/dev/null; kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    [ -n "${KEEP:-}" ] || rm -rf "$root"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*"
    echo "windows on screen:"
    xwininfo -root -children 2>/dev/null | grep '"' | sed 's/^/    /'
    exit 1
}

# Types a path into the focused GTK file or folder chooser and accepts it.
answer_chooser() {
    xdotool windowfocus --sync "$1" key --clearmodifiers ctrl+l
    sleep 0.3
    xdotool type --delay 10 "$2"
    sleep 0.3
    xdotool key Return
}

step "a notification area"
start_notification_area || fail "trayer did not open its panel"

step "first start shows the setup window"
(cd "$HOME" && exec "$program") >"$root/program.log" 2>&1 &
app_pid=$!
setup=$(wait_window '^Setup$')
[ -n "$setup" ] || fail "no setup window"
eval "$(xdotool getwindowgeometry --shell "$setup")"
click "$setup" $((WIDTH - 50)) $((HEIGHT / 2))   # "Choose Folder"
chooser=$(wait_window '^Select Location for Orlendax folder$')
[ -n "$chooser" ] || fail "Choose Folder opened no folder chooser"
answer_chooser "$chooser" "$root/place/"

step "the main window follows, with the location stored"
main=$(wait_window '^Orlendax$')
[ -n "$main" ] || fail "no main window after the setup"
[ "$(content "$data/homefolder.db")" = "\"$versions\"" ] ||
    fail "homefolder.db holds '$(content "$data/homefolder.db")'"
[ -d "$versions" ] || fail "the versions folder was not made"
[ -e "$XDG_RUNTIME_DIR/MyApp-$(id -un)" ] || fail "no single-instance lock in $XDG_RUNTIME_DIR"
[ ! -e "$HOME/MyApp-$(id -un)" ] || fail "the single-instance lock is in the home folder"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$main")"
buttons_x=$((WIDTH - 69))
refresh_y=50 add_y=114 remove_y=158 first_row_y=63

add_file() {
    click "$main" $buttons_x $add_y
    dialog=$(wait_window '^Choose a file$')
    [ -n "$dialog" ] || fail "Add File opened no file chooser"
    answer_chooser "$dialog" "$1"
}

step "Add File, twice"
printf 'first draft' >"$root/files/plan.txt"
touch -d '2001-02-03 04:05:06' "$root/files/plan.txt"
printf 'notes' >"$root/files/notes.txt"
add_file "$root/files/plan.txt"
wait_for '[ "$(content "$data/file_path.db")" = "$root/files/plan.txt" ]' ||
    fail "file_path.db holds '$(content "$data/file_path.db")' after adding plan.txt"
[ "$(content "$versions/plan/plan.~")" = "first draft" ] || fail "no hidden copy of plan.txt"
add_file "$root/files/notes.txt"
wait_for '[ "$(content "$data/total_versions.db")" = "$(printf "0\n0")" ]' ||
    fail "total_versions.db holds '$(content "$data/total_versions.db")' after adding notes.txt"

step "change plan.txt, Refresh"
printf 'second draft' >"$root/files/plan.txt"
click "$main" $buttons_x $refresh_y
old="$versions/plan/plan (Version no.1) .txt"
wait_for '[ -f "$old" ]' || fail "Refresh made no \"plan (Version no.1) .txt\""
[ "$(content "$old")" = "first draft" ] || fail "version 1 holds '$(content "$old")'"
wait_for '[ "$(content "$data/total_versions.db")" = "$(printf "1\n0")" ]' ||
    fail "total_versions.db holds '$(content "$data/total_versions.db")' after Refresh"

# Starts the program again; waits for that start to end and checks it ended
# with success, showing no error.
start_again() {
    (cd "$HOME" && exec "$program" "$@") >>"$root/again.log" 2>&1 &
    second_pid=$!
    wait_for '! kill -0 $second_pid 2>/dev/null' || fail "the second start did not end"
    wait "$second_pid"
    status=$?
    second_pid=""
    [ $status -eq 0 ] || fail "the second start ended with status $status"
    [ -z "$(xdotool search --onlyvisible --name '^Orlendax Error$')" ] || fail "the second start showed an error"
    kill -0 "$app_pid" 2>/dev/null || fail "the first instance ended"
}

step "a second start brings the open window forward and ends"
socket="$XDG_RUNTIME_DIR/MyApp-$(id -un).socket"
[ -S "$socket" ] || fail "no socket for a second start's request in $XDG_RUNTIME_DIR"
[ "$(stat -c %a "$socket")" = 600 ] || fail "the request socket's mode is $(stat -c %a "$socket")"
start_again
[ "$(visible Orlendax)" -eq 1 ] || fail "$(visible Orlendax) main windows after the second start"

step "Remove File on the first row"
click "$main" 100 $first_row_y
sleep 0.3
click "$main" $buttons_x $remove_y
wait_for '[ "$(xdotool search --onlyvisible --name "^Orlendax\$" | wc -l)" -ge 2 ]' ||
    fail "Remove File showed no message"
told=$(xdotool search --onlyvisible --name '^Orlendax$' | grep -v "^$main\$" | head -n 1)
xdotool windowfocus --sync "$told" key Return
wait_for '[ "$(content "$data/file_path.db")" = "$root/files/notes.txt" ]' ||
    fail "file_path.db holds '$(content "$data/file_path.db")' after Remove File"

step "Exit from the tray menu"
# The icon is the only one in trayer's panel; a right click opens its menu
# at the pointer, where the keyboard picks the fourth and last item.
windows_before=$(xdotool search --onlyvisible --class orlendax | wc -l)
click "$panel" 16 16 3
wait_for '[ "$(xdotool search --onlyvisible --class orlendax | wc -l)" -gt "$windows_before" ]' ||
    fail "a right click on the tray icon opened no menu"
xdotool key Down Down Down Down Return
wait_for '! kill -0 $app_pid 2>/dev/null' || fail "Exit did not end the program"
wait "$app_pid"
status=$?
app_pid=""
[ $status -eq 0 ] || fail "the program ended with status $status"

step "the files left behind"
[ "$(content "$data/homefolder.db")" = "\"$versions\"" ] || fail "homefolder.db changed"
[ "$(content "$data/file_path.db")" = "$root/files/notes.txt" ] || fail "file_path.db: '$(content "$data/file_path.db")'"
[ "$(content "$data/total_versions.db")" = "0" ] || fail "total_versions.db: '$(content "$data/total_versions.db")'"
[ "$(content "$old")" = "first draft" ] || fail "version 1 of plan.txt is gone"
[ ! -e "$versions/notes/notes.~" ] || fail "the hidden copy of a monitored file stayed after Exit"
[ ! -e "$XDG_RUNTIME_DIR/MyApp-$(id -un)" ] || fail "the single-instance lock stayed in $XDG_RUNTIME_DIR"

[ ! -e "$socket" ] || fail "the request socket stayed in $XDG_RUNTIME_DIR"

step "a start at login (--hidden) stays in the tray"
(cd "$HOME" && exec "$program" --hidden) >"$root/third.log" 2>&1 &
app_pid=$!
wait_for '[ -e "$versions/notes/notes.~" ]' || fail "the hidden run took no hidden copy of notes.txt"
wait_for '[ -S "$socket" ]' || fail "the hidden run does not listen for a second start"
sleep 1
[ "$(visible Orlendax)" -eq 0 ] || fail "the start at login showed its window"

step "a second start shows the window of the run in the tray"
start_again
wait_for '[ "$(visible Orlendax)" -eq 1 ]' ||
    fail "$(visible Orlendax) main windows after the second start, not 1"

step "a running program that does not answer: the next start says so after two seconds"
kill -STOP "$app_pid"
asked=$(date +%s%N)
(cd "$HOME" && exec "$program") >"$root/second.log" 2>&1 &
second_pid=$!
refusal=$(wait_window '^Orlendax Error$')
told=$(date +%s%N)
[ -n "$refusal" ] || { kill -CONT "$app_pid"; fail "the start showed no error"; }
kill -CONT "$app_pid"
waited_ms=$(( (told - asked) / 1000000 ))
echo "   the message came after $waited_ms ms"
[ "$waited_ms" -ge 2000 ] || fail "the message came after $waited_ms ms, before the two seconds were over"
xprop -id "$refusal" _NET_WM_ICON | grep -q '=' || fail "the \"already running\" box has no icon"
xdotool windowfocus --sync "$refusal" key Return
wait_for '! kill -0 $second_pid 2>/dev/null' || fail "the refused start did not end"
wait "$second_pid"
[ $? -ne 0 ] || fail "the refused start ended with success"
second_pid=""
kill -0 "$app_pid" 2>/dev/null || fail "the running program ended"

step "SIGTERM ends the run as Exit does"
kill -TERM "$app_pid"
wait_for '! kill -0 $app_pid 2>/dev/null' || fail "SIGTERM did not end the program"
wait "$app_pid"
status=$?
app_pid=""
[ $status -eq 0 ] || fail "after SIGTERM the program ended with status $status"
[ ! -e "$versions/notes/notes.~" ] || fail "the hidden copy stayed after SIGTERM"
[ "$(content "$data/file_path.db")" = "$root/files/notes.txt" ] || fail "file_path.db after SIGTERM: '$(content "$data/file_path.db")'"
[ ! -e "$socket" ] || fail "the request socket stayed after SIGTERM"
echo "end-to-end run passed"

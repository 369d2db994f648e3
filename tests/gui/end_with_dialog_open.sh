#!/bin/sh
# Ends the built program while each of its modal windows is open, once with
# each end signal, with trayer as the notification area, then with SIGTERM
# and none: a logout or a shutdown must not lose the day's changes, crash,
# or leave a process behind that keeps every later start out. Last, takes
# the program's display away (a logout without a signal).
#
# Each run starts from a fresh data folder with two monitored files, changes
# one of them (so that the end has a state to keep), opens the window, sends
# the signal, and checks: the process is gone within two seconds with status
# 0, the changed file's last capture is a version and counted, no hidden
# copy, no temporary and no single-instance lock is left.
#
# Usage: end_with_dialog_open.sh PATH/TO/orlendax   (exit 77: skipped)
# Clicks land on the fixed points end_to_end.sh uses (main window: 400 x 400
# list, buttons in a column on its right; setup window: the button at the
# right end of its single row).
set -u
program=$(realpath "$1")
. "$(dirname "$0")/../support/desktop_driving.sh"
need_display_and trayer xwininfo Xvfb

top=$(mktemp -d /tmp/orlendax-ending-XXXXXX)
echo "working in $top"
export GSETTINGS_BACKEND=memory
app_pid="" tray_pid="" xvfb_pid="" failures=0

cleanup() {
    for pid in $app_pid $tray_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    [ -n "${KEEP:-}" ] || rm -rf "$top"
}
trap cleanup EXIT

# A failed case is reported and the next one runs; the script fails at the end.
case_failed() {
    echo "FAILED ($case_name): $*"
    [ -f "$root/program.log" ] && sed 's/^/    program: /' "$root/program.log"
    failures=$((failures + 1))
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
    app_pid=""
    return 1
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# A fresh world: data folder, runtime folder and home of its own, and a store
# monitoring b.txt (unchanged) and a.txt, which changes after the start.
new_world() {
    root="$top/$1"
    mkdir -p "$root/home" "$root/run" "$root/files" "$root/place/Orlendax" "$root/data/Orlendax"
    export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/run"
    data="$root/data/Orlendax"
    versions="$root/place/Orlendax"
    lock="$XDG_RUNTIME_DIR/MyApp-$(id -un)"
    printf 'b' >"$root/files/b.txt"
    printf 'first' >"$root/files/a.txt"
    touch -d '2001-02-03 04:05:06' "$root/files/a.txt"
    printf '"%s"' "$versions" >"$data/homefolder.db"
    printf '%s\n%s' "$root/files/b.txt" "$root/files/a.txt" >"$data/file_path.db"
    printf '0\n0' >"$data/total_versions.db"
}

start_program() {
    (cd "$HOME" && exec "$program") >"$root/program.log" 2>&1 &
    app_pid=$!
}

# Starts a normal run and waits for its main window and a.txt's shadow copy,
# then changes a.txt.
start_main() {
    start_program
    main=$(wait_window '^Orlendax$')
    [ -n "$main" ] || { case_failed "no main window"; return 1; }
    wait_for '[ -f "$versions/a/a.~" ]' || { case_failed "no shadow copy of a.txt at the start"; return 1; }
    printf 'second' >"$root/files/a.txt"
    sleep 0.3
    eval "$(xdotool getwindowgeometry --shell "$main")"
    buttons_x=$((WIDTH - 69))
}

# Each opens one modal window of a normal run and waits until it shows.
open_file_chooser() {
    xdotool windowfocus --sync "$main" key Insert
    [ -n "$(wait_window '^Choose a file$')" ]
}
open_error_box() {
    click "$main" $buttons_x 158   # Remove File with no row selected
    [ -n "$(wait_window '^Orlendax Error$')" ]
}
open_information_box() {
    click "$main" 100 63           # the first row, b.txt
    sleep 0.3
    click "$main" $buttons_x 158   # Remove File: "no longer monitored"
    wait_for '[ "$(xdotool search --onlyvisible --name "^Orlendax\$" | wc -l)" -ge 2 ]'
}
open_about_box() {
    click "$main" $buttons_x 402
    [ -n "$(wait_window '^About Orlendax$')" ]
}
open_box_of_several_errors() {
    # Two more monitored files, gone before the Refresh: one box tells of both.
    rm "$root/files/c.txt" "$root/files/d.txt"
    xdotool windowfocus --sync "$main" key F5
    [ -n "$(wait_window '^Orlendax Error$')" ]
}

# Waits for the signalled program to end (within $1 tenths of a second, 2 s
# unless told); checks the time and the status.
expect_end() {
    sent=$(now_ms)
    wait_for '! kill -0 $app_pid 2>/dev/null' "${1:-20}" ||
        { case_failed "still running $((${1:-20} / 10)) s after the signal"; return 1; }
    took=$(($(now_ms) - sent))
    wait "$app_pid"
    status=$?
    app_pid=""
    [ $status -eq 0 ] || { case_failed "ended with status $status"; return 1; }
    echo "    ended $took ms after the signal"
}

expect_left_clean() {
    left=$(find "$versions" "$data" -name '*.~' -o -name '.orlendax-temp*' | head -n 3)
    [ -z "$left" ] || { case_failed "left behind: $left"; return 1; }
    [ ! -e "$lock" ] || { case_failed "the single-instance lock stayed"; return 1; }
    [ ! -e "$lock.socket" ] || { case_failed "the socket for a second start stayed"; return 1; }
}

# a.txt's state from before its change is its first version, and counted.
expect_change_kept() {
    [ "$(content "$versions/a/a (Version no.1) .txt")" = "first" ] ||
        { case_failed "a.txt's last capture is not its version 1"; return 1; }
    [ "$(content "$data/file_path.db")" = "$1" ] ||
        { case_failed "file_path.db holds '$(content "$data/file_path.db")'"; return 1; }
    [ "$(content "$data/total_versions.db")" = "$2" ] ||
        { case_failed "total_versions.db holds '$(content "$data/total_versions.db")'"; return 1; }
}

step "a notification area"
start_notification_area || { echo "FAILED: trayer did not open its panel"; exit 1; }

# Every window in turn, ended by SIG$1; $2 says where the program runs.
dialog_cases() {
    signal=$1
    for dialog in file_chooser error_box information_box about_box box_of_several_errors; do
        case_name="$dialog, SIG$signal, $2"
        step "$case_name"
        new_world "$dialog-$signal-$3"
        paths="$root/files/b.txt
$root/files/a.txt" counts="0
1"
        if [ $dialog = information_box ]; then
            paths="$root/files/a.txt" counts=1
        fi
        if [ $dialog = box_of_several_errors ]; then
            printf 'c' >"$root/files/c.txt"
            printf 'd' >"$root/files/d.txt"
            printf '\n%s\n%s' "$root/files/c.txt" "$root/files/d.txt" >>"$data/file_path.db"
            printf '\n0\n0' >>"$data/total_versions.db"
        fi
        start_main || continue
        "open_$dialog" || { case_failed "the window did not open"; continue; }
        kill -"$signal" "$app_pid"
        expect_end && expect_left_clean && expect_change_kept "$paths" "$counts"
    done

    case_name="folder chooser of the first start, SIG$signal, $2"
    step "$case_name"
    new_world "setup-$signal-$3"
    rm "$data/homefolder.db" "$data/file_path.db" "$data/total_versions.db"
    start_program
    setup=$(wait_window '^Setup$')
    [ -n "$setup" ] || { case_failed "no setup window"; return; }
    eval "$(xdotool getwindowgeometry --shell "$setup")"
    click "$setup" $((WIDTH - 50)) $((HEIGHT / 2))
    [ -n "$(wait_window '^Select Location for Orlendax folder$')" ] || { case_failed "no folder chooser"; return; }
    kill -"$signal" "$app_pid"
    expect_end && expect_left_clean &&
        { [ -z "$(ls -A "$data")" ] || case_failed "the setup closed by the signal wrote $(ls -A "$data")"; }
}

for signal in TERM HUP INT; do
    dialog_cases $signal "in the tray" tray
done
# Without a notification area closing the main window ends the program
# by itself, a path of its own.
kill "$tray_pid"
wait "$tray_pid" 2>/dev/null
tray_pid=""
dialog_cases TERM "no notification area" no-tray

# The end's own save fails (the data folder made immutable: root ignores
# permissions): the message cannot wait for an answer that never comes, so
# it goes to the error output and the program still ends.
case_name="a failing save at the end"
step "$case_name"
new_world failing-save
if start_main; then
    if chattr +i "$data" 2>/dev/null; then
        kill -TERM "$app_pid"
        expect_end
        chattr -i "$data"
        grep -q 'Could not save the list of monitored files' "$root/program.log" ||
            case_failed "the failed save was not told on the error output"
        [ ! -e "$lock" ] || case_failed "the single-instance lock stayed"
    else
        echo "    skipped: chattr +i is refused here"
        kill -TERM "$app_pid"
        expect_end
    fi
fi

# The display goes away under the running program, as at a logout that sends
# no signal: the program keeps what Exit keeps and lets its lock go, so the
# next start runs. Once with the main window alone, once with each kind of
# window open. The display is an X server of this test's own.
#
# Xlib tells of the loss from inside whatever call of the toolkit found it,
# and the toolkit cannot go on with a dead connection (it crashes in the
# next look at the pointer), so the end's work runs there and the process
# ends. In the middle of a command (a Refresh showing its busy message
# while a version deleted by hand has the rest renumbered) that work is not
# done: the command's state is left as a crash leaves it, and the next start
# keeps the leftover shadow copy's state as a version.
open_busy_message() {
    xdotool windowfocus --sync "$main" key F5
    sleep 1   # the message stays up for seconds
}
for dialog in none file_chooser error_box information_box about_box busy_message; do
    case_name="display gone, open: $dialog"
    step "$case_name"
    new_world "display-gone-$dialog"
    paths="$root/files/b.txt
$root/files/a.txt" counts="0
1"
    [ $dialog = information_box ] && paths="$root/files/a.txt" counts=1
    if [ $dialog = busy_message ]; then
        mkdir -p "$versions/b"
        printf 'b before' >"$versions/b/b (Version no.2) .txt"
        printf '2\n0' >"$data/total_versions.db"
    fi
    outer_display=$DISPLAY
    Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$root/display" 2>/dev/null &
    xvfb_pid=$!
    wait_for '[ -s "$root/display" ]' || { case_failed "Xvfb did not start"; continue; }
    export DISPLAY=":$(cat "$root/display")"
    if start_main && { [ $dialog = none ] || "open_$dialog"; }; then
        kill -TERM "$xvfb_pid"
        wait "$xvfb_pid" 2>/dev/null
        xvfb_pid=""
        if [ $dialog = busy_message ]; then
            # The message waits out its seconds before the toolkit draws again.
            expect_end 60
        else
            expect_end && expect_left_clean && expect_change_kept "$paths" "$counts"
        fi
    fi
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
    export DISPLAY=$outer_display
    # The next start on the same store runs normally.
    start_program
    if [ -n "$(wait_window '^Orlendax$')" ]; then
        kill -TERM "$app_pid"
        expect_end
        if [ $dialog = busy_message ]; then
            expect_left_clean &&
                { [ "$(content "$versions/a/a (Version no.1) .txt")" = "first" ] ||
                    case_failed "a.txt's state before its change is not its version 1"; }
        fi
    else
        case_failed "the next start showed no main window"
    fi
done

[ $failures -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "every end with a window open passed"

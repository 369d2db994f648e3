#!/bin/sh
# The built program started twice under Wine, in a prefix of its own, with
# a list of one file already stored: started as at login (--hidden) it
# stays in the tray; a second start shows its main window and ends at once
# with success; a third, while that program is stopped (SIGSTOP) and cannot
# answer, says "Orlendax is already running" after two seconds.
#
# Usage: second_start_test.sh orlendax.exe wine-run.sh   (exit 77: skipped)
set -u
program=$1
wine_run=$2
here=$(cd "$(dirname "$0")" && pwd)
# A program under Wine can take longer than 10 s to show a window.
wait_tenths=300
. "$here/../support/desktop_driving.sh"
need_display_and
. "$here/wine_prefix.sh"
private_wine_prefix second-start
app_pid="" second_pid=""
# A stopped program ends only once it runs again.
before_prefix_ends() {
    for pid in $second_pid $app_pid; do kill -CONT "$pid" 2>/dev/null; done
}
fail() {
    echo "FAILED: $*"
    exit 1
}
# Replaces the shell it runs in: run it in a subshell, whose id is then the
# program's.
run_program() { cd "$(dirname "$program")" && exec "$wine_run" "$program" "$@"; }

step "a prefix with a stored list of one file"
"$wine_run" cmd /c exit >/dev/null 2>&1
. "$here/running_program.sh"
make_store

step "a start at login stays in the tray"
(run_program --hidden) >"$work/first.log" 2>&1 &
app_pid=$!
wait_for '[ -f "$plan_copy" ]' || fail "the hidden start took no shadow copy of plan.txt"
sleep 2
[ "$(visible Orlendax)" -eq 0 ] || fail "the start at login showed its window"

step "a second start shows the main window and ends with success"
(run_program) >"$work/second.log" 2>&1
status=$?
[ $status -eq 0 ] || fail "the second start ended with status $status"
wait_for '[ "$(visible Orlendax)" -eq 1 ]' || fail "the second start did not bring the main window"
[ "$(visible 'Orlendax Error')" -eq 0 ] || fail "the second start showed an error"
kill -0 "$app_pid" 2>/dev/null || fail "the first program ended"

step "a program that does not answer: the next start says so after two seconds"
kill -STOP "$app_pid"
asked=$(date +%s%N)
(run_program) >"$work/third.log" 2>&1 &
second_pid=$!
wait_for '[ "$(visible "Orlendax Error")" -eq 1 ]' || fail "the start showed no error"
told=$(date +%s%N)
kill -CONT "$app_pid"
waited_ms=$(( (told - asked) / 1000000 ))
echo "   the message came after $waited_ms ms"
[ "$waited_ms" -ge 2000 ] || fail "the message came after $waited_ms ms, before the two seconds were over"
box=$(xdotool search --onlyvisible --name '^Orlendax Error$' | head -n 1)
xdotool windowfocus --sync "$box" key Return
wait_for '! kill -0 $second_pid 2>/dev/null' || fail "the refused start did not end"
wait "$second_pid"
[ $? -ne 0 ] || fail "the refused start ended with success"
second_pid=""
echo "second start under Wine passed"

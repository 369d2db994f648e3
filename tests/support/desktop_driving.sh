# Shell functions for the tests that drive a running program's windows from
# outside with xdotool, as a user would (sourced): the checks that let them
# skip, waits, clicks, and the notification area they show the tray icon in.
#
# wait_tenths: how long wait_for waits unless told, in tenths of a second
# (100 unless set before sourcing).
: "${wait_tenths:=100}"

# Ends the test as skipped (exit 77).
skip() {
    echo "skipped: $*"
    exit 77
}
# Skips the test without an X display or one of the tools named.
need_display_and() {
    [ -n "${DISPLAY:-}" ] || skip "no display (run under xvfb-run)"
    for tool in xdotool "$@"; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
    done
}
step() { echo "-- $*"; }

# Waits for a shell condition, up to $2 tenths of a second (wait_tenths
# unless given).
wait_for() {
    tries=0
    until eval "$1"; do
        tries=$((tries + 1))
        [ $tries -lt "${2:-$wait_tenths}" ] || return 1
        sleep 0.1
    done
}
# Waits up to 10 s for a visible window whose name matches, prints its id.
wait_window() {
    timeout 10 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1
}
# How many visible windows are titled exactly $1: xdotool's own match
# ignores case, and so also finds the toolkit's hidden window named after
# the program.
visible() {
    for window in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
        [ "$(xdotool getwindowname "$window")" = "$1" ] && echo "$window"
    done | wc -l
}
# click WINDOW X Y [BUTTON]
click() { xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"; }
content() { cat "$1" 2>/dev/null; }

# Starts trayer as the notification area; sets tray_pid, and panel to its
# window. False when the panel does not open.
start_notification_area() {
    trayer --edge top --align right --widthtype request --height 32 \
        --SetDockType false --SetPartialStrut false >/dev/null 2>&1 &
    tray_pid=$!
    panel=$(wait_window '^panel$')
    [ -n "$panel" ]
}

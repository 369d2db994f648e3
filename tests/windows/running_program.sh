# Shell functions for the tests that meet a running Orlendax under Wine:
# a store that monitors one file, the program started on it, a change to
# that file, and the check that the program ended as its Exit does. Sourced
# after wine_prefix.sh has made the prefix and wine_run is set.
#
# The monitored file is C:\docs\plan.txt; the versions folder C:\versions.

c="$WINEPREFIX/drive_c"
data="$c/users/$(id -un)/AppData/Local/Orlendax"
plan="$c/docs/plan.txt"
plan_versions="$c/versions/plan"
# The shadow copy the program keeps while it runs.
plan_copy="$plan_versions/plan.~"

# A store of one monitored file with no versions yet.
make_store() {
    rm -rf "$data" "$c/versions" "$c/docs"
    mkdir -p "$data" "$c/docs"
    printf '"C:\\versions"' > "$data/homefolder.db"
    printf 'C:\\docs\\plan.txt\r\n' > "$data/file_path.db"
    printf '0\r\n' > "$data/total_versions.db"
    printf 'first' > "$plan"
}

# Starts the program (a Windows path or a Linux one) in the background, in
# its own folder, and waits until it holds its shadow copy.
start_program() {
    (cd "$(dirname "$1")" 2>/dev/null || true; "$wine_run" "$1" >/dev/null 2>&1 &)
    for _ in $(seq 120); do
        [ -f "$plan_copy" ] && return 0
        sleep 0.5
    done
    echo "the program did not start on its store"
    return 1
}

# A change the program has not seen: its exit keeps the earlier state.
change_plan() {
    printf 'second' > "$plan"
    touch -d "@$(($(date +%s) + 10))" "$plan"
}

# What the tray menu's Exit leaves: the changed file's earlier state kept as
# version 1, the list saved with that count, and no shadow copy.
check_ended_as_exit() {
    check "$1: the shadow copy is removed" "[ ! -e \"\$plan_copy\" ]"
    check "$1: the earlier state is kept as version 1" \
        "[ \"\$(cat \"\$plan_versions/plan (Version no.1) .txt\" 2>/dev/null)\" = first ]"
    check "$1: the list is saved with that version" \
        "[ \"\$(head -n 1 \"\$data/total_versions.db\" | tr -d '\\r')\" = 1 ]"
}

# Opens a modal dialog in the running program by a key on its main window
# (Insert: Add File's chooser; Delete with no row selected: a message box)
# and waits until a window titled like $2 (a pattern) shows. Needs a
# display and xdotool.
open_dialog() {
    main=$(window_named '^Orlendax$') || { echo "no main window"; return 1; }
    xdotool windowfocus --sync "$main" key "$1"
    window_named "$2" >/dev/null || { echo "no window $2"; return 1; }
}
window_named() {
    for _ in $(seq 40); do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
        [ -n "$found" ] && { echo "$found"; return 0; }
        sleep 0.5
    done
    return 1
}

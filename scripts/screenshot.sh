#!/bin/sh
# Makes docs/screenshot.png (the main window listing a few monitored files),
# docs/tray-menu.png (the tray icon's menu) and docs/history-window.png (the
# versions of one file) from the real program on a
# virtual screen, with a window manager (openbox: title bar and icon) and a
# notification area (trayer).
#
# The files and the data folder are made up in a home folder of their own,
# /home/anna, mounted over /home in a private mount namespace (unshare as an
# unprivileged user), so the pictures show realistic paths and nothing of
# the user's is read or written.
#
# Usage: scripts/screenshot.sh [build directory]   (default: build)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
program="$build/orlendax"
[ -x "$program" ] || { echo "no program at $program: build it first" >&2; exit 1; }
for tool in xvfb-run openbox trayer xdotool import unshare; do
    command -v "$tool" >/dev/null 2>&1 ||
        { echo "$tool is missing: scripts/setup.sh all installs it" >&2; exit 1; }
done

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build"
fi
if [ -z "${ORLENDAX_SHOT_NAMESPACE:-}" ]; then
    export ORLENDAX_SHOT_NAMESPACE=1
    exec unshare --map-root-user --mount "$0" "$build"
fi

mount -t tmpfs -o size=16m tmpfs /home
anna=/home/anna
mkdir -p "$anna"
export HOME="$anna" XDG_DATA_HOME="$anna/.local/share" XDG_CONFIG_HOME="$anna/.config" \
    XDG_RUNTIME_DIR="$anna/.run" GSETTINGS_BACKEND=memory
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
docs="$anna/Documents"
versions="$anna/Orlendax"
mkdir -p "$docs/Thesis" "$versions" "$XDG_DATA_HOME/Orlendax"

pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT

first_day=1770249600   # 5 February 2026, 00:00 UTC
# Seconds since 1970 of a save on the n-th working day or so after the first
# day, at an office hour (between 8:00 and 17:00).
saved_at() {
    echo $((first_day + ($1 + $1 / 2) * 86400 + 8 * 3600 + ($1 * 7919) % (9 * 3600)))
}

# folder below Documents, name, number of earlier versions
set -- "" "Quarterly report.odt" 4 "" "budget 2026.ods" 12 "Thesis" "thesis-draft.tex" 27 \
    "" "notes.md" 1 "Thesis" "logo.svg" 0
paths="" counts=""
while [ $# -gt 0 ]; do
    folder=$docs${1:+/$1} name=$2 count=$3
    shift 3
    stem=${name%.*} ext=.${name##*.}
    mkdir -p "$versions/$stem"
    # Versions saved every day or two since early February, each a little
    # larger than the one before, and the file itself changed since.
    n=1
    while [ $n -le "$((count + 1))" ]; do
        state="$versions/$stem/$stem (Version no.$n) $ext"
        [ $n -le "$count" ] || state="$folder/$name"
        head -c $((14000 + n * 1900 + (n * n * 37) % 700)) /dev/zero >"$state"
        touch -d "@$(saved_at $n)" "$state"
        n=$((n + 1))
    done
    paths="$paths${paths:+
}$folder/$name"
    counts="$counts${counts:+
}$count"
done
printf '"%s"' "$versions" >"$XDG_DATA_HOME/Orlendax/homefolder.db"
printf '%s' "$paths" >"$XDG_DATA_HOME/Orlendax/file_path.db"
printf '%s' "$counts" >"$XDG_DATA_HOME/Orlendax/total_versions.db"

openbox >/dev/null 2>&1 &
pids="$pids $!"
trayer --edge top --align right --widthtype request --height 32 \
    --SetDockType true --SetPartialStrut true >/dev/null 2>&1 &
pids="$pids $!"
panel=$(timeout 10 xdotool search --sync --name '^panel$' | head -n 1)
[ -n "$panel" ] || { echo "trayer did not open its panel" >&2; exit 1; }

(cd "$anna" && exec "$program") &
pids="$pids $!"
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Orlendax$' | head -n 1)
[ -n "$window" ] || { echo "the main window did not open" >&2; exit 1; }
xdotool windowmove "$window" 60 80
sleep 1
xdotool mousemove --window "$window" 100 85 click 1   # select the second row
xdotool mousemove 1000 900                             # and take the pointer away
sleep 0.5
mkdir -p "$here/docs"
# The frame openbox draws around the window: its parent up to the root.
frame=$(xwininfo -id "$window" -tree | sed -n 's/^  Parent window id: \(0x[0-9a-f]*\).*/\1/p')
import -window "${frame:-$window}" "$here/docs/screenshot.png"
echo "wrote $here/docs/screenshot.png"

# The tray menu: a right click on the icon in trayer's panel.
eval "$(xdotool getwindowgeometry --shell "$panel")"
panel_x=$X panel_y=$Y
xdotool mousemove --window "$panel" 16 16 click 3
sleep 1
import -window root -crop 260x150+$((panel_x - 200))+$panel_y "$here/docs/tray-menu.png"
xdotool key Escape
echo "wrote $here/docs/tray-menu.png"

# The versions of the selected file: a double click on its row.
sleep 0.5
xdotool mousemove --window "$window" 100 85 click --repeat 2 --delay 100 1
history=$(timeout 10 xdotool search --sync --onlyvisible --name '^Versions of budget 2026\.ods$' | head -n 1)
[ -n "$history" ] || { echo "the history window did not open" >&2; exit 1; }
xdotool windowmove "$history" 120 140
sleep 1
xdotool mousemove --window "$history" 100 130 click 1   # select a version
xdotool mousemove 1000 900
sleep 0.5
frame=$(xwininfo -id "$history" -tree | sed -n 's/^  Parent window id: \(0x[0-9a-f]*\).*/\1/p')
import -window "${frame:-$history}" "$here/docs/history-window.png"
echo "wrote $here/docs/history-window.png"

#!/bin/sh
# Makes docs/screenshot-windows.png: the Windows program under Wine on a
# virtual screen the size of a small desktop, its main window listing a few
# monitored files at the places a Windows user keeps them, and its tray menu
# open in the notification area. Everything lives in a Wine prefix made for
# the picture and removed after.
#
# Usage: scripts/windows-screenshot.sh [Windows build directory]   (default: build-windows)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build-windows}" && pwd)
program="$build/orlendax.exe"
[ -f "$program" ] || { echo "no program at $program: run scripts/windows.sh first" >&2; exit 1; }

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 900x620x24" "$0" "$build"
fi

work=$(mktemp -d /tmp/orlendax-screenshot-XXXXXX)
export ORLENDAX_WINEPREFIX="$work/prefix" WINEPREFIX="$work/prefix"
cleanup() {
    [ -n "${tray:-}" ] && kill "$tray" 2>/dev/null
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
"$here/scripts/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true
# No window manager: Wine draws the windows' frames itself, as Windows would.
"$here/scripts/wine-run.sh" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

# A notification area along the bottom right (the desktop's colour is
# painted in after).
trayer --edge bottom --align right --widthtype pixel --width 90 --heighttype pixel --height 30 \
    --transparent false --tint 0xd4d0c8 --SetDockType true >/dev/null 2>&1 &
tray=$!

user='C:\Users\Anna'
c="$WINEPREFIX/drive_c/Users/Anna"
data="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Orlendax"
mkdir -p "$c/Documents/Reports" "$c/Orlendax" "$data"

# name, folder below Documents, number of earlier versions
set -- "Quarterly report.docx" 'Reports' 4 "budget 2026.xlsx" 'Reports' 12 "thesis-draft.tex" '' 27 \
    "notes.md" '' 1 "logo.svg" '' 0
paths="" counts=""
while [ $# -gt 0 ]; do
    name=$1 folder=$2 count=$3
    shift 3
    dir="$c/Documents${folder:+/$folder}"
    printf 'content of %s\r\n' "$name" >"$dir/$name"
    stem=${name%.*} ext=.${name##*.}
    mkdir -p "$c/Orlendax/$stem"
    n=1
    while [ $n -le "$count" ]; do
        printf 'version %s\r\n' "$n" >"$c/Orlendax/$stem/$stem (Version no.$n) $ext"
        n=$((n + 1))
    done
    paths="$paths${paths:+|}$user\\Documents${folder:+\\$folder}\\$name"
    counts="$counts${counts:+|}$count"
done
printf '"%s\\Orlendax"' "$user" >"$data/homefolder.db"
printf '%s' "$paths" | sed "s/|/\r\n/g" >"$data/file_path.db"
printf '%s' "$counts" | sed "s/|/\r\n/g" >"$data/total_versions.db"

(cd "$here/resources" && exec "$here/scripts/wine-run.sh" "$program" >/dev/null 2>&1) &
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Orlendax$' | head -n 1)
[ -n "$window" ] || { echo "the main window did not open" >&2; exit 1; }
xdotool windowmove "$window" 30 24 2>/dev/null || true
sleep 3

# The tray icon's menu: a right click on the icon in the notification area.
panel=$(xdotool search --class trayer | tail -n 1)
eval "$(xdotool getwindowgeometry --shell "$panel")"
xdotool mousemove $((X + WIDTH - 16)) $((Y + HEIGHT / 2)) click 3
sleep 2
mkdir -p "$here/docs"
import -window root "$work/screen.png"
convert "$work/screen.png" -fill '#3a6ea5' -draw 'color 0,0 floodfill' -define png:color-type=2 \
    "$here/docs/screenshot-windows.png"
echo "wrote $here/docs/screenshot-windows.png"

#!/bin/sh
# Makes docs/screenshot-windows.png: the main window of the Windows program
# under Wine on a virtual screen, listing a few monitored files. Everything
# lives in a Wine prefix made for the picture and removed after.
#
# Usage: scripts/windows-screenshot.sh [Windows build directory]   (default: build-windows)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build-windows}" && pwd)
program="$build/orlendax.exe"
[ -f "$program" ] || { echo "no program at $program: run scripts/windows.sh first" >&2; exit 1; }

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build"
fi

work=$(mktemp -d /tmp/orlendax-screenshot-XXXXXX)
export ORLENDAX_WINEPREFIX="$work/prefix" WINEPREFIX="$work/prefix"
cleanup() {
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
"$here/scripts/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true

user='C:\users\'"$(id -un)"
c="$WINEPREFIX/drive_c/users/$(id -un)"
data="$c/AppData/Local/Orlendax"
mkdir -p "$c/Documents" "$c/Backups/Orlendax" "$data"

# name, number of earlier versions
set -- "Quarterly report.odt" 4 "budget 2026.ods" 12 "thesis-draft.tex" 27 "notes.md" 1 "logo.svg" 0
paths="" counts=""
while [ $# -gt 0 ]; do
    name=$1 count=$2
    shift 2
    printf 'content of %s\r\n' "$name" >"$c/Documents/$name"
    stem=${name%.*} ext=.${name##*.}
    mkdir -p "$c/Backups/Orlendax/$stem"
    n=1
    while [ $n -le "$count" ]; do
        printf 'version %s\r\n' "$n" >"$c/Backups/Orlendax/$stem/$stem (Version no.$n) $ext"
        n=$((n + 1))
    done
    paths="$paths${paths:+|}$user\\Documents\\$name"
    counts="$counts${counts:+|}$count"
done
printf '"%s\\Backups\\Orlendax"' "$user" >"$data/homefolder.db"
printf '%s' "$paths" | sed "s/|/\r\n/g" >"$data/file_path.db"
printf '%s' "$counts" | sed "s/|/\r\n/g" >"$data/total_versions.db"

(cd "$here/resources" && exec "$here/scripts/wine-run.sh" "$program" >/dev/null 2>&1) &
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Orlendax$' | head -n 1)
[ -n "$window" ] || { echo "the main window did not open" >&2; exit 1; }
sleep 2
mkdir -p "$here/docs"
import -window "$window" "$here/docs/screenshot-windows.png"
echo "wrote $here/docs/screenshot-windows.png"

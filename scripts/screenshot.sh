#!/bin/sh
# Makes docs/screenshot.png: the main window of the real program, listing a
# few monitored files, on a virtual screen. The data folder and the files
# are made up in a temporary folder; nothing of the user's is read or
# written.
#
# Usage: scripts/screenshot.sh [build directory]   (default: build)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
program="$build/orlendax"
[ -x "$program" ] || { echo "no program at $program: build it first" >&2; exit 1; }

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build"
fi

root=$(mktemp -d /tmp/home-XXXXXX)
app_pid=""
cleanup() {
    [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT
export HOME="$root" XDG_DATA_HOME="$root/.local/share" GSETTINGS_BACKEND=memory
docs="$root/Documents"
versions="$root/Backups/Orlendax"
mkdir -p "$docs" "$versions" "$XDG_DATA_HOME/Orlendax"

# name, number of earlier versions
set -- "Quarterly report.odt" 4 "budget 2026.ods" 12 "thesis-draft.tex" 27 "notes.md" 1 "logo.svg" 0
paths="" counts=""
while [ $# -gt 0 ]; do
    name=$1 count=$2
    shift 2
    printf 'content of %s\n' "$name" >"$docs/$name"
    stem=${name%.*} ext=.${name##*.}
    mkdir -p "$versions/$stem"
    n=1
    while [ $n -le "$count" ]; do
        printf 'version %s\n' "$n" >"$versions/$stem/$stem (Version no.$n) $ext"
        n=$((n + 1))
    done
    paths="$paths${paths:+
}$docs/$name"
    counts="$counts${counts:+
}$count"
done
printf '"%s"' "$versions" >"$XDG_DATA_HOME/Orlendax/homefolder.db"
printf '%s' "$paths" >"$XDG_DATA_HOME/Orlendax/file_path.db"
printf '%s' "$counts" >"$XDG_DATA_HOME/Orlendax/total_versions.db"

(cd "$here/resources" && exec "$program") &
app_pid=$!
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Orlendax$' | head -n 1)
[ -n "$window" ] || { echo "the main window did not open" >&2; exit 1; }
sleep 1
xdotool mousemove --window "$window" 100 85 click 1   # select the second row
xdotool mousemove 1000 900                             # and take the pointer away
sleep 0.5
mkdir -p "$here/docs"
import -window "$window" "$here/docs/screenshot.png"
echo "wrote $here/docs/screenshot.png"

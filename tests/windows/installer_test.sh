#!/bin/sh
# The installer under Wine, in a prefix of its own: a silent install puts the
# program, its icon and the uninstaller in Program Files\Orlendax and a
# Start-menu shortcut that starts in that folder; the program starts from
# there (its setup window opens); a silent uninstall removes the program's
# files and leaves the user's data folder and versions folder as they were.
#
# Usage: installer_test.sh installer.exe shortcut_details.exe wine-run.sh
set -eu
installer=$1
shortcut_details=$2
wine_run=$3

work=$(mktemp -d /tmp/orlendax-installer-XXXXXX)
export WINEPREFIX="$work/prefix" ORLENDAX_WINEPREFIX="$work/prefix"
wineserver=/usr/lib/wine/wineserver
cleanup() {
    $wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {
    if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
# The NSIS uninstaller copies itself away and returns at once.
wait_for_wine() {
    timeout 180 $wineserver -w
}

"$wine_run" "$installer" /S
wait_for_wine

c="$WINEPREFIX/drive_c"
program="$c/Program Files/Orlendax"
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Orlendax"
for f in orlendax.exe my.ico user-guide.txt uninstall.exe; do
    check "installed $f" "[ -f \"\$program/$f\" ]"
done
check "a Start-menu shortcut" "[ -f \"\$menu/Orlendax.lnk\" ]"
details=$("$wine_run" "$shortcut_details" 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Orlendax\Orlendax.lnk' | tr -d '\r')
echo "$details"
check "the shortcut starts orlendax.exe" \
    "[ \"\$(echo \"\$details\" | sed -n 1p)\" = 'C:\\Program Files\\Orlendax\\orlendax.exe' ]"
check "the shortcut's working directory is the install folder" \
    "[ \"\$(echo \"\$details\" | sed -n 2p)\" = 'C:\\Program Files\\Orlendax' ]"

# Started from the install folder with no store, the program opens its
# setup window.
if [ -n "${DISPLAY:-}" ] && command -v xdotool >/dev/null 2>&1; then
    (cd "$program" && "$wine_run" orlendax.exe >/dev/null 2>&1 &)
    seen=no
    for _ in $(seq 60); do
        if xdotool search --name '^Setup$' >/dev/null 2>&1; then seen=yes; break; fi
        sleep 0.5
    done
    check "the installed program starts and shows its setup window" "[ $seen = yes ]"
    $wineserver -k
    wait_for_wine
else
    echo "FAILED: starting the program needs a display and xdotool"
    failures=$((failures + 1))
fi

# The user's data folder and a versions folder chosen inside the install
# folder, the worst place for it.
data="$c/users/$(id -un)/AppData/Local/Orlendax"
versions="$program/My versions"
mkdir -p "$data" "$versions/plan"
printf '"C:\\Program Files\\Orlendax\\My versions"' > "$data/homefolder.db"
printf 'C:\\docs\\plan.txt' > "$data/file_path.db"
printf 'first' > "$versions/plan/plan (Version no.1) .txt"

"$wine_run" 'C:\Program Files\Orlendax\uninstall.exe' /S
wait_for_wine

for f in orlendax.exe my.ico user-guide.txt uninstall.exe; do
    check "uninstalled $f" "[ ! -e \"\$program/$f\" ]"
done
check "the shortcut is gone" "[ ! -e \"\$menu/Orlendax.lnk\" ]"
check "the data folder stays" "[ -f \"\$data/homefolder.db\" ] && [ -f \"\$data/file_path.db\" ]"
check "the versions folder stays" "[ \"\$(cat \"\$versions/plan/plan (Version no.1) .txt\")\" = first ]"

[ $failures -eq 0 ]

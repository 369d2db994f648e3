#!/bin/sh
# The installer under Wine, in a prefix of its own, through its silent
# switches (Wine cannot click its pages):
# - a per-user install: the program, its icon, the Windows guide and the
#   uninstaller in %LOCALAPPDATA%\Programs\Orlendax, a shortcut in the
#   user's Start menu that starts in that folder, the uninstall entry in the
#   user's hive with publisher, version, icon and size; the installer asks
#   for no administrator rights and carries a version block;
# - an upgrade and an uninstall while the program runs: each first ends it
#   as its Exit does, then replaces or removes the files;
# - a program that cannot be ended: the installer fails and changes nothing;
# - an upgrade of a copy installed in a folder of the user's choice goes
#   into that folder;
# - the uninstaller leaves the user's data folder and versions folder;
# - an administrator installs for all users, in Program Files.
#
# Usage: installer_test.sh installer.exe orlendax.exe shortcut_details.exe wine-run.sh
set -eu
installer=$1
program_built=$2
shortcut_details=$3
wine_run=$4
here=$(cd "$(dirname "$0")" && pwd)

. "$here/wine_prefix.sh"
private_wine_prefix installer
# The NSIS uninstaller copies itself away and returns at once.
wait_for_wine() {
    timeout 180 $wineserver -w
}
# Runs the installer with its arguments; sets `status` to its exit code.
install() {
    status=0
    "$wine_run" "$installer" "$@" >/dev/null 2>&1 || status=$?
    wait_for_wine
}
# A value of a registry key, as `reg query` prints it.
registry_value() {
    "$wine_run" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

"$wine_run" cmd /c exit >/dev/null 2>&1 || true
. "$here/running_program.sh"

user_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orlendax'
machine_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orlendax'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
local_app_data="$c/users/$(id -un)/AppData/Local"
program="$local_app_data/Programs/Orlendax"
program_windows="C:\\users\\$(id -un)\\AppData\\Local\\Programs\\Orlendax"
menu="$c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Orlendax"

echo "-- the installer itself"
check "it asks for no administrator rights" \
    "wrestool -x --raw -t 24 \"\$installer\" | grep -q 'level=\"asInvoker\"'"
check "it carries a version block" \
    "wrestool -x --raw -t 16 \"\$installer\" | tr -d '\\000' | grep -q 'ProductVersion1\\.3'"

echo "-- a per-user install"
install /S
check "the install succeeds" "[ $status -eq 0 ]"
for f in orlendax.exe my.ico user-guide.txt uninstall.exe; do
    check "installed $f in the user's programs folder" "[ -f \"\$program/$f\" ]"
done
check "nothing in Program Files" "[ ! -e \"\$c/Program Files/Orlendax\" ]"
check "a shortcut in the user's Start menu" "[ -f \"\$menu/Orlendax.lnk\" ]"
details=$("$wine_run" "$shortcut_details" "$program_windows\\..\\..\\..\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Orlendax\\Orlendax.lnk" | tr -d '\r')
check "the shortcut starts orlendax.exe in the install folder" \
    "[ \"\$details\" = \"\$(printf '%s\\n%s' \"\$program_windows\\\\orlendax.exe\" \"\$program_windows\")\" ]"
check "the uninstall entry is the user's" "[ \"\$(registry_value \"\$user_key\" DisplayName)\" = Orlendax ]"
check "... and not the machine's" "[ -z \"\$(registry_value \"\$machine_key\" DisplayName)\" ]"
check "... with the version" "[ \"\$(registry_value \"\$user_key\" DisplayVersion)\" = 1.3 ]"
check "... the publisher" "[ -n \"\$(registry_value \"\$user_key\" Publisher)\" ]"
check "... the program's icon" \
    "[ \"\$(registry_value \"\$user_key\" DisplayIcon)\" = \"\\\"\$program_windows\\\\orlendax.exe\\\",0\" ]"
size=$(registry_value "$user_key" EstimatedSize)
check "... and its size in KB ($size)" \
    "[ \$((size)) -ge \$(du -k \"\$program/orlendax.exe\" | cut -f1) ]"
check "the installed guide is the Windows one" \
    "sh \"\$here/../user_guide_test.sh\" \"\$program/user-guide.txt\" windows >\"\$work/guide.log\" || { cat \"\$work/guide.log\"; false; }"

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

echo "-- an upgrade while the program runs"
make_store
printf 'old guide' > "$program/user-guide.txt"
start_program "$program/orlendax.exe"
change_plan
install /S
check "the upgrade succeeds" "[ $status -eq 0 ]"
check_ended_as_exit "upgrade"
check "the upgrade replaced the files" \
    "cmp -s \"\$program/orlendax.exe\" \"\$program_built\" && [ \"\$(cat \"\$program/user-guide.txt\")\" != 'old guide' ]"

echo "-- an upgrade while the program shows Add File's chooser"
# The installer's request arrives while the system's dialog runs its own
# loop: the chooser is answered as Cancel, and the program ends as Exit.
make_store
start_program "$program/orlendax.exe"
change_plan
if open_dialog Insert '^Choose a file'; then
    install /S
    check "the upgrade with a chooser open succeeds" "[ $status -eq 0 ]"
    check_ended_as_exit "upgrade with a chooser open"
else
    check "the chooser opens" false
    $wineserver -k
    wait_for_wine
fi

echo "-- a program that cannot be ended"
# A program stopped in its tracks (hung, as far as Windows can tell) holds
# the program file and answers no request to end.
make_store
start_program "$program/orlendax.exe"
hung=$(pgrep -f 'Orlendax.orlendax\.exe' || true)
check "the running program is found to stop it" "[ -n \"\$hung\" ]"
kill -STOP $hung 2>/dev/null || true
printf 'old guide' > "$program/user-guide.txt"
status=0
timeout 120 "$wine_run" "$installer" /S >/dev/null 2>&1 || status=$?
check "the install fails (exit code $status)" "[ $status -ne 0 ] && [ $status -ne 124 ]"
check "... and changes nothing" "[ \"\$(cat \"\$program/user-guide.txt\")\" = 'old guide' ]"
kill -CONT $hung 2>/dev/null || true
$wineserver -k
wait_for_wine

echo "-- an uninstall while the program runs"
# The user's data folder and a versions folder chosen inside the install
# folder, the worst place for it.
make_store
printf '"%s\\My versions"' "$program_windows" > "$data/homefolder.db"
plan_versions="$program/My versions/plan"
plan_copy="$plan_versions/plan.~"
"$wine_run" reg add "$run_key" /v Orlendax /d "\"$program_windows\\orlendax.exe\" --hidden" /f >/dev/null 2>&1
start_program "$program/orlendax.exe"
change_plan
"$wine_run" "$program/uninstall.exe" /S >/dev/null 2>&1
wait_for_wine
check_ended_as_exit "uninstall"
for f in orlendax.exe my.ico user-guide.txt uninstall.exe; do
    check "uninstalled $f" "[ ! -e \"\$program/$f\" ]"
done
check "the shortcut is gone" "[ ! -e \"\$menu/Orlendax.lnk\" ]"
check "the uninstall entry is gone" "[ -z \"\$(registry_value \"\$user_key\" DisplayName)\" ]"
check "the start at log-in is gone" "[ -z \"\$(registry_value \"\$run_key\" Orlendax)\" ]"
check "the data folder stays" "[ -f \"\$data/homefolder.db\" ] && [ -f \"\$data/file_path.db\" ]"
check "the versions folder stays" "[ \"\$(cat \"\$plan_versions/plan (Version no.1) .txt\")\" = first ]"

echo "-- an upgrade of a copy in a folder of the user's choice"
install /S '/D=C:\Tools\Orlendax'
check "installed in C:\\Tools\\Orlendax" "[ -f \"\$c/Tools/Orlendax/orlendax.exe\" ]"
printf 'old guide' > "$c/Tools/Orlendax/user-guide.txt"
rm -rf "$program"
install /S
check "the upgrade goes into C:\\Tools\\Orlendax" \
    "[ \"\$(cat \"\$c/Tools/Orlendax/user-guide.txt\")\" != 'old guide' ] && [ ! -e \"\$program\" ]"
check "... and its uninstall entry names it" \
    "[ \"\$(registry_value \"\$user_key\" InstallLocation)\" = 'C:\\Tools\\Orlendax' ]"

echo "-- all users, for an administrator (as Wine's user always is)"
"$wine_run" 'C:\Tools\Orlendax\uninstall.exe' /S >/dev/null 2>&1
wait_for_wine
install /S /AllUsers
check "installed for all users in Program Files" "[ -f \"\$c/Program Files/Orlendax/orlendax.exe\" ]"
check "... with the machine's uninstall entry" \
    "[ \"\$(registry_value \"\$machine_key\" InstallLocation)\" = 'C:\Program Files\Orlendax' ]"
check "... and a shortcut in all users' Start menu" \
    "[ -f \"\$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Orlendax/Orlendax.lnk\" ]"
install /S
check "an upgrade goes there too" "[ ! -e \"\$program\" ] && [ -z \"\$(registry_value \"\$user_key\" DisplayName)\" ]"
"$wine_run" 'C:\Program Files\Orlendax\uninstall.exe' /AllUsers /S >/dev/null 2>&1
wait_for_wine
check "the uninstaller removes it and its entry" \
    "[ ! -e \"\$c/Program Files/Orlendax/orlendax.exe\" ] && [ -z \"\$(registry_value \"\$machine_key\" DisplayName)\" ]"

[ $failures -eq 0 ]

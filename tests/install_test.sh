#!/bin/sh
# Installs the built program into two prefixes in the home folder, then
# removes each with scripts/uninstall.sh: every file the installation put is
# gone, from both, and nothing else was touched. The start-at-login entry
# goes into the user's autostart folder for an installation in the home
# folder, and stays while it starts the program of the installation made
# last. Any other installation puts it in the system's autostart folder,
# seen here in a package's staging folder (DESTDIR).
#
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
work=$(mktemp -d)
log="$build/installed-prefixes.txt"
saved="$work/prefixes-before"
# The build tree's own list of prefixes is the user's: put back as it was.
if [ -f "$log" ]; then cp "$log" "$saved"; fi
restore() {
    if [ -f "$saved" ]; then cp "$saved" "$log"; else rm -f "$log"; fi
    rm -rf "$work"
}
trap restore EXIT

fail() { echo "FAIL: $*"; exit 1; }
exec_line() { sed -n 's/^Exec=//p' "$1"; }

# The test's own home folder: the user's autostart folder is inside it.
export HOME="$work"
unset XDG_CONFIG_HOME DESTDIR
user_entry="$work/.config/autostart/orlendax.desktop"
stage="$work/stage"
system_entry="$stage/etc/xdg/autostart/orlendax.desktop"

for prefix in "$work/one" "$work/two"; do
    mkdir -p "$prefix/bin"
    echo "not ours" > "$prefix/bin/other-program"
    cmake --install "$build" --prefix "$prefix" >/dev/null
done
mkdir -p "$stage/usr/bin"
echo "not ours" > "$stage/usr/bin/other-program"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
for prefix in "$work/one" "$work/two" "$stage/usr"; do
    grep -qx "$prefix" "$log" || fail "$prefix not noted in $log"
    [ -x "$prefix/bin/orlendax" ] || fail "nothing installed in $prefix"
done

[ "$(exec_line "$user_entry")" = "\"$work/two/bin/orlendax\" --hidden" ] ||
    fail "the user's start-at-login entry runs '$(exec_line "$user_entry" 2>&1)'"
[ "$(exec_line "$system_entry")" = '"/usr/bin/orlendax" --hidden' ] ||
    fail "the system's start-at-login entry runs '$(exec_line "$system_entry" 2>&1)'"
[ "$(exec_line "$work/one/share/applications/orlendax.desktop")" = "\"$work/one/bin/orlendax\"" ] ||
    fail "the menu entry runs '$(exec_line "$work/one/share/applications/orlendax.desktop")'"

sh "$source/scripts/uninstall.sh" "$work/one"
[ -f "$user_entry" ] || fail "removing the first installation removed the later one's start-at-login entry"
sh "$source/scripts/uninstall.sh" "$work/two"
[ ! -e "$user_entry" ] || fail "the user's start-at-login entry stayed"

for prefix in "$work/one" "$work/two"; do
    left=$(find "$prefix" -type f ! -path "$prefix/bin/other-program")
    if [ -n "$left" ]; then
        echo "FAIL: left behind in $prefix:"
        echo "$left"
        exit 1
    fi
    [ "$(cat "$prefix/bin/other-program")" = "not ours" ] || { echo "FAIL: another program touched"; exit 1; }
    [ ! -e "$prefix/share/orlendax" ] || { echo "FAIL: share/orlendax left in $prefix"; exit 1; }
done

# A step that fails halfway leaves a list of what the steps before it put
# in place: here the guide's folder cannot be made, a file of another
# program being in its place, and the guide is installed last but one.
broken="$work/broken"
mkdir -p "$broken/share/doc"
echo "not ours" > "$broken/share/doc/orlendax"
if cmake --install "$build" --prefix "$broken" >/dev/null 2>&1; then
    fail "installing over a file where the guide's folder goes succeeded"
fi
listed="$broken/share/orlendax/installed-files.txt"
[ -f "$listed" ] || fail "a failed installation wrote no list"
for file in bin/orlendax share/applications/orlendax.desktop share/icons/hicolor/256x256/apps/orlendax.png; do
    grep -qxF "$broken/$file" "$listed" || fail "the failed installation's list lacks $file"
done
sh "$source/scripts/uninstall.sh" "$broken"
left=$(find "$broken" -type f ! -path "$broken/share/doc/orlendax")
[ -z "$left" ] || fail "left behind after a failed installation: $left"
[ "$(cat "$broken/share/doc/orlendax")" = "not ours" ] || fail "another program's file touched"
[ ! -e "$user_entry" ] || fail "the failed installation's start-at-login entry stayed"
echo "installed into two prefixes and removed from both, start-at-login entry too; a failed installation removed as well"

#!/bin/sh
# Installs the built program into two prefixes, then removes each with
# scripts/uninstall.sh: every file the installation put is gone, from both,
# and nothing else was touched.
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

for prefix in "$work/one" "$work/two"; do
    mkdir -p "$prefix/bin"
    echo "not ours" > "$prefix/bin/other-program"
    cmake --install "$build" --prefix "$prefix" >/dev/null
done
for prefix in "$work/one" "$work/two"; do
    grep -qx "$prefix" "$log" || { echo "FAIL: $prefix not noted in $log"; exit 1; }
    [ -x "$prefix/bin/orlendax" ] || { echo "FAIL: nothing installed in $prefix"; exit 1; }
done

sh "$source/scripts/uninstall.sh" "$work/one" "$work/two"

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
echo "installed into two prefixes and removed from both"

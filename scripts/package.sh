#!/bin/sh
# Makes the Debian package orlendax_<version>-1_amd64.deb in the top folder
# of this clone, from the program built in ./build (installing what is
# missing and building first, as run.sh does; a build that test.sh made is
# used as it is), and checks it with lintian, which must find no error.
#
#     ./scripts/package.sh
#     sudo apt install ./orlendax_1.3-1_amd64.deb
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" package
build="$here/build"
out="$build/deb"
rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log" >&2; echo "cpack could not make the package" >&2; exit 1; }
for deb in "$out"/*.deb; do
    # Warnings are shown; an error fails. (Root is told that lintian need
    # not run as root: here it has no choice.)
    status=0
    report=$(lintian --fail-on error "$deb" 2>&1) || status=$?
    printf '%s\n' "$report" | grep -v '^running with root privileges' || true
    [ "$status" -eq 0 ] || { echo "lintian finds errors in $deb" >&2; exit 1; }
    cp "$deb" "$here/"
    echo "Made $here/$(basename "$deb")"
done

#!/bin/sh
# The Windows program in one command: installs what is missing, builds the
# Windows libraries once into a cache outside the clone (reused after), cross-
# builds Orlendax with MinGW-w64, runs the Windows tests under Wine on a
# virtual screen, and makes the installer (build-windows/orlendax-*-win64.exe).
#
# Usage: scripts/windows.sh
# ORLENDAX_WINDOWS_BUILD names another build folder.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORLENDAX_WINDOWS_BUILD:-$here/build-windows}

if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
else
    sudo="missing"
fi
as_root() {
    if [ "$sudo" = missing ]; then
        echo "Run as root or install sudo: $*" >&2
        exit 1
    fi
    $sudo "$@"
}

packages="cmake make ccache dpkg-dev xz-utils g++-mingw-w64-x86-64-posix mingw-w64-tools
wine64 nsis icoutils xvfb xauth xdotool x11-utils imagemagick"
missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
updated=no
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -qq
    updated=yes
    # shellcheck disable=SC2086
    as_root apt-get install -y -qq --no-install-recommends $missing
fi

# The library sources come from Debian's source packages, which need deb-src
# lines; only a first build (no cache yet) fetches them.
libs_ready=$("$here/scripts/windows-libs.sh" --cached || true)
if [ -z "$libs_ready" ] && ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "Enabling Debian's source packages (deb-src) in apt's sources"
    as_root sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
    updated=no
fi
if [ -z "$libs_ready" ] && [ "$updated" = no ]; then
    as_root apt-get update -qq
fi
libs=$("$here/scripts/windows-libs.sh" | tail -n 1)

launcher=""
if command -v ccache >/dev/null 2>&1; then
    launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi
cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
    -DORLENDAX_WINDOWS_LIBS="$libs" -DCMAKE_BUILD_TYPE=Release $launcher >/dev/null
cmake --build "$build" -j"$(nproc)"

# Every test program runs under Wine (the toolchain's emulator), in a prefix
# made for this run.
ORLENDAX_WINEPREFIX=$(mktemp -d /tmp/orlendax-wine-XXXXXX)
export ORLENDAX_WINEPREFIX GSETTINGS_BACKEND=memory
trap 'WINEPREFIX=$ORLENDAX_WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$ORLENDAX_WINEPREFIX"' EXIT
"$here/scripts/wine-run.sh" cmd /c exit 2>/dev/null || true
cd "$build"
# Wine's server can drop a program that starts just as the last one ends
# ("wine client error: recvmsg: Connection reset by peer"): a test that fails
# so is run once more. A test that fails twice fails.
WINEPREFIX=$ORLENDAX_WINEPREFIX xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --output-on-failure -j2 --repeat until-pass:2
echo "The installer: $(ls "$build"/orlendax-*-win64.exe)"

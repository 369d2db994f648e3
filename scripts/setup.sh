#!/bin/sh
# Installs the Debian packages Orlendax needs and configures + builds the
# project in ./build. Only missing packages are installed, so a second run
# costs a few seconds.
#
# Usage: scripts/setup.sh program   what the program needs, and the program
#        scripts/setup.sh package   that, and the tools of scripts/package.sh
#        scripts/setup.sh [all]     all that, the tests and the benchmark too
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-all}

# To build and run the program (GLib's headers for the tray entry that
# speaks to the desktop's panel over D-Bus; GTK's and Xlib's for the
# windows' default icon and for ending when the display goes away; dtl,
# header-only, for the compare window's line and word differences).
program_packages="build-essential cmake pkg-config git
libwxgtk3.2-dev libboost-filesystem1.81-dev libglib2.0-dev libgtk-3-dev libx11-dev libdtl-dev"
# To build and run the tests, the benchmark, the fuzz targets and the
# screenshots (a virtual screen, a notification area, a window manager, a
# private session bus for the panel's tray entry, a headless Wayland
# compositor, the locales of the tests of dates and numbers), the FUSE mounts
# of the reliability tests (libfuse3, an exFAT driver), and the Btrfs and XFS
# images the clone tests loop-mount.
test_packages="libgtest-dev libgmock-dev libbenchmark-dev
xvfb xauth xdotool x11-utils trayer openbox imagemagick dbus-daemon locales
clang-14 libclang-rt-14-dev strace e2fsprogs util-linux weston
fuse3 libfuse3-dev exfat-fuse exfatprogs
btrfs-progs xfsprogs"
# To make the Debian package and check it (cpack's DEB generator asks
# dpkg-shlibdeps, from dpkg-dev, for the libraries' packages, and file for
# which files are programs); its test too.
package_packages="dpkg-dev file lintian"

case $what in
    program) packages=$program_packages tests=OFF ;;
    package) packages="$program_packages $package_packages" tests=OFF ;;
    all) packages="$program_packages $test_packages $package_packages" tests=ON ;;
    *) echo "usage: $0 [program|package|all]" >&2; exit 2 ;;
esac

# One question to dpkg for all of them: a package it does not know at all
# is missing too.
# shellcheck disable=SC2086
installed=$(dpkg-query -W -f='${Package} ${Status}\n' $packages 2>/dev/null | awk '/ install ok installed$/ {print $1}')
missing=""
for p in $packages; do
    if ! echo "$installed" | grep -qx "$p"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    echo "Installing:$missing"
    if [ "$(id -u)" -eq 0 ]; then
        sudo=""
    elif command -v sudo >/dev/null 2>&1; then
        sudo="sudo"
    else
        echo "These packages are missing:$missing" >&2
        echo "Installing them needs root, and sudo is not installed. As root, run:" >&2
        echo "    apt-get install$missing" >&2
        echo "(or install sudo and add yourself to the sudo group), then run this again." >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    # shellcheck disable=SC2086
    $sudo apt-get install -y -qq --no-install-recommends $missing
fi

# Configured once, and again only to switch the tests on (a build of the
# program alone leaves them as they are): a build configures itself again
# when a CMakeLists.txt changes.
cache="$here/build/CMakeCache.txt"
if [ ! -f "$cache" ] || { [ "$tests" = ON ] && ! grep -qx "ORLENDAX_TESTS:BOOL=ON" "$cache"; }; then
    cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLENDAX_TESTS=$tests >/dev/null
fi
if [ "$what" != all ]; then
    cmake --build "$here/build" -j"$(nproc)" --target orlendax
else
    cmake --build "$here/build" -j"$(nproc)"
fi

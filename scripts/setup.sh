#!/bin/sh
# Installs the Debian packages Orlendax needs to build, run and test, and
# configures + builds the project in ./build.  Only missing packages are
# installed, so a second run costs a few seconds.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)

packages="build-essential cmake pkg-config git
libwxgtk3.2-dev libboost-filesystem1.81-dev
libgtest-dev libgmock-dev libbenchmark-dev
xvfb xauth xdotool x11-utils trayer imagemagick
clang-14 libclang-rt-14-dev strace e2fsprogs util-linux"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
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
        echo "Install them as root (apt-get install$missing), or install sudo, then run this again." >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    # shellcheck disable=SC2086
    $sudo apt-get install -y -qq --no-install-recommends $missing
fi

cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j"$(nproc)"

#!/bin/sh
# Builds the static Windows libraries Orlendax links (wxWidgets for MSW,
# Boost.Filesystem, GoogleTest; dtl's headers) with the MinGW-w64 cross compiler, from
# Debian's source packages, into a cache outside the clone. A finished cache
# is reused: the second run returns at once.
#
# Usage: scripts/windows-libs.sh            prints the cache folder on its last line
#        scripts/windows-libs.sh --cached   prints it only when it is built (else fails)
# Needs: g++-mingw-w64-x86-64-posix, dpkg-dev, xz-utils and deb-src lines in
# apt's sources (scripts/windows.sh sees to all of these).
set -eu

wx_version=3.2.2
boost_version=1.81.0
gtest_version=1.12.1
# Raised whenever the libraries are built another way, so that a cache
# made the old way is built again.
recipe=3
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/orlendax-windows
cache="$cache_root/wx-$wx_version-boost-$boost_version-gtest-$gtest_version-r$recipe"
host=x86_64-w64-mingw32
cxx=$host-g++-posix
cc=$host-gcc-posix
jobs=$(nproc)

if [ -f "$cache/done" ]; then
    echo "$cache"
    exit 0
fi
if [ "${1:-}" = --cached ]; then
    exit 1
fi

mkdir -p "$cache_root"
work=$(mktemp -d "$cache_root/build-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "Fetching the library sources from Debian (download only)..." >&2
apt-get source --download-only wxwidgets3.2 boost1.81 googletest dtl >/dev/null

rm -rf "$cache"
mkdir -p "$cache/include" "$cache/lib"

# Runs the command lines of standard input, up to $jobs at once; fails when
# any of them fails. The lines name files relative to the work folder and
# the cache as "$cache".
export cache
run_in_parallel() {
    xargs -d '\n' -P "$jobs" -I{} sh -ec {}
}

echo "Taking dtl's headers..." >&2
tar xzf dtl_*.orig.tar.gz
cp -r "$(ls -d dtl-*/ | head -n 1)dtl" "$cache/include/"

echo "Building GoogleTest $gtest_version..." >&2
tar xzf googletest_${gtest_version}.orig.tar.gz
gt=$(ls -d googletest-*/ | head -n 1)
for part in googletest googlemock; do
    cp -r "$gt$part/include/." "$cache/include/"
done
gtest_flags="-O2 -std=c++17 -I${gt}googletest/include -I${gt}googletest -I${gt}googlemock/include -I${gt}googlemock"
for source in googletest/src/gtest-all googletest/src/gtest_main googlemock/src/gmock-all googlemock/src/gmock_main; do
    echo "$cxx $gtest_flags -c $gt$source.cc -o $(basename $source).o"
done | run_in_parallel
$host-ar rcs "$cache/lib/libgtest.a" gtest-all.o
$host-ar rcs "$cache/lib/libgtest_main.a" gtest_main.o
$host-ar rcs "$cache/lib/libgmock.a" gmock-all.o
$host-ar rcs "$cache/lib/libgmock_main.a" gmock_main.o

echo "Building Boost.Filesystem $boost_version..." >&2
# The source package keeps each library's headers in libs/<name>/include.
tar xJf boost1.81_${boost_version}.orig.tar.xz --wildcards '*/include/boost/*' '*/libs/filesystem/src/*'
bs=boost/
for headers in "${bs}"libs/*/include "${bs}"libs/*/*/include; do
    if [ -d "$headers" ]; then cp -r "$headers/." "$cache/include/"; fi
done
mkdir -p boost-obj
boost_flags='-O2 -std=c++17 -I"$cache/include" -DBOOST_FILESYSTEM_STATIC_LINK=1 -DBOOST_FILESYSTEM_SOURCE
    -DBOOST_FILESYSTEM_NO_CXX20_ATOMIC_REF -DWINVER=0x0601 -D_WIN32_WINNT=0x0601'
for source in "${bs}"libs/filesystem/src/*.cpp; do
    echo "$cxx" $boost_flags -c "$source" -o "boost-obj/$(basename "$source" .cpp).o"
done | run_in_parallel
$host-ar rcs "$cache/lib/libboost_filesystem.a" boost-obj/*.o

echo "Building wxWidgets $wx_version for MSW (static; this is the long part)..." >&2
tar xJf wxwidgets3.2_${wx_version}+dfsg.orig.tar.xz
wxs=$(ls -d wxWidgets-*/ 2>/dev/null | head -n 1)
[ -n "$wxs" ] || wxs=$(ls -d wxwidgets*/ | head -n 1)
mkdir -p "${wxs}build-msw"
(
    cd "${wxs}build-msw"
    # Little beyond what Orlendax links, the base and core libraries and
    # the styled text control of the compare window: no sockets, debug
    # report, image formats beyond the toolkit's own (BMP, GIF, ICO; the
    # Debian sources hold no copy of libpng, libjpeg or zlib) or other
    # larger controls (the small net and adv libraries are made
    # regardless). Precompiled headers halve the time.
    ../configure --host=$host --build=x86_64-linux-gnu --prefix="$cache/wx" \
        CC=$cc CXX=$cxx \
        --disable-shared --with-msw --enable-pch \
        --without-libpng --without-libjpeg --without-libtiff --without-zlib \
        --without-expat --without-regex --disable-svg \
        --disable-sockets --disable-debugreport \
        --disable-xrc --disable-html --disable-webview \
        --disable-richtext --disable-propgrid --disable-ribbon --disable-aui \
        --disable-mediactrl --without-opengl >configure.log 2>&1 \
        || { tail -n 40 configure.log >&2; exit 1; }
    nice -n 10 make -j"$jobs" >make.log 2>&1 || { tail -n 60 make.log >&2; exit 1; }
    make install >install.log 2>&1 || { tail -n 40 install.log >&2; exit 1; }
)

touch "$cache/done"
echo "$cache"

#!/bin/sh
# Makes the Debian package from the build as scripts/package.sh does, has
# lintian check it (no error allowed), installs it into a throw-away root
# with dpkg, starts the program installed there on the current X display
# and ends it with SIGTERM, then removes the package and purges it: removal
# leaves only the start-at-login entry (a configuration file, which dpkg
# keeps until the purge, and which then starts nothing, its program gone),
# the purge nothing at all.
#
# Usage: package_test.sh BUILD_DIR SOURCE_DIR   (exit 77: skipped)
set -u
build=$1
source=$2
. "$source/tests/support/desktop_driving.sh"
need_display_and cpack dpkg-deb dpkg-shlibdeps lintian

work=$(mktemp -d)
app_pid=""
cleanup() {
    [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

step "cpack makes the package"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack did not make the package"; }
deb=$(ls "$work"/out/orlendax_*_amd64.deb 2>/dev/null)
[ "$(basename "$deb")" = "orlendax_$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")-1_amd64.deb" ] ||
    fail "the package is named '$deb'"

step "lintian finds no error"
status=0
report=$(lintian --fail-on error "$deb" 2>&1) || status=$?
printf '%s\n' "$report" | grep -v '^running with root privileges'
[ "$status" -eq 0 ] || fail "lintian finds errors"
dpkg-deb -f "$deb" Depends | grep -q 'libwxgtk3.2' ||
    fail "dpkg-shlibdeps gave no dependency on the toolkit: '$(dpkg-deb -f "$deb" Depends)'"

step "it holds exactly the program's files"
cat >"$work/expected" <<LIST
./etc/xdg/autostart/orlendax.desktop
./usr/bin/orlendax
./usr/share/applications/orlendax.desktop
./usr/share/doc/orlendax/changelog.Debian.gz
./usr/share/doc/orlendax/copyright
./usr/share/doc/orlendax/user-guide.txt
./usr/share/icons/hicolor/128x128/apps/orlendax.png
./usr/share/icons/hicolor/16x16/apps/orlendax.png
./usr/share/icons/hicolor/256x256/apps/orlendax.png
./usr/share/icons/hicolor/32x32/apps/orlendax.png
./usr/share/icons/hicolor/48x48/apps/orlendax.png
./usr/share/icons/hicolor/64x64/apps/orlendax.png
./usr/share/lintian/overrides/orlendax
./usr/share/man/man1/orlendax.1.gz
./usr/share/orlendax/my.ico
LIST
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort >"$work/held"
diff -u "$work/expected" "$work/held" || fail "the package's files differ from the list above"
! grep -q _CPack_Packages "$build/installed-prefixes.txt" 2>/dev/null ||
    fail "making the package noted its staging folder in the build's installed-prefixes.txt"

step "dpkg installs it into a throw-away root"
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
in_root() { dpkg --root="$root" --force-not-root --force-depends --log=/dev/null "$@" >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log"; fail "dpkg $*"; }; }
in_root -i "$deb"
exec_line() { sed -n 's/^Exec=//p' "$1"; }
[ "$(exec_line "$root/usr/share/applications/orlendax.desktop")" = '"/usr/bin/orlendax"' ] ||
    fail "the menu entry runs '$(exec_line "$root/usr/share/applications/orlendax.desktop")'"
[ "$(exec_line "$root/etc/xdg/autostart/orlendax.desktop")" = '"/usr/bin/orlendax" --hidden' ] ||
    fail "the start-at-login entry runs '$(exec_line "$root/etc/xdg/autostart/orlendax.desktop")'"
grep -qx 'TryExec=/usr/bin/orlendax' "$root/etc/xdg/autostart/orlendax.desktop" ||
    fail "the start-at-login entry does not ask whether its program is still there"
gzip -dc "$root/usr/share/doc/orlendax/changelog.Debian.gz" | head -n 1 |
    grep -q "^orlendax ($(dpkg-deb -f "$deb" Version)) " || fail "the changelog's first entry is not this version"

step "the program installed there starts, and SIGTERM ends it"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" GSETTINGS_BACKEND=memory
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
"$root/usr/bin/orlendax" >"$work/program.log" 2>&1 &
app_pid=$!
[ -n "$(wait_window '^Setup$')" ] || { cat "$work/program.log"; fail "the installed program showed no setup window"; }
kill -TERM "$app_pid"
wait_for '! kill -0 $app_pid 2>/dev/null' || fail "SIGTERM did not end the program"
wait "$app_pid"
status=$?
app_pid=""
[ "$status" -eq 0 ] || { cat "$work/program.log"; fail "after SIGTERM the program ended with status $status"; }

# What lies in the root besides dpkg's own records.
left() { find "$root" ! -type d ! -path "$root/var/lib/dpkg/*" | sed "s|^$root||" | sort; }
step "removing it leaves only the start-at-login entry, purging nothing"
in_root -r orlendax
[ "$(left)" = /etc/xdg/autostart/orlendax.desktop ] || { echo "left:"; left; fail "dpkg -r left more than the configuration file"; }
in_root -P orlendax
[ -z "$(left)" ] || { echo "left:"; left; fail "dpkg -P left files behind"; }
folders=$(find "$root" -mindepth 1 -type d ! -path "$root/var" ! -path "$root/var/*")
[ -z "$folders" ] || fail "dpkg -P left folders: $folders"
echo "package made, lintian-clean, installed, started, removed and purged"

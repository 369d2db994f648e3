#!/bin/sh
# The README's order for a new user: the program built as scripts/run.sh
# builds it (configured without the tests, the orlendax target alone), then
# installed at once into a prefix in the home folder, then removed with the
# uninstall target. The installation must be whole (the user guide too) and
# list what it put in place, and removing it must leave nothing behind.
#
# Usage: program_build_install_test.sh SOURCE_DIR
set -eu
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

build="$work/build"
export HOME="$work/home"
unset XDG_CONFIG_HOME DESTDIR
prefix="$HOME/.local"
mkdir -p "$HOME"

# The commands of scripts/setup.sh program (its build folder is the
# clone's own, which the tests leave alone).
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLENDAX_TESTS=OFF >/dev/null
cmake --build "$build" -j"${ORLENDAX_TEST_JOBS:-2}" --target orlendax >/dev/null

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "installing right after the program's build failed"; }
listed="$prefix/share/orlendax/installed-files.txt"
[ -f "$listed" ] || fail "the installation wrote no $listed"
for file in "$prefix/bin/orlendax" "$prefix/share/doc/orlendax/user-guide.txt" \
            "$prefix/share/applications/orlendax.desktop" "$HOME/.config/autostart/orlendax.desktop"; do
    [ -f "$file" ] || fail "$file was not installed"
    grep -qxF "$file" "$listed" || fail "$file is not in the installation's list"
done

cmake --build "$build" --target uninstall >"$work/uninstall.log" 2>&1 ||
    { cat "$work/uninstall.log"; fail "the uninstall target failed"; }
grep -q "Removed Orlendax from $prefix" "$work/uninstall.log" ||
    { cat "$work/uninstall.log"; fail "the uninstall target did not remove the installation"; }
left=$(find "$HOME" ! -type d)
[ -z "$left" ] || fail "left behind: $left"
echo "built as run.sh builds, installed into $prefix, removed: nothing left"

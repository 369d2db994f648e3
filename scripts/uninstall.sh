#!/bin/sh
# Removes an installation of Orlendax: exactly the files that
# `cmake --install` put there, as the installation lists them in
# share/orlendax/installed-files.txt, and the folders of its own that this
# leaves empty; and its start-at-login entry, while that entry still starts
# this installation's program. Never touches your data folder or your
# versions.
#
# Usage: scripts/uninstall.sh PREFIX...        those installations
#        scripts/uninstall.sh [--build DIR]    every prefix the build tree DIR
#                                              (default: build) installed to
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)

# The command line a desktop entry starts.
exec_line() {
    sed -n 's/^Exec=//p' "$1" 2>/dev/null | head -n 1
}

remove_installation() {
    prefix=$1
    listed="$prefix/share/orlendax/installed-files.txt"
    if [ ! -f "$listed" ]; then
        echo "No Orlendax installation in $prefix (no $listed)"
        return 0
    fi
    # The start-at-login entry starts the program as the menu entry does,
    # hidden: read before the menu entry goes.
    at_login="$(exec_line "$prefix/share/applications/orlendax.desktop") --hidden"
    while IFS= read -r file; do
        [ -n "$file" ] || continue
        # Only what lies below the prefix: a list edited by hand cannot
        # send this anywhere else. The start-at-login entry lies in an
        # autostart folder; an installation made since, elsewhere, may have
        # put its own entry there, which stays.
        case "$file" in
            "$prefix"/*) ;;
            */autostart/orlendax.desktop)
                if [ "$(exec_line "$file")" != "$at_login" ]; then
                    echo "Left alone (not this installation's): $file" >&2
                    continue
                fi
                ;;
            *) echo "Left alone (outside $prefix): $file" >&2; continue ;;
        esac
        if [ -e "$file" ] || [ -L "$file" ]; then
            rm -f -- "$file"
            # Folders of Orlendax's own that are now empty go too.
            folder=$(dirname -- "$file")
            case "$folder" in
                */orlendax) rmdir -- "$folder" 2>/dev/null || true ;;
            esac
        fi
    done < "$listed"
    echo "Removed Orlendax from $prefix"
}

if [ $# -gt 0 ] && [ "$1" != --build ]; then
    for prefix in "$@"; do
        remove_installation "$prefix"
    done
    exit 0
fi

build=${2:-$here/build}
prefixes="$build/installed-prefixes.txt"
if [ ! -f "$prefixes" ]; then
    echo "Nothing was installed from $build"
    exit 0
fi
sort -u "$prefixes" | while IFS= read -r prefix; do
    [ -n "$prefix" ] && remove_installation "$prefix"
done
rm -f -- "$prefixes"

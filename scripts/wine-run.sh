#!/bin/sh
# Runs a Windows program under Wine in a prefix of its own under /tmp (made
# on first use), quietly, without touching the real $HOME's menus.
#
# Usage: scripts/wine-run.sh program.exe [arguments...]
# ORLENDAX_WINEPREFIX names another prefix.
set -eu
export WINEPREFIX="${ORLENDAX_WINEPREFIX:-/tmp/orlendax-wine-$(id -u)}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;winedbg.exe=d"
wine=/usr/lib/wine/wine64
if [ ! -d "$WINEPREFIX/drive_c" ]; then
    # Made once; its first start prints a harmless line about syswow64.
    "$wine" wineboot -i >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w
fi
exec "$wine" "$@"

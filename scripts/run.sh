#!/bin/sh
# Installs what the program needs (only what is missing), builds it, and
# starts Orlendax. Tests are left out: scripts/test.sh builds and runs them.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" program
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<MSG
Orlendax is a desktop program: it needs a desktop session, and none was
found (DISPLAY is not set). Start this command from a terminal inside your
desktop, or try it headless on a virtual screen (xvfb-run comes with
scripts/setup.sh all):

    xvfb-run -a $here/build/orlendax
MSG
    exit 1
fi
exec "$here/build/orlendax"

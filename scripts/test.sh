#!/bin/sh
# Installs what is missing, builds, and runs every test (the window tests
# under a virtual X server).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" all
export GSETTINGS_BACKEND=memory
cd "$here/build"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j2

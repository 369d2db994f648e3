#!/bin/sh
# The windows on high-DPI screens, under Wine in a prefix of its own: the
# layout tests run with the screen's DPI set to 96, 144 and 192 (the
# LogPixels value Windows keeps per user), so each checks its sizes against
# the 96 DPI ones scaled by FromDIP; then the main window's measured sizes
# (the window, the list, its columns, the place of the About button, as the
# main-window test records them) at 144 and 192 must be those at 96 times 1.5
# and 2, within a few pixels for the text's own rounding.
#
# Usage: dpi_scaling.sh gui_tests.exe wine-run.sh
set -eu
gui_tests=$1
wine_run=$2
. "$(dirname "$0")/wine_prefix.sh"
private_wine_prefix dpi

for dpi in 96 144 192; do
    "$wine_run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    timeout 60 $wineserver -w
    if "$wine_run" "$gui_tests" --gtest_filter='layout_test.*' --gtest_output="xml:Z:$work/layout-$dpi.xml" \
        >"$work/layout-$dpi.log" 2>&1; then
        echo "ok: the layout tests at $dpi DPI"
    else
        cat "$work/layout-$dpi.log"
        echo "FAILED: the layout tests at $dpi DPI"
        failures=$((failures + 1))
    fi
done

# name=value, one a line, of the main-window test's recorded sizes.
sizes() {
    sed -nE 's/.*<property name="([a-z0-9_]+)" value="([0-9]+)".*/\1=\2/p' "$work/layout-$1.xml" | sort
}
sizes 96 >"$work/96.txt"
if [ ! -s "$work/96.txt" ]; then
    echo "FAILED: no sizes recorded at 96 DPI"
    exit 1
fi
for dpi in 144 192; do
    sizes "$dpi" >"$work/$dpi.txt"
    # Within 3 pixels, or 2% of the size for the few that follow the text
    # (a font's glyphs do not scale by exactly the ratio).
    if awk -F= -v dpi="$dpi" '
        NR == FNR { base[$1] = $2; next }
        { seen[$1] = 1
          want = base[$1] * dpi / 96; off = $2 - want; if (off < 0) off = -off
          slack = want * 0.02; if (slack < 3) slack = 3
          printf "%s %d DPI: %d, %d at 96 DPI times %.2f = %.1f\n", $1, dpi, $2, base[$1], dpi / 96, want
          if (off > slack) { print "  too far off: " $1; bad = 1 } }
        END { for (name in base) if (!(name in seen)) { print "  not recorded: " name; bad = 1 }
              exit bad }' "$work/96.txt" "$work/$dpi.txt"; then
        echo "ok: the main window at $dpi DPI is the 96 DPI one scaled"
    else
        echo "FAILED: the main window at $dpi DPI is not the 96 DPI one scaled"
        failures=$((failures + 1))
    fi
done
exit $((failures > 0))

#!/bin/sh
# The manifest inside the program: one, declaring per-monitor DPI awareness
# (the windows scale themselves) and long paths (beyond MAX_PATH where the
# machine allows them). With --installer, the installer's: one, declaring
# DPI awareness (its pages drawn at the screen's scale, not enlarged).
#
# Usage: manifest_test.sh orlendax.exe | manifest_test.sh --installer setup.exe
set -eu
kind=program
if [ "$1" = --installer ]; then
    kind=installer
    shift
fi
manifests=$(wrestool -l --type=24 "$1" | wc -l)
manifest=$(wrestool -x --raw --type=24 "$1")
failures=0
check() {
    if echo "$manifest" | grep -q "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
[ "$manifests" -eq 1 ] || { echo "FAILED: $manifests manifests"; failures=$((failures + 1)); }
if [ $kind = installer ]; then
    check "DPI awareness" '<dpiAware[^>]*>true</dpiAware>'
else
    check "per-monitor DPI awareness" '<dpiAwareness[^>]*>PerMonitorV2'
    check "long paths" '<longPathAware[^>]*>true</longPathAware>'
    check "the current common controls" 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'
fi
exit $((failures > 0))

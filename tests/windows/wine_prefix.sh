# Shell functions for the tests that run Orlendax under Wine in a prefix of
# their own (sourced): the prefix, its end, and the checks they count.
#
# private_wine_prefix NAME makes the folder $work (/tmp/orlendax-NAME-...)
# with the prefix in it and exports WINEPREFIX and ORLENDAX_WINEPREFIX (which
# scripts/wine-run.sh reads). When the test ends, every Wine program of the
# prefix is ended and $work removed; a test that defines
# before_prefix_ends has it run first.
wineserver=/usr/lib/wine/wineserver

private_wine_prefix() {
    work=$(mktemp -d "/tmp/orlendax-$1-XXXXXX")
    export WINEPREFIX="$work/prefix" ORLENDAX_WINEPREFIX="$work/prefix"
    trap end_private_wine_prefix EXIT
}
end_private_wine_prefix() {
    if command -v before_prefix_ends >/dev/null 2>&1; then
        before_prefix_ends
    fi
    $wineserver -k 2>/dev/null || true
    wait 2>/dev/null
    rm -rf "$work"
}

# check DESCRIPTION CONDITION: prints ok or FAILED and counts the failures.
failures=0
check() {
    if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

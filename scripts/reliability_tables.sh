#!/bin/sh
# Regenerates the tables of docs/reliability.md from the code: the steps of
# each operation as the power-cut harness records them, the kills per step of
# the crash harness, and the power-cut figures. Each table sits between
# "<!-- begin NAME -->" and "<!-- end NAME -->" and is replaced whole.
#
#   scripts/reliability_tables.sh [--build DIR] [--kills N] [--random N] [--folder DIR] [--steps-only]
#
# Defaults: build/, 1,000 kills per crash mode, 8 random cases per cut on top
# of the fixed worst cases, runs in /dev/shm. --steps-only rewrites only the
# step lists (a second or so).
set -eu
cd "$(dirname "$0")/.."

build=build
kills=1000
random=8
folder=/dev/shm
steps_only=no
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=$2; shift 2 ;;
    --kills) kills=$2; shift 2 ;;
    --random) random=$2; shift 2 ;;
    --folder) folder=$2; shift 2 ;;
    --steps-only) steps_only=yes; shift ;;
    *) echo "usage: $0 [--build DIR] [--kills N] [--random N] [--folder DIR] [--steps-only]" >&2; exit 2 ;;
    esac
done

harnesses=$build/tests/reliability
doc=docs/reliability.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Angle brackets would read as HTML in the page.
escape() { sed 's/</\\</g; s/>/\\>/g'; }

# Puts the file $2 between the markers named $1.
replace_block() {
    awk -v name="$1" -v body="$2" '
        $0 == "<!-- begin " name " -->" { print; while ((getline line < body) > 0) print line; skipping = 1; next }
        $0 == "<!-- end " name " -->" { skipping = 0 }
        !skipping { print }
    ' "$doc" > "$work/doc" && cp "$work/doc" "$doc"
}

# One table per operation: "save (11 steps)" then "  01 call paths".
"$harnesses/power_cut_harness" --list-steps --folder "$folder" | escape | awk '
    /^[^ ]/ { if (n++) print ""; print "**" $0 "**"; print ""; print "| step | call |"; print "|---|---|"; next }
    { sub(/^  /, ""); number = $1; sub(/^[0-9]+ /, ""); print "| " number " | " $0 " |" }
' > "$work/steps"
replace_block "operation steps" "$work/steps"
[ "$steps_only" = yes ] && exit 0

# "kills per step" lines of the crash harness: "  <count>  <step>".
for mode in save refresh exit restore; do
    "$harnesses/crash_harness" --mode "$mode" --kills "$kills" --folder "$folder" > "$work/$mode.out"
    {
        echo "$(head -n 1 "$work/$mode.out" | escape)"
        echo
        echo "| step | kills |"
        echo "|---|---|"
        awk '/^kills per step/ { on = 1; next } /^[a-z]/ { on = 0 } on { count = $1; sub(/^ *[0-9]+  /, ""); print "| " $0 " | " count " |" }' \
            "$work/$mode.out" | escape
        echo
        echo "| defects, then other figures | count |"
        echo "|---|---|"
        awk '/^defects:/ { on = 1; next } /^other figures:/ || /problem:/ { next } /^[a-z]/ { on = 0 } on { count = $1; sub(/^ *[0-9]+  /, ""); print "| " $0 " | " count " |" }' \
            "$work/$mode.out"
    } > "$work/$mode.table"
    replace_block "crash $mode" "$work/$mode.table"
done

start=$(date +%s)
"$harnesses/power_cut_harness" --random "$random" --folder "$folder" > "$work/power.out" 2>/dev/null
seconds=$(( $(date +%s) - start ))
{
    echo "\`power_cut_harness --random $random\` ($seconds s)"
    echo
    echo "| | |"
    echo "|---|---|"
    awk 'NR > 1 && !/first:/ { count = $NF; $NF = ""; sub(/^ +/, ""); sub(/ +$/, ""); print "| " $0 " | " count " |" }' "$work/power.out"
} > "$work/power.table"
replace_block "power cuts" "$work/power.table"

#!/bin/sh
# One system's user guide, as made from docs/user-guide.md: it speaks of that
# system's places only, none of the source's markers or notes is left, and
# its lines end as the system's text files do (CR LF on Windows).
#
# Usage: user_guide_test.sh GUIDE linux|windows
set -eu
guide=$1
system=$2
failures=0
check() {
    if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
has() { grep -qF -- "$1" "$guide"; }

lines=$(wc -l < "$guide")
crlf=$(grep -c "$(printf '\r')\$" "$guide" || true)
# One a line.
linux_places='/home/YOU/Orlendax
~/.local/share/Orlendax
XDG_DATA_HOME
file manager
`kill`'
windows_places='%LOCALAPPDATA%\Orlendax
C:\Users\YOU\Orlendax
Explorer
Wine'

check "a guide of some length ($lines lines)" "[ $lines -gt 100 ]"
check "no marker or note of the source is left" "! grep -q '<!--\|-->' \"\$guide\""
if [ "$system" = windows ]; then
    check "every line ends in CR LF" "[ $crlf -eq $lines ]"
    present=$windows_places absent=$linux_places
else
    check "no line ends in CR" "[ $crlf -eq 0 ]"
    present=$linux_places absent=$windows_places
fi
newline='
'
IFS=$newline
for place in $present; do
    check "it names $place" "has \"\$place\""
done
for place in $absent; do
    check "it does not name $place" "! has \"\$place\""
done
unset IFS
[ $failures -eq 0 ]

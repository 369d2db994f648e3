#!/bin/sh
# Every Boost.Filesystem call that reaches the system, in the sources the
# Windows build compiles, takes its path through system_path(): there a path
# beyond MAX_PATH becomes the long "\\?\" form that Windows needs, which Boost
# never makes by itself. Lists each call with its file and line and fails on
# any that does not. The calls are those Boost's own header declares with a
# path argument, with the classes that open a folder or a file; a call split
# over lines counts as not routed, and so does a using-directive that would
# let Boost's names be called unqualified.
#
# Usage: check_system_calls.sh source-folder boost/filesystem/operations.hpp
set -eu
sources=$1
header=$2

calls=$(sed -nE 's/^inline [A-Za-z_:<>]+ ([a-z_]+)\(path const& .*/\1/p' "$header" | sort -u)
count=$(echo "$calls" | wc -w)
# Boost 1.81 declares 39 such calls; far fewer means the header was misread.
if [ "$count" -lt 30 ]; then
    echo "FAILED: only $count calls read from $header"
    exit 1
fi
names=$(echo $calls directory_iterator recursive_directory_iterator ifstream ofstream fstream filebuf | tr ' ' '|')
qualified='(fs|boost::filesystem|std::filesystem)::'
call="$qualified($names)\\b([[:space:]]+[A-Za-z_][A-Za-z_0-9]*)?[[:space:]]*\\((system_path\\()?"

# What the Windows build compiles: everything in Base but Linux's own files.
files=$(find "$sources"/Base -name '*.cpp' -o -name '*.h' | sort | grep -vE '_(posix|gtk)\.cpp$|/posix/')
routed=0
missed=0
for file in $files; do
    short=${file#"$sources"/}
    # Comments are left out: only code calls the system.
    found=$(sed -E 's|//.*||' "$file" | grep -noE "$call" || true)
    for hit in $(echo "$found" | tr ' ' '#'); do
        line=${hit%%:*}
        text=$(echo "${hit#*:}" | tr '#' ' ')
        case $text in
        *'system_path(')
            routed=$((routed + 1))
            echo "routed: $short:$line: $text" ;;
        *)
            missed=$((missed + 1))
            echo "NOT ROUTED: $short:$line: $text" ;;
        esac
    done
    using=$(sed -E 's|//.*||' "$file" | grep -nE "using namespace (boost::)?filesystem|using namespace fs\\b|using $qualified" || true)
    if [ -n "$using" ]; then
        echo "$using" | sed "s|^|NOT ROUTED: $short:|"
        missed=$((missed + $(echo "$using" | wc -l)))
    fi
done
echo "$routed routed, $missed not routed, of $count Boost calls looked for"
[ "$missed" -eq 0 ]

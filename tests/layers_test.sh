#!/bin/sh
# The layers' order holds in the build itself: with the include path a layer
# is compiled with, every header of its own folder and of the layers below
# is found, and no header of a layer above is. An include that climbs a layer
# therefore fails to build, whoever writes it.
#
# Usage: layers_test.sh compiler base-folder platform-includes engine-includes
# (each include list separated by ';', as CMake gives it)
set -eu
compiler=$1
base=$2
platform_path=$3
engine_path=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

flags_of() {
    echo "$1" | tr ';' '\n' | sed '/^$/d; s/^/-I/'
}

# Whether `header` is found with the include path `path` (asked of the
# preprocessor without reading the header itself).
found() {
    printf '#if !__has_include("%s")\n#error not found\n#endif\n' "$1" > "$work/probe.cpp"
    # shellcheck disable=SC2046
    "$compiler" -std=c++17 -E -o /dev/null $(flags_of "$2") "$work/probe.cpp" 2>"$work/error" && return 0
    grep -q "not found" "$work/error" && return 1
    echo "asking for $1 failed otherwise:" >&2
    cat "$work/error" >&2
    exit 1
}

headers_in() {
    find "$base/$1" -name '*.h' | sed 's|.*/||' | sort -u
}

failures=0
checked=0
# layer, its include path, the layers it may reach, the layers it may not
check_layer() {
    layer=$1 path=$2 below=$3 above=$4
    for folder in $below; do
        for header in $(headers_in "$folder"); do
            # A system's own private headers are reached through their folder.
            case $folder in platform) [ -f "$base/platform/$header" ] || continue ;; esac
            checked=$((checked + 1))
            if ! found "$header" "$path"; then
                echo "FAILED: $layer cannot reach its own or a lower layer's header $header"
                failures=$((failures + 1))
            fi
        done
    done
    for folder in $above; do
        for header in $(headers_in "$folder"); do
            checked=$((checked + 1))
            if found "$header" "$path"; then
                echo "FAILED: $layer reaches $header of the $folder layer above it"
                failures=$((failures + 1))
            fi
        done
    done
}
check_layer platform "$platform_path" "platform" "engine gui"
check_layer engine "$engine_path" "platform engine" "gui"
echo "$checked headers checked, $failures out of order"
[ "$failures" -eq 0 ] && [ "$checked" -gt 20 ]

#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each
# for SECONDS seconds.
#
#   fuzz/run.sh SECONDS [TARGET...]    build, then run the targets (default: all)
#   fuzz/run.sh --build-only           build only
#
# Each target starts from its seeds in fuzz/corpus/TARGET and keeps what it
# learns in $FUZZ_BUILD_DIR/corpus/TARGET. An input that makes a target fail
# is written to fuzz/regressions/TARGET/, which the ordinary test run replays:
# commit it with the fix. Set FUZZ_BUILD_DIR to build elsewhere (default:
# build-fuzz at the top of the repository) and FUZZ_SKIP_BUILD=1 to use a
# build that is already there.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${FUZZ_BUILD_DIR:-$repo/build-fuzz}
targets_all="home_folder catalogue_pair version_name renumbering"

if [ $# -lt 1 ]; then
    echo "usage: $0 SECONDS [TARGET...] | --build-only" >&2
    exit 2
fi

build() {
    compiler=$(command -v clang++-14 || command -v clang++ || true)
    if [ -z "$compiler" ]; then
        echo "clang++-14 is needed for fuzzing (apt-get install clang-14 libclang-rt-14-dev)" >&2
        exit 2
    fi
    cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
    cmake --build "$build" -j2
}

if [ "$1" = "--build-only" ]; then
    build
    exit 0
fi
seconds=$1
shift
targets=${*:-$targets_all}
[ "${FUZZ_SKIP_BUILD:-0}" = 1 ] || build

status=0
for target in $targets; do
    corpus="$build/corpus/$target"
    regressions="$here/regressions/$target"
    mkdir -p "$corpus" "$regressions"
    dict=""
    [ -f "$here/dict/$target.dict" ] && dict="-dict=$here/dict/$target.dict"
    echo "== fuzz_$target for $seconds s"
    # shellcheck disable=SC2086
    if ! "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$regressions/" -print_final_stats=1 $dict \
            "$corpus" "$here/corpus/$target"; then
        echo "fuzz_$target FAILED: the input is in $regressions/" >&2
        status=1
    fi
done
exit $status

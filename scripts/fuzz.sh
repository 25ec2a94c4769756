#!/usr/bin/env bash
# Builds the fuzzing configuration build/fuzz (clang, libFuzzer, ASan+UBSan)
# and runs every fuzz target in it: each target whose name ends in _fuzz,
# defined under fuzz/<name>/, with its seed corpus fuzz/<name>/corpus.
#
#   scripts/fuzz.sh [--short] [seconds]
#                                      short run of every target (default 60 s
#                                      in all, shared out among the targets)
#   scripts/fuzz.sh --long [seconds] [workers] [target...]
#                                      campaign: each target (or those named)
#                                      for `seconds` (default 3600) with
#                                      `workers` processes
#
# Installs what is missing first (scripts/install-deps.sh: clang, the
# sanitizer runtimes, zlib). New inputs go to build/fuzz/corpus/<target>
# (not into the repository); crashes to build/fuzz/artifacts/. The exit
# status is nonzero when a target found a failure. Run a crash again with:
# build/fuzz/.../<target> <file>
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
jobs=$(nproc 2>/dev/null || echo 2)

mode=short
if [ "${1:-}" = "--long" ]; then
    mode=long
    shift
    seconds=${1:-3600}
    workers=${2:-$(( jobs > 1 ? jobs / 2 : 1 ))}
    shift $(( $# < 2 ? $# : 2 ))
    chosen="$*"
else
    [ "${1:-}" = "--short" ] && shift
    seconds=${1:-60}
    workers=1
fi
case "$seconds" in
    ''|*[!0-9]*) echo "usage: fuzz.sh [--short] [seconds] | --long [seconds] [workers]" >&2; exit 2 ;;
esac

"$root/scripts/install-deps.sh" || exit 1
cmake -S "$root" -B "$build" -DKESTAL_FUZZ=ON -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
targets=$(cmake --build "$build" --target help | sed -n 's/^\.\.\. \([A-Za-z0-9_]*_fuzz\)$/\1/p' | sort)
if [ -n "${chosen:-}" ]; then
    for target in $chosen; do
        grep -qx "$target" <<<"$targets" || { echo "fuzz.sh: no target $target" >&2; exit 2; }
    done
    targets=$chosen
fi
if [ -z "$targets" ]; then
    echo "fuzz.sh: no fuzz targets found" >&2
    exit 1
fi
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $targets || exit 1

count=$(echo "$targets" | wc -w)
if [ "$mode" = short ]; then
    per=$(( seconds / count ))
    [ "$per" -lt 5 ] && per=5
else
    per=$seconds
fi

status=0
mkdir -p "$build/artifacts"
for target in $targets; do
    program=$(find "$build" -type f -name "$target" -perm -u+x | head -n 1)
    dir=$(grep -lw "$target" "$root"/fuzz/*/CMakeLists.txt 2>/dev/null | head -n 1)
    seeds="$(dirname "${dir:-$root/fuzz/${target%_fuzz}/x}")/corpus"
    work="$build/corpus/$target"
    mkdir -p "$work"
    args=(-max_total_time="$per" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
          -artifact_prefix="$build/artifacts/$target-")
    [ "$mode" = long ] && args+=(-fork="$workers" -ignore_crashes=0)
    echo "== $target: $per s, seeds ${seeds#"$root"/}"
    if [ -d "$seeds" ]; then
        "$program" "${args[@]}" "$work" "$seeds" 2>"$build/$target.log" || status=1
    else
        "$program" "${args[@]}" "$work" 2>"$build/$target.log" || status=1
    fi
    grep -E "^stat::number_of_executed_units|^#[0-9]+ *DONE|ERROR|SUMMARY|Test unit written" \
        "$build/$target.log" | tail -n 5
done
if [ $status -eq 0 ]; then echo "FUZZING PASSED"; else echo "FUZZING FOUND FAILURES (see build/fuzz/*.log)"; fi
exit $status

#!/usr/bin/env bash
# Checks that the Windows build is reproducible: builds the committed HEAD
# twice, without SOURCE_DATE_EPOCH, in two temporary folders (other source
# and build paths: one a git clone, which takes its time stamp from the
# commit, one unpacked from `git archive`, as a release tarball without
# .git, which takes it from cmake/source-date-epoch), then makes the sample
# distribution with each build's mkdist.exe under Wine, from copies of the
# sample product written in opposite orders, at two different times, and
# the encrypted one (-e, with SOURCE_DATE_EPOCH set for mkdist). Compares
# every output byte for byte, the distributions with their file times, and
# prints the first difference of each file (offset and PE field). Exit 0
# when all is the same.
#   scripts/repro-check.sh
# Builds the product only (SETUP.EXE with its stub, kxtract.exe, mkdist.exe
# and the stand-in main program of the sample), not the tests. Uncommitted
# changes are not built: it checks what a commit gives.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
unset SOURCE_DATE_EPOCH
commit=$(git -C "$root" rev-parse HEAD)
epoch=$(git -C "$root" log -1 --format=%ct "$commit")
work=$(mktemp -d /tmp/kestal-repro.XXXXXX)
trap 'rm -rf "$work"' EXIT
echo "== reproducibility of $commit (commit time $epoch) in $work"

git clone -q --no-checkout "$root" "$work/one/src"
git -C "$work/one/src" checkout -q "$commit"
mkdir -p "$work/second-folder/source"
git -C "$root" archive "$commit" | tar -x -C "$work/second-folder/source"

# build SOURCE BUILD: the product's images of the Windows configuration.
build() {
    echo "== building $2"
    cmake -S "$1" -B "$2" -DCMAKE_TOOLCHAIN_FILE="$1/cmake/mingw-i686.cmake" \
          -DCMAKE_BUILD_TYPE=Release > "$2.configure.log" 2>&1 ||
        { cat "$2.configure.log"; exit 1; }
    grep 'Time stamp of the programs' "$2.configure.log" || true
    cmake --build "$2" -j "$jobs" --target SETUP kxtract mkdist standin > "$2.build.log" 2>&1 ||
        { tail -50 "$2.build.log"; exit 1; }
}
build "$work/one/src" "$work/one/build"
build "$work/second-folder/source" "$work/second-folder/b"

# The images of each build in one folder.
collect() {
    mkdir -p "$2"
    cp "$1/src/setup/SETUP.EXE" "$1/stub/TDSHLSTB.DLL" "$1/tools/kxtract/kxtract.exe" \
       "$1/tools/mkdist/mkdist.exe" "$2/"
}
collect "$work/one/build" "$work/images-1"
collect "$work/second-folder/b" "$work/images-2"
status=0
echo "== the programs"
python3 "$root/scripts/repro-compare.py" "$work/images-1" "$work/images-2" || status=1

# The sample product, one copy per build with the same file times: one in
# a single folder, its files created in name order, the other created in
# reverse order with every other file in a subfolder (mkdist takes base
# names), so that they are listed and walked in other orders. SETUP.EXE is
# stamped with the commit time, as a vendor stamps the release.
product() {
    local build=$1 folder=$2 layout=$3 name i=0 target
    mkdir -p "$folder"
    cp "$build/tools/standin/KESTAL32.EXE" "$work/KESTAL32.EX_"
    local order=""
    if [ "$layout" = spread ]; then order=-r; fi
    for name in $( (ls "$root/samples/product"; echo KESTAL32.EX_) | sort $order); do
        target=$folder
        if [ "$layout" = spread ] && [ $((i % 2)) = 1 ]; then target=$folder/sub; fi
        mkdir -p "$target"
        if [ "$name" = KESTAL32.EX_ ]; then cp "$work/KESTAL32.EX_" "$target/"
        else cp "$root/samples/product/$name" "$target/"; fi
        touch -d "@$epoch" "$target/$name"
        i=$((i + 1))
    done
    cp "$build/src/setup/SETUP.EXE" "$folder.SETUP.EXE"
    touch -d "@$epoch" "$folder.SETUP.EXE"
}
product "$work/one/build" "$work/product-1" flat
product "$work/second-folder/b" "$work/product-2" spread
echo "== the products as listed: $(cd "$work/product-1" && find . -type f | tr '\n' ' ')/" \
     "$(cd "$work/product-2" && find . -type f | tr '\n' ' ')"

# mkdist.exe of each build under Wine, Windows paths through drive Z:.
export REPRO_WORK=$work
echo "== making the sample distributions with each mkdist.exe"
"$root/scripts/with-wine.sh" bash -c '
    set -eu
    w() { printf "Z:%s" "$1" | tr / "\\\\"; }
    for n in 1 2; do
        case $n in 1) build=$REPRO_WORK/one/build ;; 2) build=$REPRO_WORK/second-folder/b ;; esac
        for kind in plain encrypted; do
            if [ $kind = plain ]; then
                wine "$build/tools/mkdist/mkdist.exe" "$(w "$REPRO_WORK/product-$n.SETUP.EXE")" \
                    "$(w "$REPRO_WORK/product-$n")" "$(w "'"$root"'/samples/text")" \
                    "$(w "$REPRO_WORK/dist-$kind-$n")" | tr -d "\r"
            else
                SOURCE_DATE_EPOCH='"$epoch"' wine "$build/tools/mkdist/mkdist.exe" -e \
                    "$(w "$REPRO_WORK/product-$n.SETUP.EXE")" "$(w "$REPRO_WORK/product-$n")" \
                    "$(w "'"$root"'/samples/text")" "$(w "$REPRO_WORK/dist-$kind-$n")" | tr -d "\r"
            fi
        done
        # The second run of each kind at another time.
        if [ $n = 1 ]; then sleep 2; fi
    done
'
for kind in plain encrypted; do
    echo "== the $kind distribution, with its file times"
    python3 "$root/scripts/repro-compare.py" --times "$work/dist-$kind-1" "$work/dist-$kind-2" ||
        status=1
done
if [ $status -eq 0 ]; then
    echo "REPRODUCIBLE: both builds and their distributions are identical"
else
    echo "NOT REPRODUCIBLE: see the differences above"
fi
exit $status

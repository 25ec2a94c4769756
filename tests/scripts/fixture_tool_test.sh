#!/usr/bin/env bash
# The 7z-made fixture follows the tool: a Windows build folder configured
# and built while 7z is not on PATH makes python.zip only and lists the
# zipcrypto.zip tests as skipped; the first build after 7z appears makes
# zipcrypto.zip without a new configure, and the build after that runs the
# rule no more.
#   tests/scripts/fixture_tool_test.sh ROOT
set -u
root=$(cd "${1:?usage: fixture_tool_test.sh ROOT}" && pwd)
command -v 7z >/dev/null || { echo "FAIL: 7z is missing (scripts/install-deps.sh installs it)"; exit 1; }

work=$(mktemp -d /tmp/kestal-fixtool.XXXXXX)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
    echo "FAIL: $*"
    status=1
}

# A PATH with every program of this one but 7z.
mkdir "$work/bin"
IFS=: read -r -a folders <<<"$PATH"
for folder in "${folders[@]}"; do
    for program in "$folder"/*; do
        name=$(basename "$program")
        case $name in 7z | 7za | 7zr) continue ;; esac
        [ -x "$program" ] && [ ! -e "$work/bin/$name" ] && ln -s "$program" "$work/bin/$name"
    done
done
without_7z="$work/bin"
PATH=$without_7z command -v 7z >/dev/null && { echo "FAIL: 7z is still on the reduced PATH"; exit 1; }

build="$work/build"
fixtures="$build/tests/unzip/fixtures"
PATH=$without_7z cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release > "$work/configure.log" 2>&1 ||
    { echo "FAIL: configure without 7z failed:"; tail -n 20 "$work/configure.log"; exit 1; }
PATH=$without_7z cmake --build "$build" --target unzip_fixtures > "$work/build1.log" 2>&1 ||
    { echo "FAIL: the fixtures did not build without 7z:"; tail -n 20 "$work/build1.log"; exit 1; }
[ -f "$fixtures/python.zip" ] || fail "no python.zip without 7z"
[ ! -e "$fixtures/zipcrypto.zip" ] || fail "zipcrypto.zip was made without 7z"
(cd "$build" && ctest -N -R kxtract_win32_zipcrypto) | grep -q "kxtract_win32_zipcrypto" ||
    fail "the zipcrypto.zip tests are not listed in a folder configured without 7z"

# 7z appears: the next build, with no new configure, makes the archive.
cmake --build "$build" --target unzip_fixtures > "$work/build2.log" 2>&1 ||
    { echo "FAIL: the fixtures did not build with 7z:"; tail -n 20 "$work/build2.log"; exit 1; }
[ -f "$fixtures/zipcrypto.zip" ] || fail "the first build with 7z did not make zipcrypto.zip"
cmake --build "$build" --target unzip_fixtures > "$work/build3.log" 2>&1
grep -q "Generating fixtures" "$work/build3.log" &&
    fail "the fixture rule ran again although its outputs were up to date"

[ $status -eq 0 ] && echo "PASS: the 7z fixture follows the tool"
exit $status

#!/usr/bin/env bash
# Configures and builds both configurations of the tree:
#   build/win32   the Windows product (mingw-w64, i686), run under Wine
#   build/native  the portable code for Linux: tests, tools, benchmarks
# Installs what is missing first (scripts/install-deps.sh).
# Extra arguments go to both cmake configure steps (for example -DKESTAL_TRACE=ON).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/win32" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$root/build/win32" -j "$jobs"
cmake -S "$root" -B "$root/build/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$root/build/native" -j "$jobs"

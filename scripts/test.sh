#!/usr/bin/env bash
# Builds both configurations and runs every test: the native tests directly,
# the Windows tests under a private Wine session (scripts/with-wine.sh).
# Arguments are passed to both ctest runs (for example -R Meter).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" || exit 1
jobs=$(nproc 2>/dev/null || echo 2)
status=0
echo "== native tests"
(cd "$root/build/native" && ctest --output-on-failure -j "$jobs" "$@") || status=1
echo "== Windows tests under Wine"
(cd "$root/build/win32" && "$root/scripts/with-wine.sh" ctest --output-on-failure -j "$jobs" "$@") || status=1
if [ $status -eq 0 ]; then echo "ALL TESTS PASSED"; else echo "SOME TESTS FAILED"; fi
exit $status

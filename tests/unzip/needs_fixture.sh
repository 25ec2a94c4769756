#!/bin/sh
# needs_fixture.sh FIXTURE COMMAND [ARGS...]: runs the command when the
# fixture was made, and otherwise says why it was not (ctest counts that
# line as a skip). An archive that only an optional tool writes is made at
# the first build that finds the tool, so the test follows the tool without
# a new configure.
fixture=$1
shift
if [ ! -f "$fixture" ]; then
    echo "skipped: $fixture was not made: 7z was not installed when the fixtures were built"
    exit 0
fi
exec "$@"

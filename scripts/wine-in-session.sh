#!/bin/sh
# The emulator through which ctest runs the Windows test programs (and lists
# their tests: GoogleTest's discovery runs each program at ctest time). Wine
# only inside the private session of scripts/with-wine.sh: anywhere else it
# would start in the user's own prefix (~/.wine), creating or changing it,
# for a mere `ctest -N`. Outside the session it refuses, saying where to run.
if [ -z "${KESTAL_WINE_SESSION:-}" ]; then
    echo "wine-in-session.sh: the Windows tests run inside scripts/with-wine.sh" \
         "(for example: scripts/with-wine.sh ctest -N); Wine was not started" >&2
    exit 1
fi
exec wine "$@"

#!/usr/bin/env bash
# The newcomer's first command: installs what is missing (the packages the
# CI script installs), builds the Windows configuration and runs the UI
# demo under Wine: the progress dialog with its meter moving and its Cancel
# confirmation. With a display the demo is interactive. Without one it runs
# on a private Xvfb, answers the confirmation itself, and saves a screenshot
# of the dialog with the meter held at a set position to
# docs/screenshots/progress.png.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/win32
shot=$root/docs/screenshots/progress.png

# Installs the toolchain, Wine and the screenshot tools when any is missing.
install_missing() {
    local missing=""
    for tool in cmake make i686-w64-mingw32-g++-posix i686-w64-mingw32-windres wine \
                wineserver Xvfb xauth xwd xwdtopnm pnmcut pnmtopng; do
        command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
    done
    [ -d /usr/src/googletest ] || missing="$missing googletest"
    [ -z "$missing" ] && return 0
    echo "== installing packages (missing:$missing)"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    export DEBIAN_FRONTEND=noninteractive
    $sudo dpkg --add-architecture i386
    $sudo apt-get update -q
    $sudo apt-get install -y -q --no-install-recommends \
        build-essential cmake make file googletest \
        g++-mingw-w64-i686 binutils-mingw-w64-i686 \
        wine wine64 wine32:i386 fonts-wine xvfb xauth x11-apps netpbm >/dev/null
}

install_missing
echo "== building the Windows configuration"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target uidemo winekeep -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
demo=$build/tools/uidemo/uidemo.exe

if [ -n "${DISPLAY:-}" ]; then
    echo "== running the UI demo on $DISPLAY"
    exec "$root/scripts/with-wine.sh" wine "$demo"
fi

# Headless: the moving demo with its confirmation answered after a moment,
# then the held meter, cut out of a screenshot of the virtual screen.
echo "== running the UI demo on a virtual screen"
export KESTAL_DEMO=$demo KESTAL_SHOT=$shot
"$root/scripts/with-wine.sh" bash -c '
    set -eu
    wine "$KESTAL_DEMO" -auto 1500
    out=$(mktemp)
    wine "$KESTAL_DEMO" -pos 48 -hold 4000 >"$out" 2>/dev/null &
    pid=$!
    for _ in $(seq 100); do grep -q "^dialog" "$out" && break; sleep 0.1; done
    # The demo writes text-mode lines (CRLF).
    read -r _ left top width height < <(tr -d "\r" <"$out") || true
    rm -f "$out"
    sleep 0.5
    mkdir -p "$(dirname "$KESTAL_SHOT")"
    if [ -n "${height:-}" ]; then
        margin=12
        cut="pnmcut -left $((left - margin)) -top $((top - margin))"
        cut="$cut -width $((width + 2 * margin)) -height $((height + 2 * margin))"
    else
        cut=cat  # no rectangle: the whole screen
    fi
    xwd -root -silent | xwdtopnm 2>/dev/null | $cut | pnmtopng >"$KESTAL_SHOT.tmp"
    mv "$KESTAL_SHOT.tmp" "$KESTAL_SHOT"
    wait "$pid"
'
echo "== screenshot saved to ${shot#$root/}"

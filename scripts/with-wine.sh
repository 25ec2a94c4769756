#!/usr/bin/env bash
# Runs a command inside a private, prepared Wine session:
#   scripts/with-wine.sh COMMAND [ARGS...]
# - a fresh 32-bit prefix (or $KESTAL_WINEPREFIX when set and already made),
#   window manager off, crash dialog off, Wine's fonts in the prefix;
# - when no DISPLAY is set, an Xvfb of its own on a display that Xvfb
#   picked free (-displayfd), checked to be that server's; the run fails
#   when it cannot start or goes away; a DISPLAY that is set is the user's
#   own and used as it is, once an X server is seen to answer there;
# - one Wine session kept alive by a hidden-window program during the command;
# - scripts/prefix.d/*.sh run after the prefix is made and before the session
#   starts (drive letters and volume labels are read once per session).
# Only what this script started is stopped, by PID, and the prefix's own
# wineserver; a SIGTERM, SIGHUP or Ctrl-C stops the command first.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
keepalive=${KESTAL_KEEPALIVE:-$root/build/win32/tests/support/winekeep.exe}

export WINEARCH=win32
# Wine makes Unix file names in the locale's character set: under the C
# locale (ASCII, as on a machine without locale settings) a Windows name
# outside ASCII cannot be created. C.UTF-8 is always there.
if [ "$(locale charmap 2>/dev/null)" != "UTF-8" ]; then
    export LC_ALL=C.UTF-8
fi
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
started_pids=()
made_tmp=""
command_pid=""
# Commands that prefix.d hooks register to undo what they set up (mounts).
exit_commands=()

cleanup() {
    for pid in "${started_pids[@]}"; do kill "$pid" 2>/dev/null; done
    if [ -n "${WINEPREFIX:-}" ]; then wineserver -k 2>/dev/null; fi
    for pid in "${started_pids[@]}"; do wait "$pid" 2>/dev/null; done
    for command in "${exit_commands[@]}"; do eval "$command"; done
    if [ -n "$made_tmp" ] && [ -z "${KESTAL_KEEP_PREFIX:-}" ]; then rm -rf "$made_tmp"; fi
}
trap cleanup EXIT

# stop_on_signal N: the command is stopped and waited for before the
# session it runs in is taken down, so that nothing goes on using a
# prefix and a display that are gone (Wine would make the prefix anew).
stop_on_signal() {
    trap - INT TERM HUP
    if [ -n "$command_pid" ]; then
        kill -TERM "$command_pid" 2>/dev/null
        wait "$command_pid" 2>/dev/null
    fi
    exit $((128 + $1))
}
trap 'stop_on_signal 1' HUP
trap 'stop_on_signal 2' INT
trap 'stop_on_signal 15' TERM

# The tests' emulator (scripts/wine-in-session.sh) starts Wine only here.
export KESTAL_WINE_SESSION=1
if [ -n "${KESTAL_WINEPREFIX:-}" ]; then
    export WINEPREFIX=$KESTAL_WINEPREFIX
else
    made_tmp=$(mktemp -d /tmp/kestal-wine.XXXXXX)
    export WINEPREFIX=$made_tmp/prefix
fi

# xvfb_holds_display PID N: true when process PID listens on display N's
# abstract socket, the one X clients try first (shared across every /tmp of
# this network namespace, so a lock file proves nothing).
xvfb_holds_display() {
    local inode
    inode=$(awk -v path="@/tmp/.X11-unix/X$2" '$8 == path { print $7; exit }' /proc/net/unix)
    [ -n "$inode" ] && find "/proc/$1/fd" -lname "socket:\[$inode\]" 2>/dev/null | grep -q .
}

# running PID: true while the process runs; a child that has ended but is
# not yet reaped (a zombie, which kill -0 still finds) does not count.
running() {
    local state
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# start_xvfb: Xvfb picks a display nobody holds (-displayfd) and tells its
# number; the session uses it only once that server is seen to hold it.
xvfb_pid=""
xvfb_display=""
start_xvfb() {
    local numfile display=""
    numfile=$(mktemp /tmp/kestal-xvfb.XXXXXX)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$numfile" >/dev/null 2>&1 &
    xvfb_pid=$!
    started_pids+=("$xvfb_pid")
    # Up to 30 s: a loaded machine can be slow to start it.
    for _ in $(seq 300); do
        display=$(tr -dc 0-9 < "$numfile")
        [ -n "$display" ] && break
        running "$xvfb_pid" || break
        sleep 0.1
    done
    rm -f "$numfile"
    if [ -z "$display" ] || ! running "$xvfb_pid"; then
        echo "with-wine.sh: Xvfb did not start" >&2
        exit 1
    fi
    if ! xvfb_holds_display "$xvfb_pid" "$display"; then
        echo "with-wine.sh: display :$display is not held by the Xvfb this session started" >&2
        exit 1
    fi
    xvfb_display=$display
    export DISPLAY=:$display
}

if [ -z "${DISPLAY:-}" ]; then
    start_xvfb
elif ! command -v xdpyinfo >/dev/null; then
    echo "with-wine.sh: xdpyinfo is missing, which checks DISPLAY=$DISPLAY (scripts/install-deps.sh installs it)" >&2
    exit 1
elif ! xdpyinfo >/dev/null 2>&1; then
    # A dead display would only show as every window test failing.
    echo "with-wine.sh: DISPLAY=$DISPLAY is set but no X server answers there (unset it for a session's own Xvfb)" >&2
    exit 1
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null
    wineserver -w
fi
for hook in "$here"/prefix.d/*.sh; do
    [ -f "$hook" ] && . "$hook"
done
wineserver -w

if [ -f "$keepalive" ]; then
    # Wait until the keep-alive has its window (and so Wine its desktop).
    ready=$(mktemp -u /tmp/kestal-winekeep.XXXXXX)
    wine "$keepalive" "Z:${ready//\//\\}" >/dev/null 2>&1 &
    started_pids+=($!)
    for _ in $(seq 300); do [ -e "$ready" ] && break; sleep 0.1; done
    rm -f "$ready"
fi

# In the background, so that a signal reaches the traps above while it
# runs; with the terminal's input and Ctrl-C as a foreground command has.
( trap - INT QUIT; exec "$@" ) <&0 &
command_pid=$!
wait "$command_pid"
rc=$?
command_pid=""
if [ -n "$xvfb_pid" ] && ! xvfb_holds_display "$xvfb_pid" "$xvfb_display"; then
    echo "with-wine.sh: the session's Xvfb went away while the command ran" >&2
    [ $rc -eq 0 ] && rc=1
fi
exit $rc

#!/usr/bin/env bash
# scripts/with-wine.sh among foreign X servers: servers that hold the
# abstract sockets of the lowest free displays but whose lock files and
# socket files live in another /tmp (as a container's or another user's
# do) must not be taken. Two sessions at once each get an Xvfb of their
# own; a session whose Xvfb does not start, does not hold the display it
# names, or dies during the command fails, saying so. A DISPLAY that is set
# is used as it is, and one where no server answers fails at once. A
# SIGTERM to the script stops the command, its Xvfb, its wineserver and
# removes its prefix. Without locale settings the session runs in C.UTF-8.
#   tests/scripts/with_wine_test.sh ROOT
# Every server it starts is stopped by PID at the end.
set -u
root=$(cd "${1:?usage: with_wine_test.sh ROOT}" && pwd)
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")

# holder_of N: the PID listening on display N's abstract socket, if any.
holder_of() {
    local inode
    inode=$(awk -v path="@/tmp/.X11-unix/X$1" '$8 == path { print $7; exit }' /proc/net/unix)
    [ -n "$inode" ] || return 1
    find /proc/[0-9]*/fd -lname "socket:\[$inode\]" 2>/dev/null | head -n 1 | cut -d/ -f3
}

# Inside a session: what the command sees, one "key value" a line.
if [ "${2:-}" = --inside ]; then
    out=$3
    number=${DISPLAY#:}
    holder=$(holder_of "$number")
    {
        echo "display $number"
        echo "holder ${holder:-none}"
        echo "holder-parent $(awk '{ print $4 }' "/proc/$holder/stat" 2>/dev/null)"
        echo "session $PPID"
        echo "screen $(xdpyinfo 2>/dev/null | awk '/dimensions:/ { print $2 } /depth of root/ { print $5 }' | tr '\n' ' ')"
        echo "command $$"
        echo "prefix $WINEPREFIX"
        echo "charmap $(locale charmap 2>/dev/null)"
    } > "$out.part"
    mv "$out.part" "$out"
    # Runs until it is stopped, as a long test run would.
    if [ "${4:-}" = --run-on ]; then
        exec sleep 300
    fi
    # The server is gone when the command ends, as when it crashed.
    if [ "${4:-}" = --kill-server ] && [ -n "$holder" ]; then
        kill "$holder"
        for _ in $(seq 100); do
            [ "$(holder_of "$number")" = "$holder" ] || break
            sleep 0.1
        done
    fi
    exit 0
fi

status=0
fail() {
    echo "FAIL: $*"
    status=1
}
for tool in Xvfb xdpyinfo wine; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done

work=$(mktemp -d /tmp/kestal-xtest.XXXXXX)
foreign_pids=()
foreign_displays=()
cleanup() {
    for pid in "${foreign_pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${foreign_pids[@]}"; do wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

# Foreign servers on the four lowest free displays, 640x480 at depth 16 so
# that a client can tell them from a session's; their lock and socket files
# go, which leaves them as a server of another /tmp would be: reachable
# through the abstract socket only.
number=0
while [ ${#foreign_displays[@]} -lt 4 ] && [ $number -lt 200 ]; do
    if holder_of $number >/dev/null; then number=$((number + 1)); continue; fi
    Xvfb :$number -screen 0 640x480x16 -nolisten tcp >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 50); do
        [ "$(holder_of $number)" = "$pid" ] && break
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    if [ "$(holder_of $number)" = "$pid" ]; then
        rm -f "/tmp/.X$number-lock" "/tmp/.X11-unix/X$number"
        foreign_pids+=($pid)
        foreign_displays+=($number)
    else
        kill $pid 2>/dev/null
        wait $pid 2>/dev/null
    fi
    number=$((number + 1))
done
[ ${#foreign_displays[@]} -eq 4 ] || { echo "FAIL: could not start four foreign X servers"; exit 1; }
echo "foreign X servers on displays: ${foreign_displays[*]}"

# session NAME [with-wine.sh environment...] -- [inside options]: runs a
# session with no DISPLAY set; its record in $work/NAME.seen, its output in
# $work/NAME.log, its exit status in $work/NAME.rc.
session() {
    local name=$1
    shift
    local -a environment=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do environment+=("$1"); shift; done
    shift
    env -u DISPLAY "${environment[@]}" "$root/scripts/with-wine.sh" \
        bash "$self" "$root" --inside "$work/$name.seen" "$@" > "$work/$name.log" 2>&1
    echo $? > "$work/$name.rc"
}

# seen NAME KEY: a value from a session's record.
seen() {
    awk -v key="$2" '$1 == key { $1 = ""; sub(/^ /, ""); print }' "$work/$1.seen" 2>/dev/null
}

# expect_own_server NAME: the session ran on the Xvfb that it started.
expect_own_server() {
    local name=$1 display
    [ "$(cat "$work/$name.rc")" = 0 ] ||
        { fail "session $name failed: $(cat "$work/$name.log")"; return; }
    display=$(seen "$name" display)
    case " ${foreign_displays[*]} " in
    *" $display "*) fail "session $name took the foreign server's display :$display" ;;
    esac
    [ "$(seen "$name" holder-parent)" = "$(seen "$name" session)" ] ||
        fail "session $name: display :$display is held by $(seen "$name" holder), not by its own Xvfb"
    [ "$(seen "$name" screen)" = "1024x768 24" ] ||
        fail "session $name: its server's screen is \"$(seen "$name" screen)\", not the session's 1024x768 at depth 24"
    kill -0 "$(seen "$name" holder)" 2>/dev/null &&
        fail "session $name: its Xvfb (PID $(seen "$name" holder)) outlived the session"
}

# Two sessions at once, each with a prefix of its own.
session a KESTAL_WINEPREFIX="$work/a" -- &
first=$!
session b KESTAL_WINEPREFIX="$work/b" -- &
second=$!
wait $first $second
expect_own_server a
expect_own_server b
[ "$(seen a display)" != "$(seen b display)" ] ||
    fail "two sessions at once shared display :$(seen a display)"

# A machine without locale settings: Wine still gets a UTF-8 character set,
# in which it can make Unix names for every Windows file name.
session nolocale env -u LANG -u LC_ALL -u LC_CTYPE KESTAL_WINEPREFIX="$work/a" --
[ "$(seen nolocale charmap)" = UTF-8 ] ||
    fail "a session without locale settings ran with character set \"$(seen nolocale charmap)\""

# The session's Xvfb dies during the command: the run fails, saying so,
# although the command itself succeeded.
session died KESTAL_WINEPREFIX="$work/a" -- --kill-server
[ "$(cat "$work/died.rc")" != 0 ] || fail "a session whose Xvfb died ended with status 0"
grep -q "Xvfb went away" "$work/died.log" ||
    fail "a session whose Xvfb died did not say so: $(cat "$work/died.log")"

# Stand-ins for Xvfb: one that exits at once, one that names a display that
# a foreign server holds. Neither session may run its command.
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 1\n' > "$work/bin/Xvfb"
chmod +x "$work/bin/Xvfb"
session nostart PATH="$work/bin:$PATH" KESTAL_WINEPREFIX="$work/a" --
grep -q "Xvfb did not start" "$work/nostart.log" ||
    fail "a session whose Xvfb did not start did not say so: $(cat "$work/nostart.log")"
printf '#!/bin/sh\necho %s >&3\nexec sleep 30\n' "${foreign_displays[0]}" > "$work/bin/Xvfb"
session liar PATH="$work/bin:$PATH" KESTAL_WINEPREFIX="$work/a" --
grep -q "display :${foreign_displays[0]} is not held by the Xvfb this session started" \
    "$work/liar.log" || fail "a session on another server's display did not say so: $(cat "$work/liar.log")"
for name in nostart liar; do
    [ "$(cat "$work/$name.rc")" != 0 ] || fail "session $name ended with status 0"
    [ ! -e "$work/$name.seen" ] || fail "session $name ran its command"
done

# The user's own display, a live server (here a foreign one), is used as
# it is; a display where nobody answers fails before the command runs.
session own DISPLAY=:${foreign_displays[1]} KESTAL_WINEPREFIX="$work/a" --
if [ "$(cat "$work/own.rc")" != 0 ]; then
    fail "a session on the user's own DISPLAY failed: $(cat "$work/own.log")"
else
    [ "$(seen own display)" = "${foreign_displays[1]}" ] && [ "$(seen own screen)" = "640x480 16" ] ||
        fail "a session with DISPLAY=:${foreign_displays[1]} ran on display :$(seen own display), screen \"$(seen own screen)\""
fi
dead=$((foreign_displays[3] + 1))
while holder_of $dead >/dev/null || [ -e "/tmp/.X11-unix/X$dead" ]; do dead=$((dead + 1)); done
session dead DISPLAY=:$dead KESTAL_WINEPREFIX="$work/a" --
[ "$(cat "$work/dead.rc")" != 0 ] || fail "a session on the dead display :$dead ended with status 0"
[ ! -e "$work/dead.seen" ] || fail "a session on the dead display :$dead ran its command"
grep -q "DISPLAY=:$dead is set but no X server answers there" "$work/dead.log" ||
    fail "a session on the dead display :$dead did not say so: $(cat "$work/dead.log")"

# SIGTERM to the script while its command runs (a fresh prefix of its own):
# the command, the Xvfb and the wineserver stop, the prefix goes.
env -u DISPLAY "$root/scripts/with-wine.sh" bash "$self" "$root" --inside "$work/term.seen" --run-on \
    > "$work/term.log" 2>&1 &
session_pid=$!
for _ in $(seq 600); do [ -e "$work/term.seen" ] && break; sleep 0.1; done
if [ ! -e "$work/term.seen" ]; then
    fail "the session to be stopped never ran its command: $(cat "$work/term.log")"
    kill "$session_pid" 2>/dev/null
else
    prefix=$(seen term prefix)
    stopped=("command $(seen term command)" "Xvfb $(seen term holder)")
    for pid in $(pgrep -x wineserver; pgrep -x wineserver64); do
        { tr '\0' '\n' < "/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" &&
            stopped+=("wineserver $pid")
    done
    kill -TERM "$session_pid"
    wait "$session_pid"
    rc=$?
    [ $rc = 143 ] || fail "a session stopped by SIGTERM ended with status $rc, expected 143"
    for what in "${stopped[@]}"; do
        pid=${what#* }
        # A wineserver told to end may take a moment to go.
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        if kill -0 "$pid" 2>/dev/null; then
            fail "the ${what% *} (PID $pid) outlived the session stopped by SIGTERM"
            kill "$pid" 2>/dev/null
        fi
    done
    [ ! -e "$(dirname "$prefix")" ] || fail "the session stopped by SIGTERM left $(dirname "$prefix") behind"
fi

[ $status -eq 0 ] && echo "PASS: with-wine.sh among foreign X servers"
exit $status

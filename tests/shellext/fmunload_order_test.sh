#!/usr/bin/env bash
# The File Manager's entry is removed from winfile.ini before the reload
# message is posted: posted first, a File Manager that reads its settings
# before the entry is gone loads the extension again. The message is
# posted, so a stand-in File Manager sees the order only when its thread
# happens to run in between; Wine's relay trace sees it every time. The
# unload case of the tests (FileManagerUnload.ReleasedInTime, a stand-in
# File Manager that holds the extension) runs with the relay trace limited
# to the two calls, and the order of the calls is read from the trace.
#   fmunload_order_test.sh PROGRAM   (inside scripts/with-wine.sh's session)
set -u
program=$1
[ -n "${KESTAL_WINE_SESSION:-}" ] || { echo "FAIL: not inside the Wine session"; exit 1; }
work=$(mktemp -d)
key='HKCU\Software\Wine\Debug'
cleanup() {
    wine reg delete "$key" /v RelayInclude /f >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
wine reg add "$key" /v RelayInclude /t REG_SZ \
    /d 'KERNEL32.WritePrivateProfileStringA;USER32.PostMessageA' /f >/dev/null 2>&1 \
    || { echo "FAIL: cannot set the relay filter"; exit 1; }

WINEDEBUG=+relay wine "$program" --gtest_filter=FileManagerUnload.ReleasedInTime \
    >"$work/output" 2>"$work/relay"
status=$?
cat "$work/output"
[ "$status" -eq 0 ] || { echo "FAIL: the unload case failed ($status)"; exit 1; }
grep -q '\[  PASSED  \] 1 test' "$work/output" || { echo "FAIL: the unload case did not run"; exit 1; }

# The calls in order, one letter each: E the entry written with a value
# (the test's set-up), R the entry removed (a null value), P the reload
# message (WM_USER + 0x207) posted.
events=$(awk '
    /:Call KERNEL32\.WritePrivateProfileStringA\(/ && /"Kestal",/ {
        print (/"Kestal",00000000,/ ? "R" : "E"); next
    }
    /:Call (USER32|user32)\.PostMessageA\([0-9a-f]+,00000607,/ { print "P" }
' "$work/relay" | tr -d '\n')
echo "calls: $events"
case $events in
*E*P*) ;;
*) echo "FAIL: the relay trace does not hold the entry's write and the reload message"
   grep -m 20 ':Call' "$work/relay"
   exit 1 ;;
esac
# Between the entry's last write with a value before the message and the
# message, the entry is removed.
before=${events%%P*}
after_entry=${before##*E}
case $after_entry in
*R*) echo "PASS: the entry is removed before the reload message" ;;
*) echo "FAIL: the reload message is posted before the entry is removed ($events)"; exit 1 ;;
esac

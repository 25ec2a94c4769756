#!/usr/bin/env bash
# mkdist.exe's member times must not depend on the day it runs: the same
# product files (same bytes and times) give the same setup.td whenever it is
# made. A ZIP member's DOS time is a local time, so the only rule that does
# not follow the clock is the local time of the file's own date in the
# zone (the rule of the native mkdist, localtime_r). FileTimeToLocalFileTime
# applies today's offset to every date instead, so in a zone with daylight
# saving time a file of July gets another DOS time in December than in
# June. Files of January and of July, in a northern and a southern zone:
# whatever the day of the run, one of them meets the other offset.
#   mkdist_exe_dst_test.sh WIN32_BUILD_DIR SOURCE_DIR
# (runs in the Wine session it is started in, or under scripts/with-wine.sh;
# KESTAL_WINEPREFIX reuses a prefix)
set -u
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/kestal-dst.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/text"
cp "$src"/samples/text/* "$work/text/"
cp "$build/src/setup/SETUP.EXE" "$work/SETUP.EXE"
touch -d "2026-03-01 00:00:00 UTC" "$work/SETUP.EXE" "$work/text"/*
for month in 01 07; do
    mkdir -p "$work/product"
    printf 'made in month %s\n' $month > "$work/product/M$month.TXT"
    touch -d "2026-$month-15 12:00:00 UTC" "$work/product/M$month.TXT"
done
export DST_WORK=$work
# Inside a Wine session already (ctest under scripts/with-wine.sh), the
# command runs in it; otherwise in a session of its own.
wrap=("$src/scripts/with-wine.sh")
if [ -n "${WINEPREFIX:-}" ]; then wrap=(); fi
"${wrap[@]}" bash -c '
    w() { printf "Z:%s" "$1" | tr / "\\\\"; }
    for zone in Europe/Berlin Australia/Sydney; do
        out=$DST_WORK/out-${zone//\//-}
        TZ=$zone wine "'"$build"'/tools/mkdist/mkdist.exe" "$(w "$DST_WORK/SETUP.EXE")" \
            "$(w "$DST_WORK/product")" "$(w "$DST_WORK/text")" "$(w "$out")" > "$out.log" 2>&1 ||
            { echo "FAIL: mkdist.exe under TZ=$zone:"; cat "$out.log"; }
    done'
failures=0
for zone in Europe/Berlin Australia/Sydney; do
    td=$work/out-${zone//\//-}/setup.td
    if [ ! -f "$td" ]; then
        echo "FAIL: no setup.td under TZ=$zone"; failures=$((failures + 1)); continue
    fi
    for month in 01 07; do
        want=$(TZ=$zone date -d "2026-$month-15 12:00:00 UTC" "+%Y-%m-%d %H:%M:%S")
        got=$(python3 - "$td" "M$month.TXT" <<'EOF'
import struct, sys
d = open(sys.argv[1], "rb").read()
i = d.find(b"PK\x01\x02")
while i >= 0:
    t, dt = struct.unpack_from("<HH", d, i + 12)
    n = struct.unpack_from("<H", d, i + 28)[0]
    if d[i + 46:i + 46 + n].decode("latin-1") == sys.argv[2]:
        print("%04d-%02d-%02d %02d:%02d:%02d" % ((dt >> 9) + 1980, (dt >> 5) & 15, dt & 31,
                                                t >> 11, (t >> 5) & 63, (t & 31) * 2))
    i = d.find(b"PK\x01\x02", i + 4)
EOF
)
        if [ "$got" != "$want" ]; then
            echo "FAIL: TZ=$zone, M$month.TXT: DOS time $got, the local time of its date is" \
                 "$want (today's offset applied to another season: another day gives other bytes)"
            failures=$((failures + 1))
        fi
    done
done
if [ $failures = 0 ]; then echo PASS; exit 0; fi
exit 1

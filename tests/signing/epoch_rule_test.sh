#!/usr/bin/env bash
# The build's time stamp rule against inputs a vendor's machine gives it:
#   epoch_rule_test.sh SOURCE_DIR WORK_DIR
# 1. SOURCE_DATE_EPOCH values that configure accepts but a PE header cannot
#    hold (32 bits) or the linker does not take: the configure step must
#    refuse them naming SOURCE_DATE_EPOCH, or the stub's PE TimeDateStamp
#    must be the value. Today 99999999999999999999 passes configure and the
#    linker stamps the clock instead (two builds differ); 4294967296 passes
#    and is stamped 0. An empty value is unset (the commit's time), one
#    that is not digits is refused.
# 2. A git checkout owned by another user (a CI container building a mounted
#    volume): git refuses the repository ("dubious ownership"), and the
#    build must still take the commit time, or fail; today it warns and
#    stamps 0, so the same commit built by its owner gives other bytes.
#    Needs root (chown to nobody); left out otherwise.
# Builds only the stub DLL of the Windows configuration.
set -u
src=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# pe_stamp FILE: the file header's TimeDateStamp.
pe_stamp() {
    python3 -c '
import struct, sys
d = open(sys.argv[1], "rb").read()
o = struct.unpack_from("<I", d, 0x3c)[0]
print(struct.unpack_from("<I", d, o + 8)[0])' "$1"
}

# configure_stub SOURCE BUILD: configure and build the stub; 0 when built.
configure_stub() {
    cmake -S "$1" -B "$2" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" \
          -DCMAKE_BUILD_TYPE=Release > "$2.configure.log" 2>&1 || return 1
    cmake --build "$2" -j2 --target tdshlstb > "$2.build.log" 2>&1 || return 2
}

# value | expectation
cases=(
    "4294967295|stamp"        # the last second a PE header holds
    "4294967296|refuse-or-stamp"
    "99999999999999999999|refuse-or-stamp"
    "0100|stamp:100"          # leading zero: decimal, as the linker reads it
    "|stamp:commit"           # empty: unset, as mkdist takes it (the commit's time)
    "abc|refuse"
)
for row in "${cases[@]}"; do
    value=${row%%|*}
    expect=${row#*|}
    build=$work/epoch-$value
    SOURCE_DATE_EPOCH=$value configure_stub "$src" "$build"
    status=$?
    if [ $status = 1 ]; then
        if [ "$expect" = stamp ] || [ "${expect#stamp:}" != "$expect" ]; then
            fail "SOURCE_DATE_EPOCH=$value: configure refused a value a PE header holds"
        elif ! grep -q SOURCE_DATE_EPOCH "$build.configure.log"; then
            fail "SOURCE_DATE_EPOCH=$value: configure failed without naming SOURCE_DATE_EPOCH"
        fi
        continue
    fi
    if [ $status = 2 ]; then
        fail "SOURCE_DATE_EPOCH=$value: the stub did not build (see $build.build.log)"
        continue
    fi
    want=$value
    if [ "${expect#stamp:}" != "$expect" ]; then want=${expect#stamp:}; fi
    if [ "$want" = commit ]; then
        want=$(git -c safe.directory="$src" -C "$src" log -1 --format=%ct)
    fi
    if [ "$expect" = refuse ]; then
        fail "SOURCE_DATE_EPOCH=$value: configure took it"
        continue
    fi
    got=$(pe_stamp "$build/stub/TDSHLSTB.DLL")
    if [ "$got" != "$want" ]; then
        fail "SOURCE_DATE_EPOCH=$value: configure took it, but the stub is stamped $got" \
             "(the configure step said: $(grep -o 'Time stamp of the programs.*' \
             "$build.configure.log"))"
    fi
done

if [ "$(id -u)" = 0 ] && id nobody > /dev/null 2>&1 && [ -e "$src/.git" ]; then
    clone=$work/foreign-owner/src
    git clone -q --no-checkout "$src" "$clone"
    git -C "$clone" checkout -q "$(git -C "$src" rev-parse HEAD)"
    commit_time=$(git -C "$clone" log -1 --format=%ct)
    chown -R nobody "$work/foreign-owner"
    build=$work/foreign-owner-build
    env -u SOURCE_DATE_EPOCH bash -c "$(declare -f configure_stub); src='$src';
        configure_stub '$clone' '$build'"
    status=$?
    if [ $status = 0 ]; then
        got=$(pe_stamp "$build/stub/TDSHLSTB.DLL")
        if [ "$got" != "$commit_time" ]; then
            fail "a checkout owned by another user: stamped $got, not its commit time" \
                 "$commit_time ($(grep -o 'Time stamp of the programs.*' \
                 "$build.configure.log"))"
        fi
    elif [ $status = 1 ] && ! grep -qi "git\|SOURCE_DATE_EPOCH" "$build.configure.log"; then
        fail "a checkout owned by another user: configure failed without saying why"
    fi
    chown -R "$(id -u)" "$work/foreign-owner"
else
    echo "SKIP: the checkout of another owner needs root, a user nobody and a git checkout"
fi

if [ $failures = 0 ]; then echo "PASS"; exit 0; fi
echo "$failures failure(s)"
exit 1

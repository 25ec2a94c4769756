#!/bin/sh
# check_images.sh OBJDUMP BUILD_DIR
# Checks every .exe and .dll under BUILD_DIR: PE32 for i386, imports only
# kernel32, user32, gdi32, advapi32 and msvcrt (DLLs that Windows always
# takes from the system folder; SETUP.EXE runs from a download folder and
# must not pick up a DLL lying next to it). The product programs SETUP.EXE,
# uidemo.exe and the stub DLL TDSHLSTB.DLL must be GUI images; the vendors'
# command-line tools kxtract.exe and mkdist.exe console ones (run from a
# prompt, they write to it); test programs and test DLLs may be either.
objdump=$1
build=$2
allowed="kernel32.dll user32.dll gdi32.dll advapi32.dll msvcrt.dll"
failures=0
checked=0
fail() {
    echo "FAIL $1: $2"
    failures=$((failures + 1))
}

# Builds of their own inside this one (the signing tests build the product
# again) are left out: another test may be writing them right now.
set --
for cache in $(find "$build" -mindepth 2 -path '*/CMakeFiles' -prune -o -name CMakeCache.txt -print); do
    set -- "$@" -path "$(dirname "$cache")" -prune -o
done
images=$(find "$build" "$@" -path '*/CMakeFiles' -prune -o -type f \( -iname '*.exe' -o -iname '*.dll' \) -print | sort)
for image in $images; do
    name=${image#$build/}
    headers=$("$objdump" -p "$image" 2>&1) || { fail "$name" "objdump cannot read it"; continue; }
    checked=$((checked + 1))
    echo "$headers" | grep -q 'file format pei-i386' || fail "$name" "not an i386 PE image"
    echo "$headers" | grep -Eq '^Magic[[:space:]]+010b' || fail "$name" "not PE32"
    subsystem=$(echo "$headers" | sed -n 's/^Subsystem[[:space:]]*\([0-9a-f]*\).*/\1/p')
    case "$(echo "$name" | tr 'A-Z' 'a-z')" in
    tests/*) wanted="00000002 00000003" ;;  # test programs and test DLLs
    */setup.exe | setup.exe | */uidemo.exe | */tdshlstb.dll) wanted="00000002" ;;
    tools/kxtract/kxtract.exe | tools/mkdist/mkdist.exe) wanted="00000003" ;;
    *) wanted="00000002 00000003" ;;
    esac
    case " $wanted " in
    *" $subsystem "*) ;;
    *) fail "$name" "subsystem $subsystem, wanted one of: $wanted" ;;
    esac
    for dll in $(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: *//p' | tr 'A-Z' 'a-z'); do
        case " $allowed " in
        *" $dll "*) ;;
        *) fail "$name" "imports $dll" ;;
        esac
    done
done

# These are always built; without them the search looked in the wrong place
# or a vendor's program went missing.
for always in tools/uidemo/uidemo.exe tools/kxtract/kxtract.exe tools/mkdist/mkdist.exe; do
    [ -f "$build/$always" ] || fail "$always" "not built"
done
echo "$checked images checked, $failures failures"
[ "$failures" -eq 0 ]

# A Japanese system: Wine in the ja_JP.UTF-8 locale runs with the ANSI and
# OEM code page 932, where the second byte of a character may be 0x5C, the
# backslash ("表" is 0x95 0x5C). Setup must step through its paths by
# character wherever it looks for a separator: a distribution folder
# "表示", an install folder "表示\表" (typed as Unicode; it ends in the
# byte 0x5C), and an archive whose members are named in code page 932:
# "表.txt", "表" and "表示/readme.txt" install exactly under those names
# (the last one under its base name). kxtract.exe, the same engine with
# kept paths, writes "表示/readme.txt" into the folder "表示". The
# welcome dialog suggests the folder of the ".zip" association, in the
# long-name form that its expansion looks up level by level.
. "$(dirname "$0")/lib.sh"
export LC_ALL=ja_JP.UTF-8

if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8'; then
    e2e_fail "the locale ja_JP.UTF-8 is missing (scripts/install-deps.sh generates it)"
    e2e_finish
fi


here=$(cd "$(dirname "$0")" && pwd)
e2e_make_product "$E2E_WORK/product"
e2e_make_dist "$E2E_WORK/product" "$E2E_WORK/dist"
python3 "$here/dbcs_archive.py" "$E2E_WORK/product" "$E2E_WORK/dist/setup.td" ||
    e2e_fail "could not write the archive"
cp -rp "$E2E_WORK/dist" "$E2E_ROOT/表示"

install="$E2E_ROOT/表示/表"
winstall="$E2E_WROOT\\表示\\表"
mkdir -p "$install"

# The suggestion: win.ini associates ".zip" with KESTAL32.EXE in the install
# folder, written in upper case; the long-name expansion, which looks each
# level up, gives the folder as it is on disk, "...\表示\表" in its own
# case. (Cut at the 0x5C inside "表", a level would not be found and the
# suggestion would stay in upper case.)
extensions='HKCU\Software\Microsoft\Windows NT\CurrentVersion\Extensions'
upper_install=$(printf '%s' "$winstall" | sed 's/e2e/E2E/; s/dbcs_names/DBCS_NAMES/')
wine reg add "$extensions" /v zip /d "$upper_install\\KESTAL32.EXE %1" /f >/dev/null 2>&1 ||
    e2e_fail "could not write the .zip association"
e2e_run_setup "$E2E_WORK/setup.report" "$E2E_WROOT\\表示\\SETUP.EXE" "typew:$winstall" press:ok ||
    e2e_fail "the driver reports a failed run"
wine reg delete "$extensions" /v zip /f >/dev/null 2>&1
# The driver reads the welcome dialog's field in the ANSI code page, 932.
{
    printf 'welcome caption "%s" folder "%s"\n' "$E2E_CAPTION" "$winstall" | iconv -f UTF-8 -t CP932
    cat <<EOF
typew "$winstall"
press ok
exit 0
EOF
} > "$E2E_WORK/expected"
e2e_expect_report "$E2E_WORK/setup.report" "$E2E_WORK/expected"
e2e_wait_for "$install/STANDIN.LOG" || e2e_fail "the main program was not started"
e2e_expect_members "$E2E_WORK/product" "$install"
# "表示/readme.txt" goes in under its base name, which is README.TXT's
# (names are compared without regard to case): it replaces that text file,
# as any member of that name does.
for name in $E2E_TEXT_FILES; do
    [ $name = README.TXT ] || e2e_expect_same "$E2E_SAMPLES/text/$name" "$install/$name"
done
[ "$(cat "$install/表.txt" 2>/dev/null)" = "$(printf 'one character and an extension\r')" ] ||
    e2e_fail "表.txt was not installed under its name"
[ "$(cat "$install/表" 2>/dev/null)" = "$(printf 'one character, no extension\r')" ] ||
    e2e_fail "表 was not installed under its name"
[ "$(cat "$install/README.TXT" 2>/dev/null)" = "$(printf 'kept in a folder of two characters\r')" ] ||
    e2e_fail "表示/readme.txt was not installed under its base name"
e2e_expect_absent "$install/.txt"
e2e_expect_absent "$install/示"
e2e_expect_absent "$install/示/readme.txt"
expected_files=$( (ls "$E2E_WORK/product" | sed 's/^KESTAL32.EX_$/KESTAL32.EXE/'
                   echo "$E2E_TEXT_FILES" | tr ' ' '\n'
                   echo TDSHLSTB.DLL; echo STANDIN.LOG; echo 表.txt; echo 表) | sort)
[ "$(ls "$install" | sort)" = "$expected_files" ] ||
    e2e_fail "the install folder holds: $(ls "$install" | tr '\n' ' ')"

# The engine with kept paths: the member's folder must exist, as always.
mkdir -p "$E2E_ROOT/kept/表示"
wine "$E2E_KXTRACT" -q -k "$E2E_WROOT\\表示\\setup.td" "$E2E_WROOT\\kept" >/dev/null ||
    e2e_fail "kxtract.exe -k failed"
[ "$(cat "$E2E_ROOT/kept/表示/readme.txt" 2>/dev/null)" = "$(printf 'kept in a folder of two characters\r')" ] ||
    e2e_fail "kxtract.exe -k did not write 表示/readme.txt"
e2e_expect_present "$E2E_ROOT/kept/表.txt"

e2e_finish

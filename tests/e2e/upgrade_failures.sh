# Failures over an earlier installation that must leave its files sound:
# - a full disk (drive Y:, the prefix's 64 KB tmpfs) while the new stub DLL
#   is written, with less room than it needs even where the earlier one
#   stands: 1054, 1006, and the earlier TDSHLSTB.DLL byte for byte;
# - a read-only TDSHLSTB.DLL (chattr +i: root writes through chmod), which
#   no process holds: 1054 and 1006, without the turn-off prompt 1039 (that
#   there is no wait either the stub-update tests show), the registry
#   untouched, nothing copied;
# - KESTAL32.EX_ held open, as a virus scanner holds a file just written,
#   when setup moves it into place: 1018, then 1006 with the progress
#   dialog's Cancel disabled (a click on it asks nothing), and KESTAL32.EXE
#   the earlier program byte for byte, as Windows NT replaces it (one step)
#   and as the Windows 95 family does (moved aside and back). Under the
#   latter an unhindered upgrade replaces the program and the stub.
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1"
message_1006=$(e2e_message 1006)
immutable=""
trap '[ -n "$immutable" ] && chattr -i "$immutable"; rm -rf "$E2E_WORK"' EXIT

# expect_record REPORT LINE...: the welcome lines for the typed folder, then
# the given lines, then a clean end.
expect_record() {
    local report=$1 folder=$2
    shift 2
    { echo "welcome caption \"$E2E_CAPTION\" folder \"C:\\Program Files\\Kestal\""
      echo "type \"$folder\""
      printf '%s\n' "$@"
      echo "exit 0"; } > "$E2E_WORK/expected"
    e2e_expect_report "$report" "$E2E_WORK/expected"
}
box_1054="box caption \"$E2E_CAPTION\" owner welcome style MB_OK|MB_ICONERROR text \"$(e2e_message 1054)\""
box_1006="box caption \"$E2E_CAPTION\" owner none style MB_OK|MB_ICONINFORMATION|MB_TASKMODAL text \"$message_1006\""

# Full disk: the earlier stub and a filler take the whole drive, so that
# the room the earlier stub holds is less than the new one needs.
yroot=$(e2e_drive_root y)
if [ -z "$yroot" ] || [ "$(df -k --output=size "$yroot" | tail -1)" -gt 1024 ]; then
    e2e_fail "drive Y: is not the small tmpfs of scripts/prefix.d/fulldisk.sh (mounting it needs root)"
else
    full="$yroot/upgrade_failures"
    rm -rf "$full"
    mkdir -p "$full" "$E2E_WORK/earlier"
    yes "Line of the earlier stub." | head -c 12000 > "$full/TDSHLSTB.DLL"
    cp -p "$full/TDSHLSTB.DLL" "$E2E_WORK/earlier/TDSHLSTB.DLL"
    room=$(df -B1 --output=avail "$yroot" | tail -1)
    head -c "$room" /dev/zero > "$full/FILLER.BIN" 2>/dev/null
    e2e_run_setup "$E2E_WORK/full.report" "$E2E_WROOT\\disk1\\SETUP.EXE" \
        "type:Y:\\upgrade_failures" press:ok box:ok box:ok ||
        e2e_fail "full disk: the driver reports a failed run"
    expect_record "$E2E_WORK/full.report" "Y:\\upgrade_failures" "press ok" "$box_1054" \
        "answer ok" "$box_1006" "answer ok"
    e2e_expect_earlier "$full" TDSHLSTB.DLL
    e2e_expect_absent "$full/TDSHLSTB.DL_"
    rm -rf "$full"
fi

# The read-only stub, with the old registration planted and the
# shell-extension setting absent.
install="$E2E_ROOT/ReadOnly"
winstall="$E2E_WROOT\\ReadOnly"
e2e_make_earlier "$install"
e2e_plant_shell_keys
wine reg delete "HKCU\\Software\\Orvell Labs\\Kestal\\fm" /f >/dev/null 2>&1
immutable="$install/TDSHLSTB.DLL"
chattr +i "$immutable" || e2e_fail "chattr +i is not possible here"
e2e_run_setup "$E2E_WORK/readonly.report" "$E2E_WROOT\\disk1\\SETUP.EXE" "type:$winstall" \
    press:ok box:ok box:ok || e2e_fail "read-only stub: the driver reports a failed run"
chattr -i "$immutable"
immutable=""
expect_record "$E2E_WORK/readonly.report" "$winstall" "press ok" "$box_1054" "answer ok" \
    "$box_1006" "answer ok"
e2e_expect_earlier "$install" $E2E_TEXT_FILES KESTAL.CNT KESTAL.INI TIPS.TXT KESTAL32.EXE \
    kestal.hlp TDSHLSTB.DLL
[ "$(e2e_count_shell_keys)" = 16 ] || e2e_fail "read-only stub: the shell-extension keys were deleted"
wine reg query "HKCU\\Software\\Orvell Labs\\Kestal\\fm" /v shlExt >/dev/null 2>&1 &&
    e2e_fail "read-only stub: the shell extension was turned off"

# held_rename CASE PROGRAM: PROGRAM (a copy of SETUP.EXE, for the version
# setting) over an earlier installation, KESTAL32.EX_ locked by the driver
# while the last member is announced (the new program is complete then).
held_rename() {
    local case=$1 program=$2
    install="$E2E_ROOT/$case"
    local winstall="$E2E_WROOT\\$case"
    rm -rf "$E2E_WORK/earlier"
    e2e_make_earlier "$install"
    e2e_run_setup "$E2E_WORK/$case.report" "$E2E_WROOT\\disk1\\$program" "type:$winstall" \
        press:ok hold:TIPS.TXT "lock:$winstall\\KESTAL32.EX_" go box:ok cancel: box:ok ||
        e2e_fail "$case: the driver reports a failed run"
    expect_record "$E2E_WORK/$case.report" "$winstall" "press ok" 'hold at "TIPS.TXT"' \
        "lock \"$winstall\\KESTAL32.EX_\"" go \
        "box caption \"$E2E_CAPTION\" owner progress style MB_OK|MB_ICONERROR text \"$(e2e_message 1018 "$winstall\\KESTAL32.EXE")\"" \
        "answer ok" 'cancel at "TIPS.TXT" (button disabled)' \
        "box caption \"$E2E_CAPTION\" owner none style MB_OK|MB_ICONINFORMATION text \"$message_1006\"" \
        "answer ok"
    e2e_expect_earlier "$install" KESTAL32.EXE
    e2e_expect_same "$E2E_WORK/product/KESTAL32.EX_" "$install/KESTAL32.EX_"
    e2e_expect_absent "$install/KESTAL32.EX~"
    sleep 1
    e2e_expect_absent "$install/STANDIN.LOG"
}

held_rename HeldNT SETUP.EXE

cp -p "$E2E_ROOT/disk1/SETUP.EXE" "$E2E_ROOT/disk1/SETUP95.EXE"
wine reg add "HKCU\\Software\\Wine\\AppDefaults\\SETUP95.EXE" /v Version /d win95 /f >/dev/null 2>&1
held_rename Held95 SETUP95.EXE

# Windows 95, nothing in the way: the program and the stub are replaced,
# nothing is left beside them.
install="$E2E_ROOT/Upgrade95"
winstall="$E2E_WROOT\\Upgrade95"
rm -rf "$E2E_WORK/earlier"
e2e_make_earlier "$install"
e2e_run_setup "$E2E_WORK/upgrade95.report" "$E2E_WROOT\\disk1\\SETUP95.EXE" "type:$winstall" \
    press:ok || e2e_fail "upgrade95: the driver reports a failed run"
expect_record "$E2E_WORK/upgrade95.report" "$winstall" "press ok"
e2e_expect_members "$E2E_WORK/product" "$install"
e2e_expect_stamp "$E2E_ROOT/disk1/SETUP.EXE" "$install/TDSHLSTB.DLL"
for name in KESTAL32.EX_ KESTAL32.EX~ TDSHLSTB.DL_ TDSHLSTB.DL~; do
    e2e_expect_absent "$install/$name"
done
e2e_wait_for "$install/STANDIN.LOG" || e2e_fail "upgrade95: the main program was not started"
wine reg delete "HKCU\\Software\\Wine\\AppDefaults\\SETUP95.EXE" /f >/dev/null 2>&1

e2e_finish

# Typed folders that mean one folder: refused at OK with 1024 when they name
# a device or hold a folder where setup writes a file (at once: no wait, no
# turn-off prompt, the shell-extension setting and keys untouched); the
# distribution folder in another spelling refused with 1016, its files
# untouched; a folder typed with trailing blanks is installed whole into the
# folder that Windows creates for it.
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1"
e2e_plant_shell_keys
setting_key='HKCU\Software\Orvell Labs\Kestal\fm'
wine reg add "$setting_key" /v shlExt /d 1 /f >/dev/null 2>&1

# A folder named TDSHLSTB.DLL in the install folder, then a device, then the
# distribution folder through ".", then Cancel.
mkdir -p "$E2E_ROOT/Stubbed/TDSHLSTB.DLL"
invalid="box caption \"$E2E_CAPTION\" owner welcome style MB_OK|MB_ICONERROR text \"$(e2e_message 1024)\""
started=$(date +%s)
e2e_run_setup "$E2E_WORK/refused.report" "$E2E_WROOT\\disk1\\SETUP.EXE" \
    "type:$E2E_WROOT\\Stubbed" press:ok box:ok "type:$E2E_WROOT\\aux" press:ok box:ok \
    "type:$E2E_WROOT\\disk1\\." press:ok box:ok press:cancel box:ok ||
    e2e_fail "the driver reports a failed run"
took=$(( $(date +%s) - started ))
{
    echo "welcome caption \"$E2E_CAPTION\" folder \"C:\\Program Files\\Kestal\""
    echo "type \"$E2E_WROOT\\Stubbed\""
    echo "press ok"
    echo "$invalid"
    echo "answer ok"
    echo "type \"$E2E_WROOT\\aux\""
    echo "press ok"
    echo "$invalid"
    echo "answer ok"
    echo "type \"$E2E_WROOT\\disk1\\.\""
    echo "press ok"
    echo "box caption \"$E2E_CAPTION\" owner welcome style MB_OK|MB_ICONERROR text \"$(e2e_message 1016)\""
    echo "answer ok"
    echo "press cancel"
    echo "box caption \"$E2E_CAPTION\" owner none style MB_OK|MB_ICONINFORMATION|MB_TASKMODAL text \"$(e2e_message 1006)\""
    echo "answer ok"
    echo "exit 0"
} > "$E2E_WORK/expected"
e2e_expect_report "$E2E_WORK/refused.report" "$E2E_WORK/expected"
[ "$took" -lt 15 ] || e2e_fail "the refusals took $took s (the stub's waits alone take 16.5 s)"
[ "$(ls -A "$E2E_ROOT/Stubbed")" = TDSHLSTB.DLL ] ||
    e2e_fail "the refused folder holds: $(ls -A "$E2E_ROOT/Stubbed" | tr '\n' ' ')"
e2e_expect_absent "$E2E_ROOT/aux"
for name in $E2E_TEXT_FILES; do
    cmp -s "$E2E_SAMPLES/text/$name" "$E2E_ROOT/disk1/$name" ||
        e2e_fail "the distribution's $name changed"
done
wine reg query "$setting_key" /v shlExt 2>/dev/null | tr -d '\r' | grep -q 'REG_SZ *1$' ||
    e2e_fail "the shell-extension setting changed"
[ "$(e2e_count_shell_keys)" = 16 ] || e2e_fail "shell-extension keys were deleted"

# Trailing blanks: Windows creates "Kestal TB"; every file lands in it.
install="$E2E_ROOT/Kestal TB"
e2e_install_quietly "$E2E_WORK/blanks.report" "$E2E_WROOT\\Kestal TB   "
e2e_expect_members "$E2E_WORK/product" "$install"
for name in $E2E_TEXT_FILES TDSHLSTB.DLL; do
    e2e_expect_present "$install/$name"
done
e2e_wait_for "$install/STANDIN.LOG" || e2e_fail "the main program was not started"
[ "$(ls "$E2E_ROOT" | sort | tr '\n' ' ')" = "Kestal TB Stubbed disk1 " ] ||
    e2e_fail "the scenario's folder holds: $(ls "$E2E_ROOT" | tr '\n' ' ')"
sleep 1
printf 'command line: "%s\\KESTAL32.EXE" /installS /f:""\ncurrent folder: %s\n' \
    "$E2E_WROOT\\Kestal TB" "$E2E_WROOT\\Kestal TB" > "$E2E_WORK/expected.log"
diff -u "$E2E_WORK/expected.log" <(tr -d '\r' < "$install/STANDIN.LOG") ||
    e2e_fail "the main program's record differs"

wine reg delete "$setting_key" /v shlExt /f >/dev/null 2>&1
e2e_finish

# The Windows version test, through Wine's per-program version setting:
# Win32s (Wine's "win31": platform 0) and Windows NT 3.51 are refused with
# message 1052 before anything else happens; Windows 95 (platform 1) and
# NT 4.0 pass and reach the welcome dialog. The setting is keyed by the
# program's file name, so each case runs a copy of SETUP.EXE of its own.
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1"

box_1052="box caption \"$E2E_CAPTION\" owner none style MB_OK|MB_ICONERROR text \"$(e2e_message 1052)\""
message_1006=$(e2e_message 1006)

# run_version VERSION PROGRAM: SETUP.EXE copied as PROGRAM, seen as VERSION.
run_version() {
    local version=$1 program=$2
    cp -p "$E2E_ROOT/disk1/SETUP.EXE" "$E2E_ROOT/disk1/$program"
    wine reg add "HKCU\\Software\\Wine\\AppDefaults\\$program" /v Version /d "$version" /f \
        >/dev/null 2>&1
    shift 2
    e2e_run_setup "$E2E_WORK/$version.report" "$E2E_WROOT\\disk1\\$program" "$@" ||
        e2e_fail "$version: the driver reports a failed run"
    wine reg delete "HKCU\\Software\\Wine\\AppDefaults\\$program" /f >/dev/null 2>&1
}

for refused in win31:SETUPW31.EXE nt351:SETUPN35.EXE; do
    run_version "${refused%%:*}" "${refused#*:}" box:ok
    cat > "$E2E_WORK/expected" <<EOF
$box_1052
answer ok
exit 0
EOF
    e2e_expect_report "$E2E_WORK/${refused%%:*}.report" "$E2E_WORK/expected"
done

for accepted in win95:SETUP95.EXE nt40:SETUPN40.EXE; do
    run_version "${accepted%%:*}" "${accepted#*:}" press:cancel box:ok
    cat > "$E2E_WORK/expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
press cancel
box caption "$E2E_CAPTION" owner none style MB_OK|MB_ICONINFORMATION|MB_TASKMODAL text "$message_1006"
answer ok
exit 0
EOF
    e2e_expect_report "$E2E_WORK/${accepted%%:*}.report" "$E2E_WORK/expected"
done

e2e_finish

# A Cancel that arrives while the welcome dialog's OK handler runs its
# checks, over an earlier installation: the folder holds the help file, so
# the read-only test waits up to 250 ms dispatching the dialog's messages,
# and the driver queues OK and Cancel at once. The Cancel ends setup with
# message 1006 (task-modal, no owner), and nothing is installed: the
# earlier installation is as it was, byte for byte, no stub is written and
# nothing is started.
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1"
install="$E2E_ROOT/Kestal"
winstall="$E2E_WROOT\\Kestal"
e2e_make_earlier "$install"

e2e_run_setup "$E2E_WORK/setup.report" "$E2E_WROOT\\disk1\\SETUP.EXE" "type:$winstall" \
    press:ok,cancel box:ok || e2e_fail "the driver reports a failed run"
cat > "$E2E_WORK/expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
type "$winstall"
press ok,cancel
box caption "$E2E_CAPTION" owner none style MB_OK|MB_ICONINFORMATION|MB_TASKMODAL text "$(e2e_message 1006)"
answer ok
exit 0
EOF
e2e_expect_report "$E2E_WORK/setup.report" "$E2E_WORK/expected"
e2e_expect_earlier "$install" $E2E_TEXT_FILES KESTAL.CNT KESTAL.INI TIPS.TXT KESTAL32.EXE \
    kestal.hlp TDSHLSTB.DLL
e2e_expect_absent "$install/KESTAL32.EX_"
e2e_expect_absent "$install/TDSHLSTB.DL_"
sleep 1
e2e_expect_absent "$install/STANDIN.LOG"

e2e_finish

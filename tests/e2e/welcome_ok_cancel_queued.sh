# A Cancel queued with OK while the OK handler runs, over an earlier
# installation that holds no help file: the read-only test has nothing to
# wait for, so the handler reaches the stub update (which dispatches the
# queued Cancel only after it has disabled the buttons) without having seen
# the Cancel. The Cancel was clicked while the button was live: it must end
# setup with 1006 and nothing installed, as it does when the help file is
# there (welcome_checks_cancel.sh).
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1"
install="$E2E_ROOT/Kestal"
winstall="$E2E_WROOT\\Kestal"
e2e_make_earlier "$install"
rm "$install/kestal.hlp"

e2e_run_setup "$E2E_WORK/setup.report" "$E2E_WROOT\\disk1\\SETUP.EXE" "type:$winstall" \
    press:ok,cancel box:ok || e2e_fail "the driver reports a failed run"
cat > "$E2E_WORK/expected" <<EOF2
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
type "$winstall"
press ok,cancel
box caption "$E2E_CAPTION" owner none style MB_OK|MB_ICONINFORMATION|MB_TASKMODAL text "$(e2e_message 1006)"
answer ok
exit 0
EOF2
e2e_expect_report "$E2E_WORK/setup.report" "$E2E_WORK/expected"
e2e_expect_earlier "$install" $E2E_TEXT_FILES KESTAL.CNT KESTAL.INI TIPS.TXT KESTAL32.EXE \
    TDSHLSTB.DLL
e2e_expect_absent "$install/KESTAL32.EX_"
e2e_expect_absent "$install/TDSHLSTB.DL_"
sleep 1
e2e_expect_absent "$install/STANDIN.LOG"

e2e_finish

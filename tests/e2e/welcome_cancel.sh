# Cancel in the welcome dialog: message 1006 (task-modal, no owner), exit
# code 0, and nothing written: neither the suggested nor a typed folder.
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1"

e2e_run_setup "$E2E_WORK/setup.report" "$E2E_WROOT\\disk1\\SETUP.EXE" \
    "type:$E2E_WROOT\\Kestal" press:cancel box:ok || e2e_fail "the driver reports a failed run"
cat > "$E2E_WORK/expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
type "$E2E_WROOT\\Kestal"
press cancel
box caption "$E2E_CAPTION" owner none style MB_OK|MB_ICONINFORMATION|MB_TASKMODAL text "$(e2e_message 1006)"
answer ok
exit 0
EOF
e2e_expect_report "$E2E_WORK/setup.report" "$E2E_WORK/expected"
e2e_expect_absent "$E2E_ROOT/Kestal"
e2e_expect_absent "$WINEPREFIX/drive_c/Program Files/Kestal"

e2e_finish

# The main program cannot be moved into place: a read-only KESTAL32.EXE
# stands in the install folder, which setup cannot delete and MoveFileA
# does not replace. Message 1018 with the final name (owner the
# progress dialog), then 1006 (no owner, not task-modal: the progress
# dialog is still up); the underscore file is gone and nothing is started.
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1"
install="$E2E_ROOT/Kestal"
winstall="$E2E_WROOT\\Kestal"
mkdir -p "$install"
echo "old program" > "$install/KESTAL32.EXE"
chmod a-w "$install/KESTAL32.EXE"

e2e_run_setup "$E2E_WORK/setup.report" "$E2E_WROOT\\disk1\\SETUP.EXE" "type:$winstall" press:ok \
    box:ok box:ok || e2e_fail "the driver reports a failed run"
cat > "$E2E_WORK/expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
type "$winstall"
press ok
box caption "$E2E_CAPTION" owner progress style MB_OK|MB_ICONERROR text "$(e2e_message 1018 "$winstall\\KESTAL32.EXE")"
answer ok
box caption "$E2E_CAPTION" owner none style MB_OK|MB_ICONINFORMATION text "$(e2e_message 1006)"
answer ok
exit 0
EOF
e2e_expect_report "$E2E_WORK/setup.report" "$E2E_WORK/expected"

e2e_expect_absent "$install/KESTAL32.EX_"
[ "$(cat "$install/KESTAL32.EXE")" = "old program" ] || e2e_fail "the read-only KESTAL32.EXE was replaced"
for name in KESTAL.CNT KESTAL.INI TIPS.TXT $E2E_TEXT_FILES; do
    e2e_expect_present "$install/$name"
done
sleep 1
e2e_expect_absent "$install/STANDIN.LOG"

e2e_finish

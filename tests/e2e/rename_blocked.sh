# The main program cannot be moved into place: a read-only KESTAL32.EXE
# stands in the install folder, which setup cannot delete and MoveFileA
# does not replace. Message 1018 with the final name (owner the
# progress dialog), then 1006 (no owner, not task-modal: the progress
# dialog is still up); the underscore file is gone and nothing is started.
# Then a distribution whose archive delivers no KESTAL32.EX_, over an
# earlier installation: the same two messages, and the earlier
# KESTAL32.EXE is kept, since there is no new program to take its place.
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1"
install="$E2E_ROOT/Kestal"
winstall="$E2E_WROOT\\Kestal"
mkdir -p "$install"
echo "old program" > "$install/KESTAL32.EXE"
chmod a-w "$install/KESTAL32.EXE"

# expect_refused_move REPORT WINSTALL: the record of a run into WINSTALL
# whose main program could not be put in place.
expect_refused_move() {
    cat > "$E2E_WORK/expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
type "$2"
press ok
box caption "$E2E_CAPTION" owner progress style MB_OK|MB_ICONERROR text "$(e2e_message 1018 "$2\\KESTAL32.EXE")"
answer ok
box caption "$E2E_CAPTION" owner none style MB_OK|MB_ICONINFORMATION text "$(e2e_message 1006)"
answer ok
exit 0
EOF
    e2e_expect_report "$1" "$E2E_WORK/expected"
}

e2e_run_setup "$E2E_WORK/setup.report" "$E2E_WROOT\\disk1\\SETUP.EXE" "type:$winstall" press:ok \
    box:ok box:ok || e2e_fail "the driver reports a failed run"
expect_refused_move "$E2E_WORK/setup.report" "$winstall"

e2e_expect_absent "$install/KESTAL32.EX_"
[ "$(cat "$install/KESTAL32.EXE")" = "old program" ] || e2e_fail "the read-only KESTAL32.EXE was replaced"
for name in KESTAL.CNT KESTAL.INI TIPS.TXT $E2E_TEXT_FILES; do
    e2e_expect_present "$install/$name"
done
sleep 1
e2e_expect_absent "$install/STANDIN.LOG"

# No KESTAL32.EX_ in the archive, an earlier installation in the folder.
mkdir -p "$E2E_WORK/without"
cp -p "$E2E_WORK/product"/* "$E2E_WORK/without"/
rm "$E2E_WORK/without/KESTAL32.EX_"
e2e_make_dist "$E2E_WORK/without" "$E2E_ROOT/disk2" 2>/dev/null
install="$E2E_ROOT/Earlier"
winstall="$E2E_WROOT\\Earlier"
mkdir -p "$install"
echo "earlier program" > "$install/KESTAL32.EXE"
e2e_run_setup "$E2E_WORK/without.report" "$E2E_WROOT\\disk2\\SETUP.EXE" "type:$winstall" \
    press:ok box:ok box:ok || e2e_fail "without: the driver reports a failed run"
expect_refused_move "$E2E_WORK/without.report" "$winstall"
[ "$(cat "$install/KESTAL32.EXE" 2>/dev/null)" = "earlier program" ] ||
    e2e_fail "without: the earlier KESTAL32.EXE is gone"
for name in KESTAL.CNT KESTAL.INI TIPS.TXT $E2E_TEXT_FILES; do
    e2e_expect_present "$install/$name"
done
sleep 1
e2e_expect_absent "$install/STANDIN.LOG"

e2e_finish

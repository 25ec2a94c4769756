# A damaged archive (one byte of a stored member changed after mkdist
# verified it, as a bad download would): the engine's message, owned by the
# progress dialog with the system's caption, then message 1006; the member
# after the damaged one is not extracted and nothing is started.
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"
printf 'Kestal sample data.\r\nDAMAGE-MARK: this line is changed by the test.\r\n' \
    > "$E2E_WORK/product/DAMAGED.TXT"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1" -0
offset=$(grep -abo 'DAMAGE-MARK' "$E2E_ROOT/disk1/setup.td" | head -1 | cut -d: -f1)
[ -n "$offset" ] || { echo "FAIL: the stored member's text is not in the archive"; exit 1; }
printf 'X' | dd of="$E2E_ROOT/disk1/setup.td" bs=1 seek="$offset" conv=notrunc status=none

install="$E2E_ROOT/Kestal"
winstall="$E2E_WROOT\\Kestal"
e2e_run_setup "$E2E_WORK/setup.report" "$E2E_WROOT\\disk1\\SETUP.EXE" "type:$winstall" press:ok \
    box:ok box:ok || e2e_fail "the driver reports a failed run"
# The two CRC values are the engine's to compute; only their form counts:
# every run of eight hex digits in the engine's box is masked.
sed -i -E '/^box caption "Error"/ s/(^|[^0-9a-f])[0-9a-f]{8}([^0-9a-f]|$)/\1########\2/g' \
    "$E2E_WORK/setup.report"
cat > "$E2E_WORK/expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
type "$winstall"
press ok
box caption "Error" owner progress style MB_OK|MB_ICONERROR text "$(e2e_message 1033 "$winstall\\DAMAGED.TXT" "########" "########")"
answer ok
box caption "$E2E_CAPTION" owner none style MB_OK|MB_ICONINFORMATION|MB_TASKMODAL text "$(e2e_message 1006)"
answer ok
exit 0
EOF
e2e_expect_report "$E2E_WORK/setup.report" "$E2E_WORK/expected"

# The damaged member leaves no file; members are extracted in name order:
# DAMAGED.TXT comes before the rest.
e2e_expect_absent "$install/DAMAGED.TXT"
for name in KESTAL.CNT KESTAL.INI KESTAL32.EX_ KESTAL32.EXE TIPS.TXT; do
    e2e_expect_absent "$install/$name"
done
for name in $E2E_TEXT_FILES; do
    e2e_expect_present "$install/$name"
done
sleep 1
e2e_expect_absent "$install/STANDIN.LOG"

e2e_finish

# A damaged member over an earlier installation: the first setup installs
# the product, the second one's archive has one byte of a stored member
# changed (as a bad download would). The engine's message, then message
# 1006; the earlier file of that member is not left in place cut or
# damaged and dated as the new member: no file of its name remains. The
# earlier main program stays and nothing is started.
. "$(dirname "$0")/lib.sh"

install="$E2E_ROOT/Kestal"
winstall="$E2E_WROOT\\Kestal"

e2e_make_product "$E2E_WORK/first"
printf 'Kestal sample data, first edition.\r\n' > "$E2E_WORK/first/DAMAGED.TXT"
e2e_make_dist "$E2E_WORK/first" "$E2E_ROOT/disk1" -0
e2e_install_quietly "$E2E_WORK/first.report" "$winstall"
e2e_expect_same "$E2E_WORK/first/DAMAGED.TXT" "$install/DAMAGED.TXT"
e2e_wait_for "$install/STANDIN.LOG" || e2e_fail "the first setup did not start the main program"
sleep 1
rm -f "$install/STANDIN.LOG"
cp -p "$install/KESTAL32.EXE" "$E2E_WORK/KESTAL32.EXE.first"

e2e_make_product "$E2E_WORK/second"
printf 'Kestal sample data.\r\nDAMAGE-MARK: this line is changed by the test.\r\n' \
    > "$E2E_WORK/second/DAMAGED.TXT"
touch -d '2024-02-03 04:05:06' "$E2E_WORK/second/DAMAGED.TXT"
rm -rf "$E2E_ROOT/disk1"
e2e_make_dist "$E2E_WORK/second" "$E2E_ROOT/disk1" -0
offset=$(grep -abo 'DAMAGE-MARK' "$E2E_ROOT/disk1/setup.td" | head -1 | cut -d: -f1)
[ -n "$offset" ] || { echo "FAIL: the stored member's text is not in the archive"; exit 1; }
printf 'X' | dd of="$E2E_ROOT/disk1/setup.td" bs=1 seek="$offset" conv=notrunc status=none

e2e_run_setup "$E2E_WORK/setup.report" "$E2E_WROOT\\disk1\\SETUP.EXE" "type:$winstall" press:ok \
    box:ok box:ok || e2e_fail "the driver reports a failed run"
sed -i -E '/^box caption "Error"/ s/(^|[^0-9a-f])[0-9a-f]{8}([^0-9a-f]|$)/\1########\2/g' \
    "$E2E_WORK/setup.report"
cat > "$E2E_WORK/expected" <<EOT
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
type "$winstall"
press ok
box caption "Error" owner progress style MB_OK|MB_ICONERROR text "$(e2e_message 1033 "$winstall\\DAMAGED.TXT" "########" "########")"
answer ok
box caption "$E2E_CAPTION" owner none style MB_OK|MB_ICONINFORMATION|MB_TASKMODAL text "$(e2e_message 1006)"
answer ok
exit 0
EOT
e2e_expect_report "$E2E_WORK/setup.report" "$E2E_WORK/expected"

# No file of the damaged member's name, dated as the member or not.
e2e_expect_absent "$install/DAMAGED.TXT"
for file in "$install"/*; do
    [ "$(stat -c %Y "$file")" != "$(( $(stat -c %Y "$E2E_WORK/second/DAMAGED.TXT") / 2 * 2 ))" ] ||
        e2e_fail "$file carries the damaged member's time"
done
# The earlier main program stays; nothing is started.
e2e_expect_same "$E2E_WORK/KESTAL32.EXE.first" "$install/KESTAL32.EXE"
e2e_expect_absent "$install/KESTAL32.EX_"
sleep 1
e2e_expect_absent "$install/STANDIN.LOG"

e2e_finish

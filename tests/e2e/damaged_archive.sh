# A damaged archive (one byte of a stored member changed after mkdist
# verified it, as a bad download would): the engine's message, owned by the
# progress dialog with the system's caption, then message 1006; the member
# after the damaged one is not extracted and nothing is started. The same
# for an encrypted archive (mkdist -e, as a vendor ships it): the CRC check
# holds for encrypted members too.
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"
printf 'Kestal sample data.\r\nDAMAGE-MARK: this line is changed by the test.\r\n' \
    > "$E2E_WORK/product/DAMAGED.TXT"

# damage_plain ARCHIVE: the stored member's marked text gets an X.
damage_plain() {
    local offset
    offset=$(grep -abo 'DAMAGE-MARK' "$1" | head -1 | cut -d: -f1)
    [ -n "$offset" ] || { echo "FAIL: the stored member's text is not in the archive"; exit 1; }
    printf 'X' | dd of="$1" bs=1 seek="$offset" conv=notrunc status=none
}

# damage_encrypted ARCHIVE: one byte of DAMAGED.TXT's encrypted data, after
# its 12-byte encryption header, is changed (its text cannot be found).
damage_encrypted() {
    python3 - "$1" <<'EOF' || { echo "FAIL: no encrypted DAMAGED.TXT in the archive"; exit 1; }
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = 0
while data[at:at + 4] == b'PK\x03\x04':
    flags, = struct.unpack_from('<H', data, at + 6)
    size, = struct.unpack_from('<I', data, at + 18)
    name_length, extra_length = struct.unpack_from('<HH', data, at + 26)
    start = at + 30 + name_length + extra_length
    if data[at + 30:at + 30 + name_length] == b'DAMAGED.TXT':
        assert flags & 1 and size > 12 + 20
        data[start + 12 + 20] ^= 0x01
        open(sys.argv[1], 'wb').write(data)
        sys.exit(0)
    at = start + size
sys.exit(1)
EOF
}

for variant in plain encrypted; do
    if [ "$variant" = plain ]; then
        e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/$variant" -0
        damage_plain "$E2E_ROOT/$variant/setup.td"
    else
        e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/$variant" -e -0
        damage_encrypted "$E2E_ROOT/$variant/setup.td"
    fi
    install="$E2E_ROOT/Kestal-$variant"
    winstall="$E2E_WROOT\\Kestal-$variant"
    report="$E2E_WORK/setup-$variant.report"
    e2e_run_setup "$report" "$E2E_WROOT\\$variant\\SETUP.EXE" "type:$winstall" press:ok \
        box:ok box:ok || e2e_fail "$variant: the driver reports a failed run"
    # The two CRC values are the engine's to compute; only their form
    # counts: every run of eight hex digits in the engine's box is masked.
    sed -i -E '/^box caption "Error"/ s/(^|[^0-9a-f])[0-9a-f]{8}([^0-9a-f]|$)/\1########\2/g' \
        "$report"
    cat > "$E2E_WORK/expected-$variant" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
type "$winstall"
press ok
box caption "Error" owner progress style MB_OK|MB_ICONERROR text "$(e2e_message 1033 "$winstall\\DAMAGED.TXT" "########" "########")"
answer ok
box caption "$E2E_CAPTION" owner none style MB_OK|MB_ICONINFORMATION|MB_TASKMODAL text "$(e2e_message 1006)"
answer ok
exit 0
EOF
    e2e_expect_report "$report" "$E2E_WORK/expected-$variant"

    # The damaged member leaves no file; members are extracted in name
    # order: DAMAGED.TXT comes before the rest.
    e2e_expect_absent "$install/DAMAGED.TXT"
    for name in KESTAL.CNT KESTAL.INI KESTAL32.EX_ KESTAL32.EXE TIPS.TXT; do
        e2e_expect_absent "$install/$name"
    done
    for name in $E2E_TEXT_FILES; do
        e2e_expect_present "$install/$name"
    done
    sleep 1
    e2e_expect_absent "$install/STANDIN.LOG"
done

e2e_finish

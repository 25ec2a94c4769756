# Cancel confirmed over an earlier installation at the boundaries where
# setup starts a file: while the last text file is copied, and when the
# first and a middle member of the archive are announced. The driver holds
# setup (through its probe) at the moment the status line names the file,
# clicks Cancel and lets it go on, so that the click is taken at the very
# next message pump: the announcement of the first member, or of the
# middle one. Every file that setup has not written is the earlier
# installation's, byte for byte and with its time; the files before are
# the new ones; message 1006 follows and nothing is started.
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1"

# cancel_at CASE STATUS: setup into a folder of its own over an earlier
# installation, cancelled at the moment the status line shows STATUS.
cancel_at() {
    local case=$1 status=$2
    install="$E2E_ROOT/$case"
    local winstall="$E2E_WROOT\\$case"
    rm -rf "$E2E_WORK/earlier"
    e2e_make_earlier "$install"
    e2e_run_setup "$E2E_WORK/$case.report" "$E2E_WROOT\\disk1\\SETUP.EXE" "type:$winstall" \
        press:ok "hold:$status" "cancel:$status" go box:yes box:ok ||
        e2e_fail "$case: the driver reports a failed run"
    cat > "$E2E_WORK/expected" <<EOF2
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
type "$winstall"
press ok
hold at "$status"
cancel at "$status"
go
box caption "$E2E_CAPTION" owner progress style MB_YESNO|MB_ICONQUESTION text "$(e2e_message 1005)"
answer yes
box caption "$E2E_CAPTION" owner none style MB_OK|MB_ICONINFORMATION|MB_TASKMODAL text "$(e2e_message 1006)"
answer ok
exit 0
EOF2
    e2e_expect_report "$E2E_WORK/$case.report" "$E2E_WORK/expected"
}

# The text files are all copied before the first member, whose
# announcement takes the click: no member is touched.
for case in LastTextFile:ORDER.TXT FirstMember:KESTAL.CNT; do
    cancel_at "${case%%:*}" "${case#*:}"
    for name in $E2E_TEXT_FILES; do
        e2e_expect_same "$E2E_ROOT/disk1/$name" "$install/$name"
    done
    e2e_expect_earlier "$install" KESTAL.CNT KESTAL.INI TIPS.TXT KESTAL32.EXE kestal.hlp
    e2e_expect_absent "$install/KESTAL32.EX_"
done

# The middle member: the one before it is the new one, it and every later
# one the earlier installation's.
cancel_at MiddleMember KESTAL.INI
e2e_expect_same "$E2E_WORK/product/KESTAL.CNT" "$install/KESTAL.CNT"
e2e_expect_earlier "$install" KESTAL.INI TIPS.TXT KESTAL32.EXE kestal.hlp
e2e_expect_absent "$install/KESTAL32.EX_"

sleep 1
for case in LastTextFile FirstMember MiddleMember; do
    e2e_expect_absent "$E2E_ROOT/$case/STANDIN.LOG"
done

e2e_finish

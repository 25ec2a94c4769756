# Neither hand-off command line starts: the product ships no stand-in, its
# KESTAL32.EX_ is no program. Both WinExec calls fail and setup says
# "Error running" with the install folder, under the system's caption.
# Then the second, folder-less command line on its own: with a main program
# beside SETUP.EXE (where WinExec looks first), it starts that one, in the
# install folder as its current folder, without a message.
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"
printf 'This is not a program.\r\n' > "$E2E_WORK/product/KESTAL32.EX_"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1"
install="$E2E_ROOT/Kestal"
winstall="$E2E_WROOT\\Kestal"

e2e_run_setup "$E2E_WORK/setup.report" "$E2E_WROOT\\disk1\\SETUP.EXE" "type:$winstall" press:ok \
    box:ok || e2e_fail "the driver reports a failed run"
cat > "$E2E_WORK/expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
type "$winstall"
press ok
box caption "Error" owner none style MB_OK text "Error running $winstall\\KESTAL32.EXE"
answer ok
exit 0
EOF
e2e_expect_report "$E2E_WORK/setup.report" "$E2E_WORK/expected"
e2e_expect_present "$install/KESTAL32.EXE"
e2e_expect_absent "$install/KESTAL32.EX_"

# The second command line alone: a main program beside SETUP.EXE.
cp "$E2E_STANDIN" "$E2E_ROOT/disk1/KESTAL32.EXE"
install="$E2E_ROOT/Second"
winstall="$E2E_WROOT\\Second"
e2e_install_quietly "$E2E_WORK/second.report" "$winstall"
if e2e_wait_for "$E2E_ROOT/disk1/STANDIN.LOG"; then
    sleep 0.5
    cat > "$E2E_WORK/expected.log" <<EOF
command line: KESTAL32.EXE /installS /f:""
current folder: $winstall
EOF
    diff -u "$E2E_WORK/expected.log" <(tr -d '\r' < "$E2E_ROOT/disk1/STANDIN.LOG") ||
        e2e_fail "second: the main program's record differs"
else
    e2e_fail "second: the folder-less command line started nothing"
fi

e2e_finish

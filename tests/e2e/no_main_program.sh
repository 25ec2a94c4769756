# Neither hand-off command line starts: the product ships no stand-in, its
# KESTAL32.EX_ is no program. Both WinExec calls fail and setup says
# "Error running" with the install folder, under the system's caption.
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"
printf 'This is not a program.\r\n' > "$E2E_WORK/product/KESTAL32.EX_"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1"
install="$E2E_ROOT/Kestal"
winstall="$E2E_WROOT\\Kestal"

e2e_run_setup "$E2E_WORK/setup.report" "$E2E_WROOT\\disk1\\SETUP.EXE" "type:$winstall" press:ok \
    box:ok || e2e_fail "the driver reports a failed run"
cat > "$E2E_WORK/expected" <<EOF
welcome caption "Kestal Setup" folder "C:\\Program Files\\Kestal"
type "$winstall"
press ok
box caption "Error" owner none style MB_OK text "Error running $winstall\\KESTAL32.EXE"
answer ok
exit 0
EOF
e2e_expect_report "$E2E_WORK/setup.report" "$E2E_WORK/expected"
e2e_expect_present "$install/KESTAL32.EXE"
e2e_expect_absent "$install/KESTAL32.EX_"

e2e_finish

# Neither hand-off command line starts: the product ships no stand-in, its
# KESTAL32.EX_ is no program. Both attempts fail and setup says "Error
# running" with the install folder, under the system's caption.
# Then the second attempt, which looks for the program elsewhere: a
# KESTAL32.EXE beside SETUP.EXE (where WinExec would look first, and where
# anyone who can write to the download folder may have put one) never
# runs, not even with setup's folder on the search path; one found through
# the search path (PATH) starts, in the install folder as its current
# folder, without a message.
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

# expect_error_running REPORT FOLDER: the record of a run whose hand-off
# found no program to start.
expect_error_running() {
    cat > "$E2E_WORK/expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
type "$2"
press ok
box caption "Error" owner none style MB_OK text "Error running $2\\KESTAL32.EXE"
answer ok
exit 0
EOF
    e2e_expect_report "$1" "$E2E_WORK/expected"
}

# A main program beside SETUP.EXE is never started, also where PATH names
# setup's own folder.
cp "$E2E_STANDIN" "$E2E_ROOT/disk1/KESTAL32.EXE"
for round in Beside OnPath; do
    winstall="$E2E_WROOT\\$round"
    path_setting=""
    [ $round = OnPath ] && path_setting="$E2E_WROOT\\disk1"
    WINEPATH="$path_setting" e2e_run_setup "$E2E_WORK/$round.report" "$E2E_WROOT\\disk1\\SETUP.EXE" \
        "type:$winstall" press:ok box:ok || e2e_fail "$round: the driver reports a failed run"
    expect_error_running "$E2E_WORK/$round.report" "$winstall"
    sleep 0.5
    e2e_expect_absent "$E2E_ROOT/disk1/STANDIN.LOG"
done

# A main program found through the search path is started by its full path.
mkdir -p "$E2E_ROOT/tools"
cp "$E2E_STANDIN" "$E2E_ROOT/tools/KESTAL32.EXE"
winstall="$E2E_WROOT\\FromPath"
WINEPATH="$E2E_WROOT\\nothing;$E2E_WROOT\\tools" e2e_install_quietly "$E2E_WORK/path.report" \
    "$winstall"
if e2e_wait_for "$E2E_ROOT/tools/STANDIN.LOG"; then
    sleep 0.5
    cat > "$E2E_WORK/expected.log" <<EOF
command line: "$E2E_WROOT\\tools\\KESTAL32.EXE" /installS /f:""
current folder: $winstall
EOF
    diff -u "$E2E_WORK/expected.log" <(tr -d '\r' < "$E2E_ROOT/tools/STANDIN.LOG") ||
        e2e_fail "path: the main program's record differs"
else
    e2e_fail "path: the main program on the search path was not started"
fi
e2e_expect_absent "$E2E_ROOT/disk1/STANDIN.LOG"

e2e_finish

# A main-program window is open: message 1025 with Retry and Cancel. Retry
# while the window stays shows it again; once the window is closed, Retry
# goes on to a normal installation. Cancel ends setup with nothing done.
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1"
mkdir -p "$E2E_ROOT/running"
cp "$E2E_STANDIN" "$E2E_ROOT/running/KESTAL32.EXE"

# The stand-in with its "KestalWClass" window, in the background, until
# its window is up; its wine process in main_pid.
start_main_program() {
    rm -f "$E2E_ROOT/running/STANDIN.RUN"
    wine "$E2E_ROOT/running/KESTAL32.EXE" /stay >/dev/null 2>&1 &
    main_pid=$!
    e2e_wait_for "$E2E_ROOT/running/STANDIN.RUN" 20 || e2e_fail "the stand-in's window did not come up"
}

message_1025=$(e2e_message 1025)
box_1025="box caption \"$E2E_CAPTION\" owner none style MB_RETRYCANCEL|MB_ICONERROR text \"$message_1025\""

# Cancel: setup ends at once.
start_main_program
e2e_run_setup "$E2E_WORK/cancel.report" "$E2E_WROOT\\disk1\\SETUP.EXE" box:cancel ||
    e2e_fail "cancel: the driver reports a failed run"
cat > "$E2E_WORK/expected" <<EOF
$box_1025
answer cancel
exit 0
EOF
e2e_expect_report "$E2E_WORK/cancel.report" "$E2E_WORK/expected"
e2e_expect_absent "$E2E_ROOT/Kestal"
kill "$main_pid" 2>/dev/null
wait "$main_pid" 2>/dev/null

# Retry twice while the window stays, close it, Retry: installed.
start_main_program
winstall="$E2E_WROOT\\Kestal"
e2e_run_setup "$E2E_WORK/retry.report" "$E2E_WROOT\\disk1\\SETUP.EXE" box:retry box:retry \
    close:KestalWClass box:retry "type:$winstall" press:ok ||
    e2e_fail "retry: the driver reports a failed run"
cat > "$E2E_WORK/expected" <<EOF
$box_1025
answer retry
$box_1025
answer retry
$box_1025
close KestalWClass
answer retry
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
type "$winstall"
press ok
exit 0
EOF
e2e_expect_report "$E2E_WORK/retry.report" "$E2E_WORK/expected"
wait "$main_pid" 2>/dev/null
e2e_wait_for "$E2E_ROOT/Kestal/STANDIN.LOG" || e2e_fail "retry: the main program was not started"
e2e_expect_present "$E2E_ROOT/Kestal/KESTAL32.EXE"

e2e_finish

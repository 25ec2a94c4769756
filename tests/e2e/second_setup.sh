# A second SETUP.EXE started while one runs steps aside: it ends within a
# second with exit code 0, shows nothing, and brings the first one's welcome
# dialog to the front (restored when it was minimized). The driver starts
# the second one at each phase of the first (welcome dialog, stub update,
# text-file copy, extraction, hand-off), holding the first still meanwhile;
# the first installs whole and hands over once. A second setup at a welcome
# dialog that is then cancelled leaves no folder behind. At a box of the
# first (over either dialog, or alone) the box comes to the front. Once the
# first has ended, a new setup runs normally, even while the main program
# that the first one started still runs.
. "$(dirname "$0")/lib.sh"

# A large first member, stored, and a large README.TXT (the first file
# copied), so that the extraction and the copy each last a while.
e2e_make_product "$E2E_WORK/product"
head -c 12000000 /dev/urandom > "$E2E_WORK/product/BIGDATA.BIN"
mkdir -p "$E2E_WORK/text"
cp -p "$E2E_SAMPLES"/text/* "$E2E_WORK/text/"
yes "A line of a long read-me file." | head -c 16000000 >> "$E2E_WORK/text/README.TXT"
"$E2E_MKDIST" -0 "$E2E_SETUP_EXE" "$E2E_WORK/product" "$E2E_WORK/text" "$E2E_ROOT/disk1" >/dev/null ||
    e2e_fail "mkdist could not build the distribution"

second_ok="exit 0, no window, within 1 s"

# Every phase of one installation.
install="$E2E_ROOT/Kestal"
winstall="$E2E_WROOT\\Kestal"
e2e_run_setup "$E2E_WORK/phases.report" "$E2E_WROOT\\disk1\\SETUP.EXE" second:welcome \
    "type:$winstall" press:ok "second:file:$winstall\\TDSHLSTB.DLL" \
    "second:file:$winstall\\README.TXT" second:status:BIGDATA.BIN second:handoff ||
    e2e_fail "phases: the driver reports a failed run"
cat > "$E2E_WORK/expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
second at welcome: $second_ok, welcome in front
type "$winstall"
press ok
second at file:$winstall\\TDSHLSTB.DLL: $second_ok
second at file:$winstall\\README.TXT: $second_ok
second at status:BIGDATA.BIN: $second_ok
second at handoff: $second_ok
exit 0
EOF
e2e_expect_report "$E2E_WORK/phases.report" "$E2E_WORK/expected"
e2e_expect_members "$E2E_WORK/product" "$install"
e2e_expect_absent "$install/KESTAL32.EX_"
for name in $E2E_TEXT_FILES; do
    e2e_expect_same "$E2E_WORK/text/$name" "$install/$name"
done
e2e_wait_for "$install/STANDIN.LOG" || e2e_fail "phases: the main program was not started"
sleep 1
[ "$(grep -c '^command line:' "$install/STANDIN.LOG")" = 1 ] ||
    e2e_fail "phases: the main program was started $(grep -c '^command line:' "$install/STANDIN.LOG") times"

# A minimized welcome dialog is restored; a box over the dialog is what
# comes to the front; after Cancel no folder exists, neither the typed one
# nor the suggested one.
e2e_run_setup "$E2E_WORK/iconic.report" "$E2E_WROOT\\disk1\\SETUP.EXE" second:iconic \
    "type:$E2E_WROOT\\disk1" press:ok second:box box:ok "type:$E2E_WROOT\\Cancelled" press:cancel \
    box:ok || e2e_fail "iconic: the driver reports a failed run"
cat > "$E2E_WORK/expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
second at iconic: $second_ok, welcome in front
type "$E2E_WROOT\\disk1"
press ok
box caption "$E2E_CAPTION" owner welcome style MB_OK|MB_ICONERROR text "$(e2e_message 1016)"
second at box: $second_ok, box in front
answer ok
type "$E2E_WROOT\\Cancelled"
press cancel
box caption "$E2E_CAPTION" owner none style MB_OK|MB_ICONINFORMATION|MB_TASKMODAL text "$(e2e_message 1006)"
answer ok
exit 0
EOF
e2e_expect_report "$E2E_WORK/iconic.report" "$E2E_WORK/expected"
e2e_expect_absent "$E2E_ROOT/Cancelled"
e2e_expect_absent "$WINEPREFIX/drive_c/Program Files/Kestal"

# The progress dialog's Cancel question, then message 1006 after it: a
# second setup brings each box to the front (the first one owned by the
# dialog, the second one by none).
e2e_run_setup "$E2E_WORK/confirm.report" "$E2E_WROOT\\disk1\\SETUP.EXE" "type:$E2E_WROOT\\Confirm" \
    press:ok cancel:BIGDATA.BIN second:box box:yes second:box box:ok ||
    e2e_fail "confirm: the driver reports a failed run"
cat > "$E2E_WORK/expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
type "$E2E_WROOT\\Confirm"
press ok
cancel at "BIGDATA.BIN"
box caption "$E2E_CAPTION" owner progress style MB_YESNO|MB_ICONQUESTION text "$(e2e_message 1005)"
second at box: $second_ok, box in front
answer yes
box caption "$E2E_CAPTION" owner none style MB_OK|MB_ICONINFORMATION|MB_TASKMODAL text "$(e2e_message 1006)"
second at box: $second_ok, box in front
answer ok
exit 0
EOF
e2e_expect_report "$E2E_WORK/confirm.report" "$E2E_WORK/expected"
e2e_expect_absent "$E2E_ROOT/Confirm/BIGDATA.BIN"

# A second setup from a copy of the distribution elsewhere steps aside as
# well; then the first is killed at its welcome dialog (the driver's time
# limit ends it): the lock goes with the process, and the next setup runs.
cp -rp "$E2E_ROOT/disk1" "$E2E_ROOT/disk2"
e2e_run_setup "$E2E_WORK/killed.report" -t 4 -2 "$E2E_WROOT\\disk2\\SETUP.EXE" \
    "$E2E_WROOT\\disk1\\SETUP.EXE" second:welcome box:ok &&
    e2e_fail "killed: the driver did not report the killed setup"
cat > "$E2E_WORK/expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
second at welcome: $second_ok, welcome in front
timeout: setup still running, stopped
exit 1
unused step 2 "ok"
EOF
e2e_expect_report "$E2E_WORK/killed.report" "$E2E_WORK/expected"

# The first setups have ended: the next one installs as usual.
e2e_install_quietly "$E2E_WORK/after.report" "$E2E_WROOT\\After"
e2e_expect_members "$E2E_WORK/product" "$E2E_ROOT/After"
e2e_wait_for "$E2E_ROOT/After/STANDIN.LOG" || e2e_fail "after: the main program was not started"

# The lock ends with setup, not with the main program that setup started:
# while that program runs on, the next setup meets its window (message
# 1025) instead of stepping aside. A setup started while that box waits
# brings the box to the front: it is all that the first setup shows. (The
# main program inherits the driver's output: into a file, not a pipe that
# would stay open while it runs.)
mkdir -p "$E2E_ROOT/Stays"
touch "$E2E_ROOT/Stays/STANDIN.STY"
wine "$E2E_DRIVER" "$E2E_WROOT\\disk1\\SETUP.EXE" "type:$E2E_WROOT\\Stays" press:ok \
    > "$E2E_WORK/stays.output" || e2e_fail "stays: the driver reports a failed run"
tr -d '\r' < "$E2E_WORK/stays.output" > "$E2E_WORK/stays.report"
cat > "$E2E_WORK/expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
type "$E2E_WROOT\\Stays"
press ok
exit 0
EOF
e2e_expect_report "$E2E_WORK/stays.report" "$E2E_WORK/expected"
e2e_wait_for "$E2E_ROOT/Stays/STANDIN.RUN" 20 || e2e_fail "stays: the main program's window is not up"
e2e_run_setup "$E2E_WORK/running.report" "$E2E_WROOT\\disk1\\SETUP.EXE" second:box \
    close:KestalWClass box:cancel ||
    e2e_fail "running: the driver reports a failed run"
message_1025=$(e2e_message 1025)
cat > "$E2E_WORK/expected" <<EOF
box caption "$E2E_CAPTION" owner none style MB_RETRYCANCEL|MB_ICONERROR text "$message_1025"
second at box: $second_ok, box in front
close KestalWClass
answer cancel
exit 0
EOF
e2e_expect_report "$E2E_WORK/running.report" "$E2E_WORK/expected"
# The scenarios after this one must not meet the main program's window:
# when the close did not end it, its process goes.
for i in $(seq 1 50); do [ -e "$E2E_ROOT/Stays/STANDIN.RUN" ] || break; sleep 0.1; done
if [ -e "$E2E_ROOT/Stays/STANDIN.RUN" ]; then
    e2e_fail "running: the main program's window was not closed"
    for pid in $(pgrep -f 'e2e\second_setup\Stays\KESTAL32.EXE'); do kill "$pid"; done
fi

e2e_finish

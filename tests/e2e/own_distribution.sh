# The distribution folder typed under other spellings (forward slashes, a
# trailing "\.", drive T:, which is drive C: under a second letter, see
# scripts/prefix.d/twin-drive.sh): message 1016 each time, the dialog
# stays, and the distribution is left exactly as it was, every file byte
# for byte with its time stamp, nothing added. A sound folder then installs.
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1"
# What the distribution holds: names, sizes, contents and times to the ns.
snapshot() {
    (cd "$E2E_ROOT/disk1" && find . -printf '%p %s %T@\n' | sort && cat ./* | md5sum)
}
snapshot > "$E2E_WORK/before"

wdisk="$E2E_WROOT\\disk1"
slashes=${wdisk//\\//}
twin="T:${wdisk#C:}"
winstall="$E2E_WROOT\\Kestal"
e2e_run_setup "$E2E_WORK/setup.report" "$wdisk\\SETUP.EXE" \
    "type:$slashes" press:ok box:ok "type:$wdisk\\." press:ok box:ok "type:$twin" press:ok box:ok \
    "type:$winstall" press:ok || e2e_fail "the driver reports a failed run"
box_1016="box caption \"$E2E_CAPTION\" owner welcome style MB_OK|MB_ICONERROR text \"$(e2e_message 1016)\""
cat > "$E2E_WORK/expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
type "$slashes"
press ok
$box_1016
answer ok
type "$wdisk\\."
press ok
$box_1016
answer ok
type "$twin"
press ok
$box_1016
answer ok
type "$winstall"
press ok
exit 0
EOF
e2e_expect_report "$E2E_WORK/setup.report" "$E2E_WORK/expected"

snapshot > "$E2E_WORK/after"
diff -u "$E2E_WORK/before" "$E2E_WORK/after" || e2e_fail "the distribution changed"
e2e_wait_for "$E2E_ROOT/Kestal/STANDIN.LOG" || e2e_fail "the main program was not started"
for name in $E2E_TEXT_FILES; do
    e2e_expect_same "$E2E_ROOT/disk1/$name" "$E2E_ROOT/Kestal/$name"
done

e2e_finish

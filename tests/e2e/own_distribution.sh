# The distribution folder typed under other spellings (forward slashes, a
# trailing "\.", a trailing blank, a symbolic link to it in the folder
# behind drive C:, drive T:, which is drive C: under a second letter, see
# scripts/prefix.d/twin-drive.sh): message 1016 each time, the dialog
# stays, and the distribution is left exactly as it was, every file byte
# for byte with its time stamp, nothing added. A sound folder then installs.
# The same from a distribution at the root of drive L:, typed as the root.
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
ln -sfn "$E2E_ROOT/disk1" "$E2E_ROOT/disklink"
linked="$E2E_WROOT\\disklink"
winstall="$E2E_WROOT\\Kestal"
box_1016="box caption \"$E2E_CAPTION\" owner welcome style MB_OK|MB_ICONERROR text \"$(e2e_message 1016)\""
box_1024="box caption \"$E2E_CAPTION\" owner welcome style MB_OK|MB_ICONERROR text \"$(e2e_message 1024)\""
# add_refused SPELLING BOX: the driver types SPELLING, presses OK and answers
# BOX, which the report must show.
add_refused() {
    steps+=("type:$1" press:ok box:ok)
    expected_steps+="type \"$1\"
press ok
$2
answer ok
"
}
steps=() expected_steps=""
for spelling in "$slashes" "$wdisk\\." "$wdisk " "$linked" "$twin"; do
    add_refused "$spelling" "$box_1016"
done
e2e_run_setup "$E2E_WORK/setup.report" "$wdisk\\SETUP.EXE" "${steps[@]}" \
    "type:$winstall" press:ok || e2e_fail "the driver reports a failed run"
cat > "$E2E_WORK/expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
${expected_steps}type "$winstall"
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

# From the root of drive L: (its label file stays): the root typed as "L:\",
# "L:" and "l:\." is the distribution each time; "L:\ " ends in a part of
# blanks alone, no folder name, and is refused as invalid.
lroot=$(e2e_drive_root l)
[ -n "$lroot" ] && [ -d "$lroot" ] || { echo "FAIL: no drive L: in the prefix"; exit 1; }
e2e_make_dist "$E2E_WORK/product" "$lroot"
root_snapshot() {
    (cd "$lroot" && find . -printf '%p %s %T@\n' | sort && cat ./* | md5sum)
}
root_snapshot > "$E2E_WORK/root-before"
steps=() expected_steps=""
for spelling in 'L:\' 'L:' 'l:\.'; do
    add_refused "$spelling" "$box_1016"
done
add_refused 'L:\ ' "$box_1024"
e2e_run_setup "$E2E_WORK/root.report" 'L:\SETUP.EXE' "${steps[@]}" \
    "type:$E2E_WROOT\\FromRoot" press:ok || e2e_fail "the driver reports a failed run from L:\\"
cat > "$E2E_WORK/root-expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
${expected_steps}type "$E2E_WROOT\\FromRoot"
press ok
exit 0
EOF
e2e_expect_report "$E2E_WORK/root.report" "$E2E_WORK/root-expected"
root_snapshot > "$E2E_WORK/root-after"
diff -u "$E2E_WORK/root-before" "$E2E_WORK/root-after" || e2e_fail "the distribution at L:\\ changed"
e2e_wait_for "$E2E_ROOT/FromRoot/STANDIN.LOG" || e2e_fail "the main program was not started from L:\\"
(cd "$lroot" && rm -f SETUP.EXE setup.td $E2E_TEXT_FILES)

e2e_finish

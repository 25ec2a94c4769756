# The root of the drive that setup runs from as the install folder, typed
# as "K:\" (kept as the bare "K:", which names the drive's current
# directory, the distribution folder) and as "K:": every file lands in K:\,
# nothing in the distribution folder, and the main program starts with
# K:\ as its current folder. Drive K: is labelled "KestalDiskR" (letter R).
. "$(dirname "$0")/lib.sh"

kroot=$(e2e_drive_root k)
[ -n "$kroot" ] && [ -d "$kroot" ] || { echo "FAIL: no drive K: in the prefix"; exit 1; }
dist="$kroot/$E2E_NAME/disk1"
wdist="K:\\$E2E_NAME\\disk1"
rm -rf "${kroot:?}/$E2E_NAME"
ls -A "$kroot" > "$E2E_WORK/root-before"
mkdir -p "$kroot/$E2E_NAME"
e2e_make_product "$E2E_WORK/product"
e2e_make_dist "$E2E_WORK/product" "$dist"
ls -A "$dist" > "$E2E_WORK/dist-before"

# Everything setup writes into the root, so that each case starts clean.
clean_root() {
    (cd "$kroot" && rm -f $E2E_TEXT_FILES TDSHLSTB.DLL KESTAL32.EXE KESTAL32.EX_ \
        KESTAL.CNT KESTAL.INI TIPS.TXT STANDIN.LOG)
}

case_number=0
for typed in 'K:\' 'K:'; do
    clean_root
    case_number=$((case_number + 1))
    report="$E2E_WORK/case$case_number.report"
    e2e_run_setup "$report" "$wdist\\SETUP.EXE" "type:$typed" press:ok ||
        e2e_fail "$typed: the driver reports a failed run"
    cat > "$E2E_WORK/expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
type "$typed"
press ok
exit 0
EOF
    e2e_expect_report "$report" "$E2E_WORK/expected"
    e2e_expect_members "$E2E_WORK/product" "$kroot"
    for name in $E2E_TEXT_FILES TDSHLSTB.DLL; do
        e2e_expect_present "$kroot/$name"
    done
    if e2e_wait_for "$kroot/STANDIN.LOG"; then
        sleep 0.5
        printf 'command line: "K:\\KESTAL32.EXE" /installR /f:""\ncurrent folder: K:\\\n' \
            > "$E2E_WORK/expected.log"
        diff -u "$E2E_WORK/expected.log" <(tr -d '\r' < "$kroot/STANDIN.LOG") ||
            e2e_fail "$typed: the main program's record differs"
    else
        e2e_fail "$typed: the main program was not started"
    fi
    diff -u "$E2E_WORK/dist-before" <(ls -A "$dist") ||
        e2e_fail "$typed: files were written into the distribution folder"
done

clean_root
rm -rf "${kroot:?}/$E2E_NAME"
diff -u "$E2E_WORK/root-before" <(ls -A "$kroot") || e2e_fail "the root of K: holds other files"
e2e_finish

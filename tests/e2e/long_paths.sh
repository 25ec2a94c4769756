# Paths that do not fit MAX_PATH are found before anything is written.
# The product holds a member with a long name, KESTAL-HANDBOOK.PDF (19
# characters), longer than every name setup itself writes (12 at most).
# - A typed folder in which that member's path would not fit (the text
#   files and the stub would): refused at OK with 1024, the dialog stays,
#   nothing is created.
# - The folder one character shorter: everything installs.
# - A distribution folder so deep that SETUP.EXE fits but WHATSNEW.TXT
#   beside it would not: message 1056 naming the folder, and setup ends
#   before its welcome dialog.
. "$(dirname "$0")/lib.sh"

invalid="box caption \"$E2E_CAPTION\" owner welcome style MB_OK|MB_ICONERROR text \"$(e2e_message 1024)\""
not_installed="box caption \"$E2E_CAPTION\" owner none style MB_OK|MB_ICONINFORMATION|MB_TASKMODAL text \"$(e2e_message 1006)\""

# deep_folder LENGTH: a Windows folder below E2E_WROOT of exactly LENGTH
# characters, in parts of at most 100; its parents are made.
deep_folder() {
    local length=$1 folder=$E2E_WROOT part
    while [ $(( length - ${#folder} - 1 )) -gt 100 ]; do
        folder+="\\$(printf 'd%.0s' $(seq 1 100))"
    done
    part=$(( length - ${#folder} - 1 ))
    folder+="\\$(printf 'k%.0s' $(seq 1 $part))"
    mkdir -p "$(dirname "$(unix_path "$folder")")"
    printf '%s' "$folder"
}
# unix_path WINDOWS_PATH: the same path on the Unix side.
unix_path() {
    local rest=${1#"$E2E_WROOT"}
    printf '%s%s' "$E2E_ROOT" "${rest//\\//}"
}

e2e_make_product "$E2E_WORK/product"
echo "the handbook" > "$E2E_WORK/product/KESTAL-HANDBOOK.PDF"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1"

# The member's path, folder + "\" + 19 characters, needs a folder of at
# most 239 characters.
too_long=$(deep_folder 240)
e2e_run_setup "$E2E_WORK/refused.report" "$E2E_WROOT\\disk1\\SETUP.EXE" "type:$too_long" press:ok \
    box:ok press:cancel box:ok || e2e_fail "refused: the driver reports a failed run"
cat > "$E2E_WORK/expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
type "$too_long"
press ok
$invalid
answer ok
press cancel
$not_installed
answer ok
exit 0
EOF
e2e_expect_report "$E2E_WORK/refused.report" "$E2E_WORK/expected"
e2e_expect_absent "$(unix_path "$too_long")"
[ -z "$(ls "$(unix_path "$too_long")/..")" ] || e2e_fail "refused: something was written beside the folder"

fits=$(deep_folder 239)
e2e_install_quietly "$E2E_WORK/fits.report" "$fits"
e2e_wait_for "$(unix_path "$fits")/STANDIN.LOG" || e2e_fail "fits: the main program was not started"
e2e_expect_members "$E2E_WORK/product" "$(unix_path "$fits")"
for name in $E2E_TEXT_FILES; do
    e2e_expect_same "$E2E_SAMPLES/text/$name" "$(unix_path "$fits")/$name"
done

# The distribution: SETUP.EXE (9 characters after the folder's backslash)
# fits a folder of 247 characters, WHATSNEW.TXT (12) does not.
deep=$(deep_folder 247)
mkdir -p "$(unix_path "$deep")"
cp -p "$E2E_ROOT/disk1"/* "$(unix_path "$deep")/"
e2e_run_setup "$E2E_WORK/deep.report" "$deep\\SETUP.EXE" box:ok ||
    e2e_fail "deep: the driver reports a failed run"
cat > "$E2E_WORK/expected" <<EOF
box caption "$E2E_CAPTION" owner none style MB_OK|MB_ICONERROR text "$(e2e_message 1056 "$deep")"
answer ok
exit 0
EOF
e2e_expect_report "$E2E_WORK/deep.report" "$E2E_WORK/expected"

e2e_finish

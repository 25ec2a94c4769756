# Paths that do not fit MAX_PATH are found at OK also in a product archive
# written by another tool, whose local headers are not all of the plain
# form: a streaming writer's members (flag bit 3, no sizes in the header)
# and ZIP64 headers (sizes 0xFFFFFFFF, the real ones in the extra field),
# both of which the engine extracts. The longest name, KESTAL-HANDBOOK.PDF
# (19 characters), is the archive's last member. For each form:
# - a typed folder of 240 characters, in which that member's path would
#   not fit: refused at OK with 1024, the dialog stays, nothing is created;
# - the folder one character shorter: everything installs.
. "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)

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

for form in streamed zip64; do
    rm -rf "$E2E_ROOT"/*
    e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1"
    python3 "$here/written_archive.py" $form "$E2E_WORK/product" "$E2E_ROOT/disk1/setup.td" ||
        e2e_fail "$form: the archive could not be written"

    too_long=$(deep_folder 240)
    e2e_run_setup "$E2E_WORK/$form.refused.report" "$E2E_WROOT\\disk1\\SETUP.EXE" "type:$too_long" \
        press:ok box:ok press:cancel box:ok || e2e_fail "$form refused: the driver reports a failed run"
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
    echo "== $form: record for the 240-character folder"
    e2e_expect_report "$E2E_WORK/$form.refused.report" "$E2E_WORK/expected"
    e2e_expect_absent "$(unix_path "$too_long")"

    fits=$(deep_folder 239)
    e2e_install_quietly "$E2E_WORK/$form.fits.report" "$fits"
    e2e_wait_for "$(unix_path "$fits")/STANDIN.LOG" || e2e_fail "$form fits: the main program was not started"
    e2e_expect_members "$E2E_WORK/product" "$(unix_path "$fits")"
done

# A name stored in UTF-8 is measured as the engine writes it, in the ANSI
# code page: "é" takes two bytes in UTF-8, one in Windows-1252. The member
# "ééééééééééééééééééé.PDF" (23 characters, 42 bytes as stored) fits
# a folder of 235 characters; setup must not refuse that folder.
rm -rf "$E2E_ROOT"/*
e2e_make_product "$E2E_WORK/product8"
echo "the handbook" > "$E2E_WORK/product8/ééééééééééééééééééé.PDF"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1"  # mkdist takes ASCII names only
python3 "$here/written_archive.py" utf8 "$E2E_WORK/product8" "$E2E_ROOT/disk1/setup.td" ||
    e2e_fail "utf8: the archive could not be written"
fits=$(deep_folder 235)
echo "== utf8: record for the 235-character folder"
e2e_install_quietly "$E2E_WORK/utf8.fits.report" "$fits"
e2e_wait_for "$(unix_path "$fits")/STANDIN.LOG" || e2e_fail "utf8 fits: the main program was not started"
e2e_expect_members "$E2E_WORK/product8" "$(unix_path "$fits")"

# A member whose stored name is too long for the engine to take at all
# (its base name is short): the install can never finish, and that is
# known at OK from the headers as well, before anything is written.
rm -rf "$E2E_ROOT"/*
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1"
python3 "$here/written_archive.py" deepname "$E2E_WORK/product" "$E2E_ROOT/disk1/setup.td" ||
    e2e_fail "deepname: the archive could not be written"
e2e_run_setup "$E2E_WORK/deepname.report" "$E2E_WROOT\\disk1\\SETUP.EXE" "type:$E2E_WROOT\\inst" \
    press:ok box:ok press:cancel box:ok
echo "== deepname: record"
grep -av '^progress ' "$E2E_WORK/deepname.report"
if grep -q "Can't create output file" "$E2E_WORK/deepname.report"; then
    e2e_fail "deepname: the name was found too long only during the extraction"
fi
e2e_expect_absent "$E2E_ROOT/inst"

e2e_finish

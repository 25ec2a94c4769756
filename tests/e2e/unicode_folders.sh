# Names that the ANSI code page (here Windows-1252) cannot hold. Windows
# keeps the folder field's text and the program's path in Unicode; their
# ANSI forms by best fit are look-alikes: "Kāstal" becomes "Kastal" and
# "ΩKestal" "OKestal", other folders that may exist and belong to someone
# else. The driver types the folders as Unicode (a Unicode WM_SETTEXT) and
# starts SETUP.EXE by its Unicode path.
# - Typed folders without an exact ANSI name are refused at OK with 1024;
#   the look-alike folder, which exists, is left as it was, and nothing is
#   created.
# - SETUP.EXE in "Dāst" beside a look-alike "Dast" with another
#   distribution: setup reads its own files (through the folder's short
#   form), never the other distribution's.
# - Windows-1252 names (é, ü, €) install as before, typed and as the
#   distribution's folder.
. "$(dirname "$0")/lib.sh"

invalid="box caption \"$E2E_CAPTION\" owner welcome style MB_OK|MB_ICONERROR text \"$(e2e_message 1024)\""
not_installed="box caption \"$E2E_CAPTION\" owner none style MB_OK|MB_ICONINFORMATION|MB_TASKMODAL text \"$(e2e_message 1006)\""

e2e_make_product "$E2E_WORK/product"
e2e_make_dist "$E2E_WORK/product" "$E2E_WORK/dist"

# Someone else's folders with the look-alike names.
for name in Kastal OKestal; do
    mkdir -p "$E2E_ROOT/$name"
    echo "not setup's" > "$E2E_ROOT/$name/theirs.txt"
done
cp -rp "$E2E_WORK/dist" "$E2E_ROOT/disk1"
e2e_run_setup "$E2E_WORK/typed.report" "$E2E_WROOT\\disk1\\SETUP.EXE" \
    "typew:$E2E_WROOT\\Kāstal" press:ok box:ok "typew:$E2E_WROOT\\ΩKestal" press:ok box:ok \
    press:cancel box:ok || e2e_fail "typed: the driver reports a failed run"
cat > "$E2E_WORK/expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
typew "$E2E_WROOT\\Kāstal"
press ok
$invalid
answer ok
typew "$E2E_WROOT\\ΩKestal"
press ok
$invalid
answer ok
press cancel
$not_installed
answer ok
exit 0
EOF
e2e_expect_report "$E2E_WORK/typed.report" "$E2E_WORK/expected"
for name in Kastal OKestal; do
    [ "$(ls "$E2E_ROOT/$name")" = theirs.txt ] || e2e_fail "the look-alike folder $name was written to"
done
e2e_expect_absent "$E2E_ROOT/Kāstal"
e2e_expect_absent "$E2E_ROOT/ΩKestal"

# Setup's own folder: "Dāst", with another distribution in "Dast" whose
# files carry its own stamp and a member of its own. (mkdist refuses a
# folder outside Windows-1252, so the distribution is moved there.)
e2e_make_product "$E2E_WORK/other"
echo "the look-alike's member" > "$E2E_WORK/other/LOOKALIK.TXT"
e2e_make_dist "$E2E_WORK/other" "$E2E_ROOT/Dast"
cp -rp "$E2E_WORK/dist" "$E2E_ROOT/Dāst"
e2e_install_quietly_from() {
    local report=$1 setup=$2 folder=$3
    e2e_run_setup "$report" "$setup" "typew:$folder" press:ok ||
        e2e_fail "the driver reports a failed run from $setup"
    cat > "$E2E_WORK/expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
typew "$folder"
press ok
exit 0
EOF
    e2e_expect_report "$report" "$E2E_WORK/expected"
}
e2e_install_quietly_from "$E2E_WORK/own.report" "$E2E_WROOT\\Dāst\\SETUP.EXE" "$E2E_WROOT\\Own"
e2e_wait_for "$E2E_ROOT/Own/STANDIN.LOG" || e2e_fail "own: the main program was not started"
e2e_expect_members "$E2E_WORK/product" "$E2E_ROOT/Own"
e2e_expect_absent "$E2E_ROOT/Own/LOOKALIK.TXT"
for name in $E2E_TEXT_FILES; do
    e2e_expect_stamp "$E2E_ROOT/Dāst/SETUP.EXE" "$E2E_ROOT/Own/$name"
done

# Windows-1252 names: a distribution in "Dïst €" installed into "Késtal ü€".
cp -rp "$E2E_WORK/dist" "$E2E_ROOT/Dïst €"
e2e_install_quietly_from "$E2E_WORK/ansi.report" "$E2E_WROOT\\Dïst €\\SETUP.EXE" \
    "$E2E_WROOT\\Késtal ü€"
e2e_wait_for "$E2E_ROOT/Késtal ü€/STANDIN.LOG" || e2e_fail "ansi: the main program was not started"
e2e_expect_members "$E2E_WORK/product" "$E2E_ROOT/Késtal ü€"
for name in $E2E_TEXT_FILES; do
    e2e_expect_same "$E2E_SAMPLES/text/$name" "$E2E_ROOT/Késtal ü€/$name"
done

e2e_finish

# A fresh installation into a folder with a blank in its name, through the
# welcome dialog, with an old shell-extension registration to clear: every
# member byte-exact with its time, the text files and the stub with the
# setup stamp, the main program in place and started once, no message box.
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1"
e2e_plant_shell_keys
[ "$(e2e_count_shell_keys)" = 16 ] || e2e_fail "could not plant the sixteen shell-extension keys"

install="$E2E_ROOT/Kestal Folder"
winstall="$E2E_WROOT\\Kestal Folder"
e2e_install_quietly "$E2E_WORK/setup.report" "$winstall"

# The archive's members, byte for byte, with their DOS times.
e2e_expect_members "$E2E_WORK/product" "$install"
e2e_expect_absent "$install/KESTAL32.EX_"

# The text files and the stub carry SETUP.EXE's own stamp.
for name in $E2E_TEXT_FILES; do
    e2e_expect_same "$E2E_SAMPLES/text/$name" "$install/$name"
    e2e_expect_stamp "$E2E_ROOT/disk1/SETUP.EXE" "$install/$name"
done
e2e_expect_present "$install/TDSHLSTB.DLL"
e2e_expect_stamp "$E2E_ROOT/disk1/SETUP.EXE" "$install/TDSHLSTB.DLL"

# Nothing else was written into the folder.
expected_files=$( (ls "$E2E_WORK/product" | sed 's/^KESTAL32.EX_$/KESTAL32.EXE/'
                   echo "$E2E_TEXT_FILES" | tr ' ' '\n'; echo TDSHLSTB.DLL; echo STANDIN.LOG) | sort)
e2e_wait_for "$install/STANDIN.LOG" || e2e_fail "the main program was not started"
[ "$(ls "$install" | sort)" = "$expected_files" ] ||
    e2e_fail "the install folder holds: $(ls "$install" | tr '\n' ' ')"

[ "$(e2e_count_shell_keys)" = 0 ] || e2e_fail "$(e2e_count_shell_keys) shell-extension keys are left"

# Started once, with the quoted program path and the install folder as its
# current folder.
sleep 1
cat > "$E2E_WORK/expected.log" <<EOF
command line: "$winstall\\KESTAL32.EXE" /installS /f:""
current folder: $winstall
EOF
diff -u "$E2E_WORK/expected.log" <(tr -d '\r' < "$install/STANDIN.LOG") ||
    e2e_fail "the main program's record differs"

e2e_finish

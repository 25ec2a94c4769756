# The hand-off passes on the "-argv0" file and the letter that the source
# volume's label selects: the switch in upper case, three blanks and a file
# name with a blank, from a disk labelled "KestalDiskR" (letter R); the
# same from "KestalDiskr" (lower-case r: letter S); the name glued to the
# switch; a tail without the switch (empty "/f:" quotes); the usual quoted
# form, whose quotes go; a name that would close the quotes and add a
# switch, which is not handed over; and a folder name ending in a
# backslash, doubled so that the closing quote stays a quote.
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"

# run_case DRIVE TAIL EXPECTED_TAIL: install from DRIVE:\<scenario>\disk1
# into C:\e2e\<scenario>\<drive>-<n> and compare the main program's record.
case_number=0
run_case() {
    local drive=$1 tail=$2 expected=$3
    case_number=$((case_number + 1))
    local root
    root="$(e2e_drive_root "$drive")/$E2E_NAME"
    rm -rf "$root"
    mkdir -p "$root"
    e2e_make_dist "$E2E_WORK/product" "$root/disk1"
    local install="$E2E_ROOT/case$case_number" winstall="$E2E_WROOT\\case$case_number"
    local drive_upper
    drive_upper=$(echo "$drive" | tr a-z A-Z)
    local report="$E2E_WORK/case$case_number.report"
    e2e_run_setup "$report" -a "$tail" "$drive_upper:\\$E2E_NAME\\disk1\\SETUP.EXE" \
        "type:$winstall" press:ok || e2e_fail "case $case_number: the driver reports a failed run"
    if e2e_wait_for "$install/STANDIN.LOG"; then
        sleep 0.5
        local seen
        seen=$(tr -d '\r' < "$install/STANDIN.LOG" | head -1)
        [ "$seen" = "command line: \"$winstall\\KESTAL32.EXE\" $expected" ] ||
            e2e_fail "case $case_number (drive $drive_upper, tail [$tail]): $seen"
        [ "$(grep -c '^command line' "$install/STANDIN.LOG")" = 1 ] ||
            e2e_fail "case $case_number: the main program was started more than once"
    else
        e2e_fail "case $case_number: the main program was not started"
    fi
    rm -rf "$root"
}

run_case k "-ARGV0   my setup file.txt" '/installR /f:"my setup file.txt"'
run_case l "-ARGV0   my setup file.txt" '/installS /f:"my setup file.txt"'
run_case k "-argv0install.lst" '/installR /f:"install.lst"'
run_case c "/quiet -argv0 x.txt" '/installS /f:""'
run_case c '-argv0 "C:\My Files\list.txt"' '/installS /f:"C:\My Files\list.txt"'
run_case c '-argv0 x.txt" /uninstall "y' '/installS /f:""'
run_case c '-argv0 C:\lists\' '/installS /f:"C:\lists\\"'

e2e_finish

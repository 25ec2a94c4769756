# The "-argv0" tail reaches the main program as exactly one "/f:NAME"
# argument, as both of its parses see it (the C runtime's argv and
# CommandLineToArgvW): tails with tabs, lone and unbalanced quotes,
# backslash-quote pairs, runs of backslashes, blanks inside quotes, and a
# 259-character name ending in backslashes (doubled: the command is the
# longest it gets).
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1"
tab=$'\t'
long="C:\\$(printf 'n%.0s' $(seq 1 156))$(printf '\\%.0s' $(seq 1 100))"

case_number=0
# run_case TAIL NAME: the main program's arguments are exactly the
# program, /installS and /f:NAME, by both parses.
run_case() {
    local tail=$1 name=$2
    case_number=$((case_number + 1))
    local winstall="$E2E_WROOT\\case$case_number" install="$E2E_ROOT/case$case_number"
    local args="$E2E_ROOT/args$case_number.log"
    STANDIN_ARGS="$E2E_WROOT\\args$case_number.log" e2e_run_setup "$E2E_WORK/$case_number.report" \
        -a "$tail" "$E2E_WROOT\\disk1\\SETUP.EXE" "type:$winstall" press:ok ||
        e2e_fail "case $case_number: the driver reports a failed run"
    if ! e2e_wait_for "$args"; then
        e2e_fail "case $case_number: the main program was not started"
        return
    fi
    sleep 0.5
    printf 'argv 0: %s\nargv 1: /installS\nargv 2: /f:%s\nwargv 0: %s\nwargv 1: /installS\nwargv 2: /f:%s\nend\n' \
        "$winstall\\KESTAL32.EXE" "$name" "$winstall\\KESTAL32.EXE" "$name" > "$E2E_WORK/expected.args"
    diff -u "$E2E_WORK/expected.args" <(tr -d '\r' < "$args") > "$E2E_WORK/args.diff" ||
        { e2e_fail "case $case_number (tail [$tail]): the arguments differ:"; cat "$E2E_WORK/args.diff"; }
}

run_case "-argv0 a${tab}b.txt" "a${tab}b.txt"
run_case '-argv0 ""' ''
run_case '-argv0 "' ''
run_case '-argv0 "a"b"' ''
run_case '-argv0 a\"b' ''
run_case '-argv0 x.txt "' ''
run_case '-argv0 "C:\x\\"' 'C:\x\\'
run_case '-argv0 x\\\\' 'x\\\\'
run_case '-argv0 "  x y.txt  "' '  x y.txt  '
run_case '-argv0 "x.txt"  ' 'x.txt'
run_case "-argv0 $long" "$long"
run_case "-argv0 \"$long\"" "$long"
run_case "-argv0 ${long}x" ''

e2e_finish

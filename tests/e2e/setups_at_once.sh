# Twelve rounds of two SETUP.EXE started together from one distribution and
# both confirmed with the same folder, as a double click that registered
# twice would: four rounds at the same moment, eight with the second start
# 1/8 s to 1 s later, so that it meets the first at its start, its welcome
# dialog, its copy, its extraction or its hand-off. In every round one setup
# installs whole and hands over once; the other ends within a second, with
# exit code 0 and without a window or a box.
. "$(dirname "$0")/lib.sh"

# A large first member spreads the installation over the delays. Whatever
# its speed, the setup that installs waits at its hand-off until the other
# driver's setup has ended (each driver's -h names the other's -e event),
# so that the two always overlap: a second start after the end of the first
# would rightly install once more.
e2e_make_product "$E2E_WORK/product"
head -c 16000000 /dev/urandom > "$E2E_WORK/product/BIGDATA.BIN"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1" -0
setup="$E2E_WROOT\\disk1\\SETUP.EXE"

expected_files=$( (ls "$E2E_WORK/product" | sed 's/^KESTAL32.EX_$/KESTAL32.EXE/'
                   echo "$E2E_TEXT_FILES" | tr ' ' '\n'; echo TDSHLSTB.DLL; echo STANDIN.LOG) | sort)

# The driver's record of the setup that stepped aside: nothing but its end.
loser_lines() {
    cat <<EOF
exit 0
unused step 1 "$1"
unused step 2 "ok"
EOF
}

# run_round NUMBER DELAY: two drivers, the second DELAY seconds later.
run_round() {
    local round=$1 delay=$2 folder="$E2E_ROOT/Round$1" wfolder="$E2E_WROOT\\Round$1"
    local a="$E2E_WORK/round$1.a.report" b="$E2E_WORK/round$1.b.report"
    local events="KestalTests.Round$1.$$"
    wine "$E2E_DRIVER" -r -e "$events.a" -h "$events.b" "$setup" "type:$wfolder" press:ok |
        tr -d '\r' > "$a" &
    local first=$!
    sleep "$delay"
    wine "$E2E_DRIVER" -r -e "$events.b" -h "$events.a" "$setup" "type:$wfolder" press:ok |
        tr -d '\r' > "$b" &
    local second=$!
    wait $first
    wait $second

    cat > "$E2E_WORK/winner" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
type "$wfolder"
press ok
exit 0
EOF
    loser_lines "$wfolder" > "$E2E_WORK/loser"
    local winners=0 losers=0 report ran
    for report in "$a" "$b"; do
        if cmp -s "$E2E_WORK/winner" <(grep -v -e '^progress ' -e '^ran ' "$report"); then
            winners=$((winners + 1))
        elif cmp -s "$E2E_WORK/loser" <(grep -v '^ran ' "$report"); then
            losers=$((losers + 1))
            ran=$(sed -n 's/^ran \([0-9]*\) ms,.*/\1/p' "$report")
            [ -n "$ran" ] && [ "$ran" -lt 1000 ] ||
                e2e_fail "round $round (delay $delay s): the setup that stepped aside ran ${ran:-?} ms"
        fi
    done
    if [ $winners != 1 ] || [ $losers != 1 ]; then
        e2e_fail "round $round (delay $delay s): $winners setups installed, $losers stepped aside; records:"
        cat "$a" "$b"
    fi

    e2e_expect_members "$E2E_WORK/product" "$folder"
    e2e_expect_absent "$folder/KESTAL32.EX_"
    for name in $E2E_TEXT_FILES; do
        e2e_expect_same "$E2E_SAMPLES/text/$name" "$folder/$name"
    done
    e2e_wait_for "$folder/STANDIN.LOG" || e2e_fail "round $round: the main program was not started"
    [ "$(ls "$folder" | sort)" = "$expected_files" ] ||
        e2e_fail "round $round: the install folder holds: $(ls "$folder" | tr '\n' ' ')"
}

round=0
for delay in 0 0 0 0 0.125 0.25 0.375 0.5 0.625 0.75 0.875 1; do
    round=$((round + 1))
    run_round $round $delay
done

# The main program writes its record as it starts; every round's record
# holds one start.
sleep 1
for round in $(seq 1 12); do
    starts=$(grep -c '^command line:' "$E2E_ROOT/Round$round/STANDIN.LOG" 2>/dev/null)
    [ "$starts" = 1 ] || e2e_fail "round $round: the main program was started ${starts:-0} times"
done

e2e_finish

# The second hand-off attempt never starts the KESTAL32.EXE beside
# SETUP.EXE, however the search path (PATH) spells setup's own folder:
# through drive T: (drive C: under a second letter, as a SUBST or mapped
# drive), with a trailing backslash, with a trailing "\.", with forward
# slashes, with a ".." step, in quotes, and relative to the install folder
# (the current folder of the second attempt). The product's KESTAL32.EX_
# is no program, so both attempts fail and setup says "Error running".
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"
printf 'This is not a program.\r\n' > "$E2E_WORK/product/KESTAL32.EX_"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1"
cp "$E2E_STANDIN" "$E2E_ROOT/disk1/KESTAL32.EXE"
mkdir -p "$E2E_ROOT/other"
twin="T:\\e2e\\$E2E_NAME"

round=0
for spelling in "$twin\\disk1" "$E2E_WROOT\\disk1\\" "$E2E_WROOT\\disk1\\." \
                "C:/e2e/$E2E_NAME/disk1" "$E2E_WROOT\\other\\..\\disk1" "\"$E2E_WROOT\\disk1\"" \
                "..\\disk1"; do
    round=$((round + 1))
    winstall="$E2E_WROOT\\Round$round"
    WINEPATH="$spelling" e2e_run_setup "$E2E_WORK/$round.report" "$E2E_WROOT\\disk1\\SETUP.EXE" \
        "type:$winstall" press:ok box:ok || e2e_fail "PATH [$spelling]: the driver reports a failed run"
    cat > "$E2E_WORK/expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
type "$winstall"
press ok
box caption "Error" owner none style MB_OK text "Error running $winstall\\KESTAL32.EXE"
answer ok
exit 0
EOF
    e2e_expect_report "$E2E_WORK/$round.report" "$E2E_WORK/expected"
    sleep 0.5
    if [ -e "$E2E_ROOT/disk1/STANDIN.LOG" ]; then
        e2e_fail "PATH [$spelling]: the KESTAL32.EXE beside SETUP.EXE ran: $(tr -d '\r' < "$E2E_ROOT/disk1/STANDIN.LOG" | head -1)"
        rm -f "$E2E_ROOT/disk1/STANDIN.LOG"
    fi
done

e2e_finish

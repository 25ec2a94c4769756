# A distribution encrypted with the build's password (mkdist -e) installs
# like a plain one: SETUP.EXE carries the same setting as its built-in
# password, so every member comes out byte-exact and no box is shown.
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"
head -c 100000 /dev/urandom > "$E2E_WORK/product/RANDOM.BIN"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1" -e

install="$E2E_ROOT/Kestal"
winstall="$E2E_WROOT\\Kestal"
e2e_run_setup "$E2E_WORK/setup.report" "$E2E_WROOT\\disk1\\SETUP.EXE" "type:$winstall" press:ok ||
    e2e_fail "the driver reports a failed run"
cat > "$E2E_WORK/expected" <<EOF
welcome caption "Kestal Setup" folder "C:\\Program Files\\Kestal"
type "$winstall"
press ok
exit 0
EOF
e2e_expect_report "$E2E_WORK/setup.report" "$E2E_WORK/expected"

for member in "$E2E_WORK"/product/*; do
    name=$(basename "$member")
    [ "$name" = KESTAL32.EX_ ] && name=KESTAL32.EXE
    e2e_expect_same "$member" "$install/$name"
    e2e_expect_member_time "$member" "$install/$name"
done
e2e_wait_for "$install/STANDIN.LOG" || e2e_fail "the main program was not started"

e2e_finish

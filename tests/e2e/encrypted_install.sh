# A distribution encrypted with the build's password (mkdist -e) installs
# like a plain one: SETUP.EXE carries the same setting as its built-in
# password, so every member comes out byte-exact and no box is shown.
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"
head -c 100000 /dev/urandom > "$E2E_WORK/product/RANDOM.BIN"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1" -e

install="$E2E_ROOT/Kestal"
winstall="$E2E_WROOT\\Kestal"
e2e_install_quietly "$E2E_WORK/setup.report" "$winstall"

e2e_expect_members "$E2E_WORK/product" "$install"
e2e_wait_for "$install/STANDIN.LOG" || e2e_fail "the main program was not started"

e2e_finish

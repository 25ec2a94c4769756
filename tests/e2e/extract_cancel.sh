# Cancel during the extraction, confirmed: the member being written leaves
# no partial file, the members before it and the required text files stay,
# message 1006 follows once the progress dialog is gone, and nothing is
# started. The first member is large and stored, so that the click lands
# inside it.
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"
head -c 12000000 /dev/urandom > "$E2E_WORK/product/BIGDATA.BIN"
e2e_make_dist "$E2E_WORK/product" "$E2E_ROOT/disk1" -0

install="$E2E_ROOT/Kestal"
winstall="$E2E_WROOT\\Kestal"
e2e_cancel_during "$E2E_WORK/setup.report" "$winstall" BIGDATA.BIN

e2e_expect_absent "$install/BIGDATA.BIN"
for name in $E2E_TEXT_FILES; do
    e2e_expect_same "$E2E_SAMPLES/text/$name" "$install/$name"
done
e2e_expect_present "$install/TDSHLSTB.DLL"
for name in KESTAL.CNT KESTAL.INI KESTAL32.EX_ KESTAL32.EXE TIPS.TXT; do
    e2e_expect_absent "$install/$name"
done
sleep 1
e2e_expect_absent "$install/STANDIN.LOG"

e2e_finish

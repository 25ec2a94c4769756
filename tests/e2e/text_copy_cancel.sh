# Cancel confirmed while the seven text files are copied, over an earlier
# installation. The click is taken between two files: the file being
# copied (README.TXT, 2 MB, so that the click lands during it) is complete
# with the distribution's stamp, the next one (KESTAL.TXT, longer than one
# copy block) is not created again, so the earlier installation's copy
# stays whole with its own time; nothing later is copied or extracted,
# message 1006 follows and nothing is started.
. "$(dirname "$0")/lib.sh"

e2e_make_product "$E2E_WORK/product"
mkdir -p "$E2E_WORK/text"
cp -p "$E2E_SAMPLES"/text/* "$E2E_WORK/text/"
for name in README.TXT KESTAL.TXT; do
    yes "Line of the vendor's long $name." | head -c 2000000 > "$E2E_WORK/text/$name"
done
"$E2E_MKDIST" "$E2E_SETUP_EXE" "$E2E_WORK/product" "$E2E_WORK/text" "$E2E_ROOT/disk1" >/dev/null ||
    { echo "FAIL: mkdist could not build the distribution"; exit 1; }

install="$E2E_ROOT/Kestal"
winstall="$E2E_WROOT\\Kestal"
mkdir -p "$install"
yes "Line of the earlier KESTAL.TXT." | head -c 1000000 > "$install/KESTAL.TXT"
touch -d '2001-02-03 04:05:06' "$install/KESTAL.TXT"
cp -p "$install/KESTAL.TXT" "$E2E_WORK/earlier.txt"

e2e_cancel_during "$E2E_WORK/setup.report" "$winstall" README.TXT

e2e_expect_same "$E2E_ROOT/disk1/README.TXT" "$install/README.TXT"
e2e_expect_stamp "$E2E_ROOT/disk1/README.TXT" "$install/README.TXT"
e2e_expect_same "$E2E_WORK/earlier.txt" "$install/KESTAL.TXT"
e2e_expect_stamp "$E2E_WORK/earlier.txt" "$install/KESTAL.TXT"
for name in LICENSE.TXT VENDOR.TXT WHATSNEW.TXT FILE_ID.DIZ ORDER.TXT \
            KESTAL.CNT KESTAL.INI TIPS.TXT KESTAL32.EX_ KESTAL32.EXE; do
    e2e_expect_absent "$install/$name"
done
sleep 1
e2e_expect_absent "$install/STANDIN.LOG"

e2e_finish

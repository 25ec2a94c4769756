#!/usr/bin/env bash
# signed_install.sh SIGNING_WORK_DIR E2E_DIR
# The signed SETUP.EXE of signing_test.sh installs the sample distribution
# under Wine exactly as the unsigned one does: the fresh-install scenario,
# unchanged, with the signed SETUP.EXE. Then the installed TDSHLSTB.DLL is
# the signed stub, byte for byte, and verifies against the test
# certificate, as does the distribution's SETUP.EXE.
set -u
work=$1
e2e=$2
signed=$work/signed
for file in "$signed/src/setup/SETUP.EXE" "$signed/stub/TDSHLSTB.DLL" "$work/key/cert.pem"; do
    [ -f "$file" ] || { echo "FAIL: $file is missing (signing.builds makes it)"; exit 1; }
done
status=0
E2E_SETUP_EXE=$signed/src/setup/SETUP.EXE bash "$e2e/fresh_install.sh" || status=1
root=$WINEPREFIX/drive_c/e2e/fresh_install
installed="$root/Kestal Folder/TDSHLSTB.DLL"
if ! cmp "$signed/stub/TDSHLSTB.DLL" "$installed"; then
    echo "FAIL: the installed stub is not the signed stub"
    status=1
fi
for file in "$installed" "$root/disk1/SETUP.EXE"; do
    if ! osslsigncode verify -CAfile "$work/key/cert.pem" -in "$file" > "$work/verify.log" 2>&1; then
        echo "FAIL: $file does not verify:"
        cat "$work/verify.log"
        status=1
    fi
done
[ $status -eq 0 ] && echo "signed install: passed"
exit $status

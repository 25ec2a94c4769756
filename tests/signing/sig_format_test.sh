#!/usr/bin/env bash
# Published detached signatures must attach on a rebuilder's osslsigncode,
# which need not be the vendor's: osslsigncode 2.5 (Debian 12's own package)
# writes and reads a .sig as the image's WIN_CERTIFICATE entry (dwLength,
# wRevision 0x0200, wCertificateType 2, the PKCS#7 SignedData, padded to 8
# bytes); 2.9 (bookworm-backports) writes and reads the bare DER SignedData.
# Neither reads the other's ("Unable to extract valid signature"), so a
# vendor's signatures fail on a machine with the other version, and the
# build calls them "not a detached signature of it?". With one osslsigncode
# at hand this test makes the other form from the build's own signature of
# the stub and attaches each form: both must give the signed stub byte for
# byte (or the failure must name osslsigncode's version or the format).
#   sig_format_test.sh SOURCE_DIR WORK_DIR
set -u
src=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work/key"
key=$work/key
printf 'format test\n' > "$key/password"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$key/key.pem" -out "$key/cert.pem" -days 2 \
    -subj "/CN=Kestal Format Test" -addext "extendedKeyUsage=codeSigning" \
    -addext "keyUsage=digitalSignature" 2>/dev/null || { echo "FAIL: openssl req"; exit 1; }
openssl pkcs12 -export -inkey "$key/key.pem" -in "$key/cert.pem" -out "$key/vendor.p12" \
    -passout "file:$key/password" || { echo "FAIL: openssl pkcs12"; exit 1; }
rm -f "$key/key.pem"
configure() {
    cmake -S "$src" -B "$1" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" \
          -DCMAKE_BUILD_TYPE=Release "${@:2}" > "$1.log" 2>&1 &&
    cmake --build "$1" -j2 --target tdshlstb >> "$1.log" 2>&1
}
configure "$work/signed" -DKESTAL_SIGN_PKCS12="$key/vendor.p12" \
    -DKESTAL_SIGN_PASSWORD_FILE="$key/password" || { echo "FAIL: signed build"; exit 1; }
# Both forms of the one signature.
python3 - "$work/signed/signatures/TDSHLSTB.DLL.sig" "$work" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
if data[0] == 0x30:                     # bare DER SignedData
    bare = data
else:                                   # WIN_CERTIFICATE entry
    length, revision, kind = struct.unpack_from("<IHH", data)
    assert revision == 0x0200 and kind == 2, (revision, kind)
    der_length = 4 + int.from_bytes(data[10:12], "big")   # 30 82 hi lo
    bare = data[8:8 + der_length]
entry = bare + b"\0" * (-(len(bare) + 8) % 8)
entry = struct.pack("<IHH", len(entry) + 8, 0x0200, 2) + entry
for form, content in (("bare", bare), ("entry", entry)):
    import os
    os.makedirs(f"{sys.argv[2]}/sigs-{form}", exist_ok=True)
    for image in ("TDSHLSTB.DLL", "SETUP.EXE", "kxtract.exe", "mkdist.exe"):
        open(f"{sys.argv[2]}/sigs-{form}/{image}.sig", "wb").write(content)
EOF
failures=0
for form in bare entry; do
    build=$work/attach-$form
    if ! configure "$build" -DKESTAL_SIGN_SIGNATURES="$work/sigs-$form"; then
        # A failure that says what to do (the osslsigncode version or the
        # signature's format) is an answer too.
        if grep -A12 'CMake Error' "$build.log" | grep -qi "osslsigncode [0-9]\|format"; then
            continue
        fi
        echo "FAIL: the $form form of the stub's signature does not attach:" \
             "$(grep -A6 'CMake Error' "$build.log" | tr -s ' \n' ' ')"
        failures=$((failures + 1))
    elif ! cmp -s "$work/signed/stub/TDSHLSTB.DLL" "$build/stub/TDSHLSTB.DLL"; then
        echo "FAIL: the $form form attached, but the stub differs from the signed one"
        failures=$((failures + 1))
    fi
done
if [ $failures = 0 ]; then echo PASS; exit 0; fi
exit 1

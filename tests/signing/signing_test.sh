#!/usr/bin/env bash
# signing_test.sh SOURCE_DIR WORK_DIR
# Signing of the Windows product, with a throw-away code-signing
# certificate made here by openssl: builds of the product (SETUP.EXE with
# its stub, kxtract.exe, mkdist.exe) in WORK_DIR/signed with
# KESTAL_SIGN_PKCS12 and KESTAL_SIGN_PASSWORD_FILE, and in
# WORK_DIR/attached with KESTAL_SIGN_SIGNATURES, after the settings that
# must fail (a missing file, a wrong password, both ways at once, a folder
# without a signature, a signature of another file). Leaves the signed
# build and the certificate (WORK_DIR/key/cert.pem) for the install under
# Wine (signed_install.sh).
set -u
source_dir=$1
work=$2
jobs=$(nproc 2>/dev/null || echo 2)
status=0
fail() {
    echo "FAIL: $*"
    status=1
}
rm -rf "$work"
mkdir -p "$work/key"
key=$work/key
signed=$work/signed
attached=$work/attached
images="stub/TDSHLSTB.DLL src/setup/SETUP.EXE tools/kxtract/kxtract.exe tools/mkdist/mkdist.exe"
toolchain=$source_dir/cmake/mingw-i686.cmake

# The vendor's key: a self-signed code-signing certificate in a PKCS#12
# file, its password (with a blank, as passwords may have) in a file.
password="kestal test $RANDOM$RANDOM"
printf '%s\n' "$password" > "$key/password"
printf 'not the password\n' > "$key/wrong-password"
chmod 600 "$key/password"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$key/key.pem" -out "$key/cert.pem" -days 2 \
    -subj "/CN=Kestal Test Vendor" -addext "extendedKeyUsage=codeSigning" \
    -addext "keyUsage=digitalSignature" 2>/dev/null || { echo "FAIL: openssl req"; exit 1; }
openssl pkcs12 -export -inkey "$key/key.pem" -in "$key/cert.pem" -out "$key/vendor.p12" \
    -passout "file:$key/password" || { echo "FAIL: openssl pkcs12"; exit 1; }
rm -f "$key/key.pem"

# configure BUILD [settings]: the configure step's status; its output in BUILD.log.
configure() {
    local build=$1
    shift
    cmake -S "$source_dir" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
          -DCMAKE_BUILD_TYPE=Release "$@" > "$build.log" 2>&1
}
# product BUILD: builds the product images (verbose, so that the log shows
# every command line); output in BUILD.build.log.
product() {
    cmake --build "$1" -j "$jobs" --verbose --target SETUP kxtract mkdist > "$1.build.log" 2>&1
}
# expect_failure WHAT LOG WORDS...: the step failed and its log holds the words.
expect_failure() {
    local what=$1 log=$2 step_status=$3 word
    shift 3
    [ "$step_status" -ne 0 ] || fail "$what: did not fail"
    # CMake wraps its messages: the words are looked for in the log as one line.
    for word in "$@"; do
        tr '\n' ' ' < "$log" | tr -s ' ' | grep -qF -- "$word" ||
            { fail "$what: no \"$word\" in its messages:"; tail -20 "$log"; }
    done
}
# verifies FILE: osslsigncode accepts its signature against the test certificate.
verifies() {
    osslsigncode verify -CAfile "$key/cert.pem" -in "$1" > "$work/verify.log" 2>&1
}

echo "== settings that name missing files fail the configure step"
configure "$signed" -DKESTAL_SIGN_PKCS12="$key/missing.p12" -DKESTAL_SIGN_PASSWORD_FILE="$key/password"
expect_failure "missing PKCS#12 file" "$signed.log" $? "KESTAL_SIGN_PKCS12: no such file" "$key/missing.p12"
configure "$signed" -DKESTAL_SIGN_PKCS12="$key/vendor.p12" -DKESTAL_SIGN_PASSWORD_FILE="$key/missing"
expect_failure "missing password file" "$signed.log" $? "KESTAL_SIGN_PASSWORD_FILE: no such file"
configure "$signed" -DKESTAL_SIGN_PKCS12="$key/vendor.p12" -DKESTAL_SIGN_PASSWORD_FILE=
expect_failure "no password file" "$signed.log" $? "KESTAL_SIGN_PASSWORD_FILE is not set"

echo "== a wrong password fails the build, and leaves no unsigned stub behind"
configure "$signed" -DKESTAL_SIGN_PKCS12="$key/vendor.p12" \
    -DKESTAL_SIGN_PASSWORD_FILE="$key/wrong-password" || { fail "configure:"; cat "$signed.log"; }
cmake --build "$signed" -j "$jobs" --target tdshlstb > "$signed.build.log" 2>&1
expect_failure "wrong password" "$signed.build.log" $? "KESTAL_SIGN_PASSWORD_FILE" \
    "KESTAL_SIGN_PKCS12" "$key/wrong-password"
[ ! -e "$signed/stub/TDSHLSTB.DLL" ] || fail "an unsigned stub is left after the failed signing"

echo "== the signed build"
configure "$signed" -DKESTAL_SIGN_PKCS12="$key/vendor.p12" \
    -DKESTAL_SIGN_PASSWORD_FILE="$key/password" || { fail "configure:"; cat "$signed.log"; }
product "$signed" || { fail "the signed build failed:"; tail -30 "$signed.build.log"; exit 1; }
for image in $images; do
    name=$(basename "$image")
    verifies "$signed/$image" || { fail "$name does not verify:"; cat "$work/verify.log"; }
    grep -q "Message digest algorithm  *: SHA256" "$work/verify.log" || fail "$name: not SHA-256"
    [ -s "$signed/signatures/$name.sig" ] || fail "no detached signature signatures/$name.sig"
done
[ "$(ls "$signed/signatures" | sort | tr '\n' ' ')" = \
  "SETUP.EXE.sig TDSHLSTB.DLL.sig kxtract.exe.sig mkdist.exe.sig " ] ||
    fail "signatures/ holds: $(ls "$signed/signatures")"
# Each signed image keeps a correct PE checksum, over its signature too.
python3 - "$signed" $images <<'EOF' || fail "a signed image has a wrong PE checksum"
import os, struct, sys
wrong = 0
for image in sys.argv[2:]:
    data = bytearray(open(os.path.join(sys.argv[1], image), "rb").read())
    at = struct.unpack_from("<I", data, 0x3C)[0] + 24 + 64
    stored = struct.unpack_from("<I", data, at)[0]
    data[at:at + 4] = bytes(4)
    total = 0
    for (word,) in struct.iter_unpack("<H", bytes(data) + b"\0" * (len(data) % 2)):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    if stored != total + len(data):
        print("FAIL: %s: PE checksum %08X, its bytes give %08X" % (image, stored, total + len(data)))
        wrong = 1
sys.exit(wrong)
EOF
# SETUP.EXE carries the signed stub, whole.
stub_check="SETUP.EXE does not carry the signed stub"
python3 - "$signed/src/setup/SETUP.EXE" "$signed/stub/TDSHLSTB.DLL" <<'EOF' || fail "$stub_check"
import sys
setup, stub = (open(p, "rb").read() for p in sys.argv[1:3])
sys.exit(0 if setup.count(stub) == 1 else 1)
EOF
# Neither the key nor its password is copied anywhere: no file in either
# tree holds the PKCS#12 file's bytes or the password, and no command line
# of the build (its verbose log) or file of the build folder names it.
p12_size=$(stat -c %s "$key/vendor.p12")
password_size=$(stat -c %s "$key/password")
while IFS= read -r -d '' file; do
    if cmp -s "$file" "$key/vendor.p12" || cmp -s "$file" "$key/password"; then
        fail "a copy of the key or the password file: $file"
    fi
done < <(find "$signed" "$source_dir" -path "$work" -prune -o -path "$source_dir/.git" -prune \
              -o -type f \( -size "${p12_size}c" -o -size "${password_size}c" \) -print0)
if grep -rlF -- "$password" "$signed" "$signed.log" "$signed.build.log" 2>/dev/null; then
    fail "the password appears in the files above"
fi

echo "== a changed byte fails verification"
for image in stub/TDSHLSTB.DLL src/setup/SETUP.EXE; do
    cp "$signed/$image" "$work/changed"
    # One byte of the code, well inside the first section.
    offset=$(python3 -c 'import struct,sys
d=open(sys.argv[1],"rb").read(); pe=struct.unpack_from("<I",d,0x3c)[0]
opt=pe+24; sections=opt+struct.unpack_from("<H",d,pe+20)[0]
print(struct.unpack_from("<I",d,sections+20)[0]+16)' "$work/changed")
    printf '\x5a' | dd of="$work/changed" bs=1 seek="$offset" conv=notrunc status=none
    cmp -s "$work/changed" "$signed/$image" && fail "the byte at $offset was already 0x5a"
    if verifies "$work/changed"; then fail "$image with a changed byte verifies"; fi
    grep -q MISMATCH "$work/verify.log" || fail "$image: no digest mismatch reported"
done

echo "== a rebuild elsewhere, with the published signatures and without the key"
mkdir -p "$work/published"
cp "$signed"/signatures/*.sig "$work/published/"
configure "$attached" -DKESTAL_SIGN_SIGNATURES="$work/published" ||
    { fail "configure:"; cat "$attached.log"; }
product "$attached" || { fail "the build with the signatures failed:"; tail -30 "$attached.build.log"; }
for image in $images; do
    cmp "$signed/$image" "$attached/$image" || fail "$(basename "$image") differs from the signed one"
done

echo "== signatures that do not fit, or are missing, fail with the setting's name"
mkdir -p "$work/misfit"
cp "$work/published"/*.sig "$work/misfit/"
cp "$work/published/kxtract.exe.sig" "$work/misfit/SETUP.EXE.sig"
configure "$attached" -DKESTAL_SIGN_SIGNATURES="$work/misfit" || { fail "configure:"; cat "$attached.log"; }
product "$attached"
expect_failure "a signature of another file" "$attached.build.log" $? \
    "KESTAL_SIGN_SIGNATURES: the signature $work/misfit/SETUP.EXE.sig does not fit SETUP.EXE as built here"
[ ! -e "$attached/src/setup/SETUP.EXE" ] || fail "an unsigned SETUP.EXE is left after the misfit"
rm "$work/misfit/mkdist.exe.sig"
configure "$attached" -DKESTAL_SIGN_SIGNATURES="$work/misfit"
expect_failure "a missing signature" "$attached.log" $? "KESTAL_SIGN_SIGNATURES" "holds no mkdist.exe.sig"
configure "$attached" -DKESTAL_SIGN_SIGNATURES="$work/published" \
    -DKESTAL_SIGN_PKCS12="$key/vendor.p12" -DKESTAL_SIGN_PASSWORD_FILE="$key/password"
expect_failure "a key and signatures at once" "$attached.log" $? "KESTAL_SIGN_SIGNATURES and KESTAL_SIGN_PKCS12"

# The attached build no longer holds what the install needs; the signed one does.
rm -rf "$attached" "$work/misfit" "$work/changed"
if [ $status -eq 0 ]; then echo "signing: all checks passed"; fi
exit $status

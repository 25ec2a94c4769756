#!/usr/bin/env bash
# Signing settings as vendors' machines give them, on the stub DLL alone
# (the first image signed):
#   sign_inputs_test.sh SOURCE_DIR WORK_DIR
# - password files: osslsigncode takes the whole file, less one line end,
#   as the password, so a second line (a note, an old password) is refused
#   at configure time naming KESTAL_SIGN_PASSWORD_FILE; a file edited on
#   Windows (CRLF) and one without a final newline sign;
# - a certificate without the code-signing purpose is refused at configure
#   time naming KESTAL_SIGN_PKCS12 (every image would fail verification);
# - a signed image keeps the linked file's permissions (the exec bit), and
#   a build folder that goes back to unsigned keeps no old signatures;
# - the key, the password file or the signature folder gone after the
#   configure step (a removable drive, a cleaned download folder): the build
#   must fail naming the setting, as a missing file does at configure time,
#   not with make's "No rule to make target".
set -u
src=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work/key"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
key=$work/key
password='pass with  spaces'
printf '%s\n' "$password" > "$key/password"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$key/key.pem" -out "$key/cert.pem" -days 2 \
    -subj "/CN=Kestal Input Test" -addext "extendedKeyUsage=codeSigning" \
    -addext "keyUsage=digitalSignature" 2>/dev/null || { echo "FAIL: openssl req"; exit 1; }
openssl pkcs12 -export -inkey "$key/key.pem" -in "$key/cert.pem" -out "$key/vendor.p12" \
    -passout "file:$key/password" || { echo "FAIL: openssl pkcs12"; exit 1; }
rm -f "$key/key.pem"

# stub BUILD SETTINGS...: configure (0) and build the stub; 1 configure
# failed, 2 build failed; logs in BUILD.log.
stub() {
    local build=$1
    shift
    cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" \
          -DCMAKE_BUILD_TYPE=Release "$@" > "$build.log" 2>&1 || return 1
    cmake --build "$build" -j2 --target tdshlstb >> "$build.log" 2>&1 || return 2
}
# error_text LOG: the configure step's error, its wrapped lines joined.
error_text() {
    grep -A6 'CMake Error' "$1" | tr -s ' \n' ' '
}
verifies() {
    osslsigncode verify -CAfile "$key/cert.pem" -in "$1" > /dev/null 2>&1
}

# name | expectation (signs, or refused at configure) | bytes of the
# password file (printf format)
password_cases=(
    "second-line|refused|%s\nan old password\n"
    "blank-second-line|refused|%s\n\n"
    "crlf|signs|%s\r\n"
    "no-newline|signs|%s"
)
for row in "${password_cases[@]}"; do
    name=${row%%|*}
    rest=${row#*|}
    expect=${rest%%|*}
    # shellcheck disable=SC2059
    printf "${rest#*|}" "$password" > "$key/pw-$name"
    build=$work/pw-$name
    stub "$build" -DKESTAL_SIGN_PKCS12="$key/vendor.p12" \
        -DKESTAL_SIGN_PASSWORD_FILE="$key/pw-$name"
    status=$?
    if [ "$expect" = refused ]; then
        if [ $status != 1 ]; then
            fail "password file $name: not refused at configure (status $status; $build.log)"
        elif ! error_text "$build.log" | grep -q "KESTAL_SIGN_PASSWORD_FILE.*more than one line"; then
            fail "password file $name: refused without naming KESTAL_SIGN_PASSWORD_FILE"
        elif grep -qF -- "$password" "$build.log"; then
            fail "password file $name: the refusal shows the password"
        fi
    elif [ $status != 0 ]; then
        fail "password file $name: the build failed (status $status; $build.log)"
    elif ! verifies "$build/stub/TDSHLSTB.DLL"; then
        fail "password file $name: the stub does not verify"
    fi
done

# setting | what is removed after the configure step
gone_cases=(
    "KESTAL_SIGN_PKCS12|key"
    "KESTAL_SIGN_PASSWORD_FILE|password"
    "KESTAL_SIGN_SIGNATURES|signatures"
)
signed=$work/signed
stub "$signed" -DKESTAL_SIGN_PKCS12="$key/vendor.p12" -DKESTAL_SIGN_PASSWORD_FILE="$key/password" ||
    fail "the signed stub did not build ($signed.log)"
for row in "${gone_cases[@]}"; do
    setting=${row%%|*}
    what=${row#*|}
    build=$work/gone-$what
    rm -rf "$work/copy"
    mkdir -p "$work/copy/sigs"
    cp "$key/vendor.p12" "$key/password" "$work/copy/"
    cp "$signed/signatures/TDSHLSTB.DLL.sig" "$work/copy/sigs/"
    for image in SETUP.EXE kxtract.exe mkdist.exe; do
        cp "$signed/signatures/TDSHLSTB.DLL.sig" "$work/copy/sigs/$image.sig"
    done
    if [ "$what" = signatures ]; then
        settings=(-DKESTAL_SIGN_SIGNATURES="$work/copy/sigs")
    else
        settings=(-DKESTAL_SIGN_PKCS12="$work/copy/vendor.p12"
                  -DKESTAL_SIGN_PASSWORD_FILE="$work/copy/password")
    fi
    stub "$build" "${settings[@]}" || { fail "$setting: the first build failed ($build.log)"; continue; }
    case $what in
        key) rm "$work/copy/vendor.p12" ;;
        password) rm "$work/copy/password" ;;
        signatures) rm -r "$work/copy/sigs" ;;
    esac
    if cmake --build "$build" -j2 --target tdshlstb > "$build.rebuild.log" 2>&1; then
        fail "$setting: the build passed with its file gone"
    elif ! grep -q "$setting" "$build.rebuild.log"; then
        fail "$setting: its file gone, the build failed without naming it:" \
             "$(grep -m1 -i 'error\|no rule' "$build.rebuild.log")"
    fi
done

# A certificate for TLS servers only, and one with no extended key usage.
for usage in serverAuth none; do
    ext=(-addext "extendedKeyUsage=$usage")
    if [ $usage = none ]; then ext=(); fi
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$key/other.pem" -out "$key/other.crt" \
        -days 2 -subj "/CN=Kestal Not For Code" "${ext[@]}" 2>/dev/null &&
    openssl pkcs12 -export -inkey "$key/other.pem" -in "$key/other.crt" \
        -out "$key/other-$usage.p12" -passout "file:$key/password" ||
        { fail "openssl: no $usage certificate"; continue; }
    build=$work/eku-$usage
    stub "$build" -DKESTAL_SIGN_PKCS12="$key/other-$usage.p12" \
        -DKESTAL_SIGN_PASSWORD_FILE="$key/password"
    status=$?
    if [ $status != 1 ]; then
        fail "a certificate with extended key usage $usage: not refused at configure" \
             "(status $status)"
    elif ! error_text "$build.log" | grep -q "KESTAL_SIGN_PKCS12.*not for code signing"; then
        fail "a certificate with extended key usage $usage: refused without naming" \
             "KESTAL_SIGN_PKCS12: $(error_text "$build.log")"
    fi
done

# The signed stub keeps the linker's permissions; back to unsigned, the
# build folder holds no signatures of the signed build any more.
if [ -f "$signed/stub/TDSHLSTB.DLL" ] && [ ! -x "$signed/stub/TDSHLSTB.DLL" ]; then
    fail "the signed stub lost the exec bit: $(stat -c %A "$signed/stub/TDSHLSTB.DLL")"
fi
stub "$signed" -DKESTAL_SIGN_PKCS12= -DKESTAL_SIGN_PASSWORD_FILE= ||
    fail "the unsigned rebuild failed ($signed.log)"
if [ -e "$signed/signatures" ]; then
    fail "an unsigned build folder keeps old signatures: $(ls "$signed/signatures" | tr '\n' ' ')"
fi

if [ $failures = 0 ]; then echo PASS; exit 0; fi
echo "$failures failure(s)"
exit 1

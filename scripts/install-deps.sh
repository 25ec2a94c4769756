#!/usr/bin/env bash
# Installs every Debian package that the builds, the tests, the benchmarks
# and the fuzzers use, and only what is missing: with everything present it
# installs nothing and takes well under a second. Runs apt-get update first
# when it has something to install; uses sudo only when not root.
#   scripts/install-deps.sh
set -eu

# What each package is for, so that a reader can tell what may go.
packages=(
    build-essential cmake make git ca-certificates file xz-utils   # native build
    googletest                                                     # test framework
    zlib1g-dev libdeflate-dev                                      # oracle, fixture encoder, mkdist
    clang llvm libclang-rt-14-dev                                  # fuzzers (libFuzzer, sanitizers)
    g++-mingw-w64-i686 binutils-mingw-w64-i686 libz-mingw-w64-dev  # the Windows build, mkdist.exe
    wine wine64 wine32:i386 fonts-wine                             # Win32 to run it on
    xvfb xauth x11-apps x11-utils netpbm                           # headless display, screenshots, xdpyinfo
    python3 zip libarchive-tools p7zip-full                        # fixtures (zip, 7z) and peers (bsdtar, 7z)
    locales                                                        # ja_JP.UTF-8: Wine with code page 932
    osslsigncode openssl                                           # Authenticode signing, test certificates
    gcc-multilib g++-multilib zlib1g-dev:i386 libdeflate-dev:i386  # the 32-bit benchmark build
    e2fsprogs                                                      # chattr: read-only files for root
    libisal-dev                                                    # benchmark peer (ISA-L's inflate)
)

# missing_packages: prints each wanted package that is not installed.
# A name without ":arch" is the machine's own architecture or "all".
missing_packages() {
    local native installed package
    native=$(dpkg --print-architecture)
    installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}:${Architecture}\n' \
                "${packages[@]}" 2>/dev/null | awk '$1 == "ii" { print $2 }')
    for package in "${packages[@]}"; do
        case $package in
            *:*) grep -qxF "$package" <<<"$installed" || echo "$package" ;;
            *) grep -qxF -e "$package:$native" -e "$package:all" <<<"$installed" || echo "$package" ;;
        esac
    done
}

# The Japanese locale that the double-byte tests run Wine in (code page
# 932). Debian's locale-gen builds what /etc/locale.gen names.
LOCALE_LINE="ja_JP.UTF-8 UTF-8"
has_locale() {
    command -v locale >/dev/null && locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8'
}
generate_locale() {
    has_locale && return 0
    echo "== generating the locale ja_JP.UTF-8"
    if ! grep -qx "$LOCALE_LINE" /etc/locale.gen 2>/dev/null; then
        echo "$LOCALE_LINE" | $sudo tee -a /etc/locale.gen >/dev/null
    fi
    $sudo locale-gen >/dev/null
    has_locale || { echo "install-deps.sh: locale-gen did not make ja_JP.UTF-8" >&2; exit 1; }
}

sudo=""
missing=$(missing_packages)
if [ -z "$missing" ]; then
    has_locale && exit 0
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    generate_locale
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        # Say what a root shell must do rather than fail on a missing sudo.
        echo "install-deps.sh: cannot install the missing packages: not root and there is no sudo." >&2
        echo "As root: dpkg --add-architecture i386 && apt-get update &&" \
             "apt-get install --no-install-recommends" $missing >&2
        exit 1
    fi
    sudo=sudo
fi
echo "== installing missing packages:" $missing
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -q >/dev/null
# shellcheck disable=SC2086
$sudo apt-get install -y -q --no-install-recommends $missing >/dev/null
still=$(missing_packages)
if [ -n "$still" ]; then
    echo "install-deps.sh: still missing after apt-get install:" $still >&2
    exit 1
fi
generate_locale

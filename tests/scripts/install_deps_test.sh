#!/usr/bin/env bash
# scripts/install-deps.sh as a user who is not root, on a machine without
# sudo: it must not try to install, and must say what is missing and how to
# get it. Stand-ins for id, dpkg-query and apt-get; the real dpkg, awk and
# grep; no sudo anywhere on PATH.
#   tests/scripts/install_deps_test.sh ROOT
set -u
root=$(cd "${1:?usage: install_deps_test.sh ROOT}" && pwd)
work=$(mktemp -d /tmp/kestal-deps.XXXXXX)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
    echo "FAIL: $*"
    status=1
}

bin="$work/bin"
mkdir -p "$bin"
for tool in bash dpkg awk grep cut sed cat; do
    ln -s "$(command -v "$tool")" "$bin/$tool"
done
# A user, not root.
printf '#!/bin/sh\n[ "$1" = -u ] && echo 1000 || echo uid=1000\n' > "$bin/id"
# Everything installed but the zip tool.
printf '#!/bin/sh\n' > "$bin/dpkg-query"
printf 'for p in "$@"; do case $p in -*) ;; zip) ;; *:*) echo "ii $p" ;; *) echo "ii $p:%s" ;; esac; done\n' \
    "$(dpkg --print-architecture)" >> "$bin/dpkg-query"
printf '#!/bin/sh\necho "$@" >> %s/apt-get.calls\n' "$work" > "$bin/apt-get"
chmod +x "$bin"/id "$bin"/dpkg-query "$bin"/apt-get

PATH="$bin" bash "$root/scripts/install-deps.sh" > "$work/out" 2>&1
rc=$?
[ $rc != 0 ] || fail "install-deps.sh without root and sudo ended with status 0: $(cat "$work/out")"
[ ! -e "$work/apt-get.calls" ] || fail "install-deps.sh ran apt-get without root: $(cat "$work/apt-get.calls")"
grep -q "not root and there is no sudo" "$work/out" ||
    fail "install-deps.sh did not say why it cannot install: $(cat "$work/out")"
grep -q "apt-get install .*zip" "$work/out" ||
    fail "install-deps.sh did not say what to install as root: $(cat "$work/out")"
grep -q "command not found" "$work/out" && fail "install-deps.sh ran a missing command: $(cat "$work/out")"

[ $status -eq 0 ] && echo "PASS: install-deps.sh without root and sudo"
exit $status

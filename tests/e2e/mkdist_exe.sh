# A vendor on Windows: mkdist.exe makes an encrypted distribution from
# Windows paths (backslashes, one folder with forward slashes, a trailing
# separator, a subfolder and binary members that text mode would spoil);
# SETUP.EXE installs every member byte-exact with its DOS time, and the
# text files carry SETUP.EXE's stamp. Stored, its archive equals the native
# mkdist's byte for byte; its exit statuses are the native ones.
. "$(dirname "$0")/lib.sh"

if [ -z "${E2E_MKDIST_EXE:-}" ] || [ ! -f "$E2E_MKDIST_EXE" ]; then
    echo "FAIL: mkdist.exe is missing (E2E_MKDIST_EXE=${E2E_MKDIST_EXE:-}): the Windows build makes it"
    exit 1
fi

# The Windows name of a Unix path through drive Z:.
windows_path() {
    printf 'Z:%s' "$1" | tr / '\\'
}

# mkdist.exe ARGS...: its exit status; its standard error in $E2E_WORK/stderr.
mkdist_exe() {
    wine "$E2E_MKDIST_EXE" "$@" >"$E2E_WORK/stdout" 2>"$E2E_WORK/stderr"
}

product="$E2E_ROOT/product"
e2e_make_product "$product"
# Bytes that a text-mode read or write would change or cut: CR LF, a lone
# LF, Ctrl-Z (end of file for a text-mode read) and NUL.
printf 'line\r\nlone\nstop\032here\000end' > "$product/BINARY.DAT"
head -c 100000 /dev/urandom >> "$product/BINARY.DAT"
mkdir -p "$product/sub folder"
printf 'from a subfolder\r\n' > "$product/sub folder/NESTED.TXT"
touch -d '2001-02-03 04:05:06' "$product/sub folder/NESTED.TXT"
cp -p "$E2E_SAMPLES"/text/* "$(mkdir -p "$E2E_ROOT/text" && echo "$E2E_ROOT/text")"/
wsetup=$(windows_path "$E2E_SETUP_EXE")
wproduct="$E2E_WROOT\\product"
wtext="C:/e2e/$E2E_NAME/text"

mkdist_exe -e "$wsetup" "$wproduct" "$wtext" "$E2E_WROOT\\disk1\\" ||
    { echo "FAIL: mkdist.exe could not build the distribution:"; cat "$E2E_WORK/stderr"; exit 1; }
grep -q 'setup.td (6 members, [0-9]* bytes, encrypted), 7 text files' "$E2E_WORK/stdout" ||
    e2e_fail "mkdist.exe's summary: $(cat "$E2E_WORK/stdout")"

install="$E2E_ROOT/Kestal"
winstall="$E2E_WROOT\\Kestal"
e2e_install_quietly "$E2E_WORK/setup.report" "$winstall"

# Every member, the nested one under its base name, byte for byte with its
# DOS time.
for member in "$product"/* "$product/sub folder/NESTED.TXT"; do
    [ -f "$member" ] || continue
    name=$(basename "$member")
    [ "$name" = KESTAL32.EX_ ] && name=KESTAL32.EXE
    e2e_expect_same "$member" "$install/$name"
    e2e_expect_member_time "$member" "$install/$name"
done

# SETUP.EXE's own time, to the 100 ns that Windows keeps, on the copy in
# the distribution, on its text files and on what setup copied from them.
source_stamp=$(stat -c %.9Y "$E2E_SETUP_EXE")
wanted_stamp="${source_stamp%??}00"
for file in "$E2E_ROOT/disk1/SETUP.EXE" "$E2E_ROOT/disk1/README.TXT" "$install/ORDER.TXT"; do
    [ "$(stat -c %.9Y "$file")" = "$wanted_stamp" ] ||
        e2e_fail "$file has time $(stat -c %.9Y "$file"), expected SETUP.EXE's $wanted_stamp"
done
e2e_expect_same "$E2E_SETUP_EXE" "$E2E_ROOT/disk1/SETUP.EXE"
e2e_wait_for "$install/STANDIN.LOG" || e2e_fail "the main program was not started"

# Stored, the two builds write the same archive: names, order, DOS times,
# CRCs and sizes.
mkdist_exe -0 "$wsetup" "$wproduct" "$wtext" "$E2E_WROOT\\stored" ||
    e2e_fail "mkdist.exe -0 failed: $(cat "$E2E_WORK/stderr")"
"$E2E_MKDIST" -0 "$E2E_SETUP_EXE" "$product" "$E2E_ROOT/text" "$E2E_WORK/native" >/dev/null ||
    e2e_fail "the native mkdist -0 failed"
cmp "$E2E_WORK/native/setup.td" "$E2E_ROOT/stored/setup.td" ||
    e2e_fail "mkdist.exe -0 and the native mkdist -0 wrote different archives"

# The exit statuses: 1 for a usage error (with the usage text naming the
# compressor), 2 for a refused input, with its reason.
mkdist_exe; status=$?
[ $status = 1 ] || e2e_fail "mkdist.exe without arguments: exit $status, expected 1"
grep -q '^usage: mkdist ' "$E2E_WORK/stderr" || e2e_fail "no usage text: $(cat "$E2E_WORK/stderr")"
grep -q 'deflated with zlib at its best level' "$E2E_WORK/stderr" ||
    e2e_fail "the usage text does not name zlib: $(cat "$E2E_WORK/stderr")"
mkdist_exe -x 4100 "$wsetup" "$wproduct" "$wtext" "$E2E_WROOT\\bad"; status=$?
[ $status = 1 ] || e2e_fail "mkdist.exe -x 4100: exit $status, expected 1"

old="$E2E_ROOT/old"
mkdir -p "$old"
cp "$product/BINARY.DAT" "$old/"
touch -d '1975-01-01 12:00:00' "$old/BINARY.DAT"
# Products a vendor's tree may hold: device names that Windows opens as
# devices, a folder link back up, sparse files too large for a 32-bit
# program's memory or for ZIP without ZIP64, a path beyond MAX_PATH.
for name in devnul devcom devconout devblank devsup loop huge3 huge5 deep; do
    mkdir -p "$E2E_ROOT/$name"
    cp "$product/BINARY.DAT" "$E2E_ROOT/$name/"
done
: > "$E2E_ROOT/devnul/nul.txt"
: > "$E2E_ROOT/devcom/COM1"
# The engine's other device names: the console, blanks before the
# extension, COM with a superscript one (ANSI 0xB9, which mkdist.exe reads).
: > "$E2E_ROOT/devconout/CONOUT\$"
: > "$E2E_ROOT/devblank/NUL .txt"
: > "$E2E_ROOT/devsup/COM¹"
mkdir -p "$E2E_ROOT/loop/a/b"
ln -s ../../a "$E2E_ROOT/loop/a/b/up"
truncate -s 3G "$E2E_ROOT/huge3/BIG.DAT"
truncate -s 5G "$E2E_ROOT/huge5/BIG.DAT"
deep="$E2E_ROOT/deep"
for _ in $(seq 30); do deep="$deep/dddddddddd"; done
mkdir -p "$deep"
: > "$deep/DEEP.DAT"
while IFS='|' read -r setup folder text reason; do
    mkdist_exe "$setup" "$folder" "$text" "$E2E_WROOT\\refused"; status=$?
    [ $status = 2 ] || e2e_fail "mkdist.exe $setup $folder $text: exit $status, expected 2"
    grep -qF "$reason" "$E2E_WORK/stderr" ||
        e2e_fail "mkdist.exe $setup $folder $text: no \"$reason\" in: $(cat "$E2E_WORK/stderr")"
done <<EOF
NUL|$wproduct|$wtext|cannot read the setup program
$E2E_WROOT\\NOSETUP.EXE|$wproduct|$wtext|cannot read the setup program
$wsetup|$E2E_WROOT\\noproduct|$wtext|the product folder
$wsetup|$wproduct|$E2E_WROOT\\product|missing text file
$wsetup|$E2E_WROOT\\old|$wtext|MS-DOS dates cannot hold
$wsetup|$E2E_WROOT\\devnul|$wtext|names the Windows device NUL
$wsetup|$E2E_WROOT\\devcom|$wtext|names the Windows device COM1
$wsetup|$E2E_WROOT\\devconout|$wtext|names the Windows device CONOUT\$
$wsetup|$E2E_WROOT\\devblank|$wtext|names the Windows device NUL
$wsetup|$E2E_WROOT\\devsup|$wtext|names the Windows device COM$(printf '\271')
$wsetup|$E2E_WROOT\\loop|$wtext|a link loop
$wsetup|$E2E_WROOT\\huge3|$wtext|not enough memory to read
$wsetup|$E2E_WROOT\\huge5|$wtext|is larger than 4 GB
$wsetup|$E2E_WROOT\\deep|$wtext|the path is longer than the 259 characters
EOF
# Refused before anything was written: the folder it made is gone.
e2e_expect_absent "$E2E_ROOT/refused"

# SETUP.EXE opens setup.td with the password it was built with only: -x
# with another is refused, with nothing written.
mkdist_exe -x 414243 "$wsetup" "$wproduct" "$wtext" "$E2E_WROOT\\refused"; status=$?
[ $status = 2 ] || e2e_fail "mkdist.exe -x 414243 for this SETUP.EXE: exit $status, expected 2"
grep -qF "was built with another password" "$E2E_WORK/stderr" ||
    e2e_fail "mkdist.exe -x 414243 for this SETUP.EXE: $(cat "$E2E_WORK/stderr")"
e2e_expect_absent "$E2E_ROOT/refused"

# An output folder inside the product folder: a second run would take the
# first one's distribution for members.
for run in 1 2; do
    mkdist_exe "$wsetup" "$wproduct" "$wtext" "$wproduct\\dist"; status=$?
    [ $status = 2 ] || e2e_fail "mkdist.exe with its output in the product, run $run: exit $status, expected 2"
    grep -qF "is inside the product folder" "$E2E_WORK/stderr" ||
        e2e_fail "mkdist.exe with its output in the product, run $run: $(cat "$E2E_WORK/stderr")"
done
e2e_expect_absent "$product/dist"

e2e_finish

# Shared steps of the end-to-end scenarios: each scenario script sources
# this file inside the Wine session (ctest runs under scripts/with-wine.sh),
# builds a distribution with mkdist, runs SETUP.EXE through the driver as a
# user would, and checks what setup left behind on the Unix side.
#
# The build passes: E2E_SETUP_EXE, E2E_DRIVER, E2E_STANDIN (Windows build),
# E2E_MKDIST (native build), E2E_SAMPLES (the sample product).
set -u
E2E_NAME=$(basename "$0" .sh)
E2E_STATUS=0

# Member times are DOS local times and Wine converts them with the offset of
# the moment; one fixed zone keeps both sides of the comparison equal.
export TZ=UTC

# e2e_message ID [ARG...]: entry ID of the string table (res/strings.def)
# as the driver records a box's text (line breaks, tabs and quotes escaped
# as in strings.def), its placeholders filled with the ARGs in order. The
# scenarios take every message text from here, never typed in.
E2E_STRINGS="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/res/strings.def"
e2e_message() {
    local text filled="" placeholder='^([^%]*)%[-0-9l]*[a-z](.*)$'
    text=$(sed -n "s/^MESSAGE_TEXT($1, \"\(.*\)\")\$/\1/p" "$E2E_STRINGS")
    [ -n "$text" ] || echo "FAIL: no entry $1 in $E2E_STRINGS" >&2
    shift
    for arg in "$@"; do
        [[ $text =~ $placeholder ]] || break
        filled+="${BASH_REMATCH[1]}$arg"
        text=${BASH_REMATCH[2]}
    done
    printf '%s' "$filled$text"
}
# The caption of setup's dialogs and boxes (entry 1021).
E2E_CAPTION=$(e2e_message 1021)

e2e_fail() {
    echo "FAIL: $*"
    E2E_STATUS=1
}

e2e_require() {
    local name value
    for name in WINEPREFIX E2E_SETUP_EXE E2E_DRIVER E2E_STANDIN E2E_MKDIST E2E_SAMPLES; do
        value=${!name:-}
        if [ -z "$value" ]; then
            echo "FAIL: $name is not set (run the test through ctest inside scripts/with-wine.sh)"
            exit 1
        fi
    done
    if [ ! -x "$E2E_MKDIST" ]; then
        echo "FAIL: $E2E_MKDIST is missing: the native build (scripts/build.sh) makes it"
        exit 1
    fi
}
e2e_require

# The scenario's own folders: Unix path $E2E_ROOT is Windows path
# C:\e2e\<scenario>; a second root on drive K: or L: for the label cases.
E2E_ROOT="$WINEPREFIX/drive_c/e2e/$E2E_NAME"
E2E_WROOT="C:\\e2e\\$E2E_NAME"
E2E_WORK=$(mktemp -d "/tmp/kestal-e2e-$E2E_NAME.XXXXXX")
trap 'rm -rf "$E2E_WORK"' EXIT
rm -rf "$E2E_ROOT"
mkdir -p "$E2E_ROOT"

# Unix path of a drive's root folder: "k" -> the folder behind K:.
e2e_drive_root() {
    readlink -f "$WINEPREFIX/dosdevices/$1:"
}

# e2e_make_product DIR: the sample product with the stand-in as KESTAL32.EX_.
e2e_make_product() {
    mkdir -p "$1"
    cp -p "$E2E_SAMPLES"/product/* "$1"/
    cp -p "$E2E_STANDIN" "$1/KESTAL32.EX_"
}

# e2e_make_dist PRODUCT DIST [mkdist options]: a distribution folder.
e2e_make_dist() {
    local product=$1 dist=$2
    shift 2
    if ! "$E2E_MKDIST" "$@" "$E2E_SETUP_EXE" "$product" "$E2E_SAMPLES/text" "$dist" >/dev/null; then
        echo "FAIL: mkdist could not build $dist"
        exit 1
    fi
}

# e2e_run_setup REPORT WINDOWS_SETUP_PATH [driver options and steps]: the
# driver's report (CR removed) in REPORT; returns the driver's status.
e2e_run_setup() {
    local report=$1
    shift
    wine "$E2E_DRIVER" "$@" | tr -d '\r' > "$report"
    return "${PIPESTATUS[0]}"
}

# e2e_expect_report REPORT EXPECTED_FILE: the driver's record, line by line,
# equals the expected one. Progress lines are left out: whether the driver
# saw the dialog depends on how fast the extraction was.
e2e_expect_report() {
    local report=$1 expected=$2
    if ! diff -u "$expected" <(grep -av '^progress ' "$report") > "$E2E_WORK/report.diff"; then
        e2e_fail "the driver's record differs from the expected one (- expected, + seen):"
        cat "$E2E_WORK/report.diff"
    fi
}

# e2e_install_quietly REPORT WINDOWS_FOLDER: setup from disk1 with the
# folder typed and OK pressed; the record must show just that and a clean
# end, without a message box.
e2e_install_quietly() {
    local report=$1 folder=$2
    e2e_run_setup "$report" "$E2E_WROOT\\disk1\\SETUP.EXE" "type:$folder" press:ok ||
        e2e_fail "the driver reports a failed run"
    cat > "$E2E_WORK/expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
type "$folder"
press ok
exit 0
EOF
    e2e_expect_report "$report" "$E2E_WORK/expected"
}

# e2e_cancel_during REPORT WINDOWS_FOLDER NAME: setup from disk1 with the
# folder typed and OK pressed, Cancel clicked while NAME is shown and
# confirmed; the record must show the question, then message 1006 after
# the progress dialog is gone, and a clean end.
e2e_cancel_during() {
    local report=$1 folder=$2 name=$3
    e2e_run_setup "$report" "$E2E_WROOT\\disk1\\SETUP.EXE" "type:$folder" press:ok \
        "cancel:$name" box:yes box:ok || e2e_fail "the driver reports a failed run"
    cat > "$E2E_WORK/expected" <<EOF
welcome caption "$E2E_CAPTION" folder "C:\\Program Files\\Kestal"
type "$folder"
press ok
cancel at "$name"
box caption "$E2E_CAPTION" owner progress style MB_YESNO|MB_ICONQUESTION text "$(e2e_message 1005)"
answer yes
box caption "$E2E_CAPTION" owner none style MB_OK|MB_ICONINFORMATION|MB_TASKMODAL text "$(e2e_message 1006)"
answer ok
exit 0
EOF
    e2e_expect_report "$report" "$E2E_WORK/expected"
}

# e2e_expect_members PRODUCT INSTALL: every member of the product byte for
# byte with its DOS time, the main program under its final name.
e2e_expect_members() {
    local member name
    for member in "$1"/*; do
        name=$(basename "$member")
        [ "$name" = KESTAL32.EX_ ] && name=KESTAL32.EXE
        e2e_expect_same "$member" "$2/$name"
        e2e_expect_member_time "$member" "$2/$name"
    done
}

# e2e_wait_for FILE [SECONDS]: the main program writes its record after
# setup has ended; wait for it.
e2e_wait_for() {
    local file=$1 tenths=$(( ${2:-10} * 10 ))
    while [ ! -e "$file" ] && [ $tenths -gt 0 ]; do
        sleep 0.1
        tenths=$((tenths - 1))
    done
    [ -e "$file" ]
}

# e2e_expect_same FILE_A FILE_B: byte for byte.
e2e_expect_same() {
    cmp -s "$1" "$2" || e2e_fail "$2 differs from $1"
}

# e2e_expect_member_time SOURCE INSTALLED: the member's DOS time, which is
# the source's last-write time rounded down to even seconds.
e2e_expect_member_time() {
    local source installed
    source=$(stat -c %Y "$1")
    installed=$(stat -c %.9Y "$2")
    [ "$installed" = "$(( source / 2 * 2 )).000000000" ] ||
        e2e_fail "$2 has time $installed, expected $(( source / 2 * 2 )) (from $1)"
}

# e2e_expect_stamp REFERENCE FILE: the same last-write time to the 100 ns.
e2e_expect_stamp() {
    [ "$(stat -c %.9Y "$1")" = "$(stat -c %.9Y "$2")" ] ||
        e2e_fail "$2 has time $(stat -c %.9Y "$2"), expected the stamp $(stat -c %.9Y "$1") of $1"
}

e2e_expect_absent() {
    [ ! -e "$1" ] || e2e_fail "$1 should not exist"
}

e2e_expect_present() {
    [ -e "$1" ] || e2e_fail "$1 is missing"
}

# The seven text files that setup copies first.
E2E_TEXT_FILES="README.TXT KESTAL.TXT LICENSE.TXT VENDOR.TXT WHATSNEW.TXT FILE_ID.DIZ ORDER.TXT"

# e2e_make_earlier INSTALL: an earlier installation in the Unix folder
# INSTALL: the seven text files, the product's members (the main program
# under its final name), the help file and a stub DLL, each with text of its
# own and an old time. A copy of each goes to $E2E_WORK/earlier, so that
# e2e_expect_earlier can tell it was left as it was.
e2e_make_earlier() {
    local name
    mkdir -p "$1" "$E2E_WORK/earlier"
    for name in $E2E_TEXT_FILES KESTAL.CNT KESTAL.INI TIPS.TXT KESTAL32.EXE kestal.hlp \
                TDSHLSTB.DLL; do
        yes "Line of the earlier installation's $name." | head -c 12000 > "$1/$name"
        touch -d '2001-02-03 04:05:06' "$1/$name"
        cp -p "$1/$name" "$E2E_WORK/earlier/$name"
    done
}

# e2e_expect_earlier INSTALL NAME...: each file is the earlier
# installation's, byte for byte, with its time.
e2e_expect_earlier() {
    local install=$1 name
    shift
    for name in "$@"; do
        e2e_expect_same "$E2E_WORK/earlier/$name" "$install/$name"
        e2e_expect_stamp "$E2E_WORK/earlier/$name" "$install/$name"
    done
}

# The sixteen key trees of the old shell-extension registration.
e2e_shell_keys() {
    local digit
    for digit in 4 5 6 7 0 1 2 3; do
        echo "HKCR\\CLSID\\{b4c61a2$digit-7d3f-4a19-8e52-3a7d90f1c8e0}"
    done
    cat <<'EOF'
HKCR\Kestal\shellex\DropHandler
HKCR\Directory\shellex\DragDropHandlers\Kestal
HKCR\Drive\shellex\DragDropHandlers\Kestal
HKCR\Folder\shellex\DragDropHandlers\Kestal
HKCR\*\shellex\ContextMenuHandlers\Kestal
HKCR\Folder\shellex\ContextMenuHandlers\Kestal
HKCR\Directory\shellex\ContextMenuHandlers\Kestal
HKCR\.ZIP\ShellEx\{00021500-0000-0000-c000-000000000046}
EOF
}

# Registers all sixteen, the class keys with an InprocServer32 below them.
e2e_plant_shell_keys() {
    local key
    while read -r key; do
        wine reg add "$key" /ve /d "planted" /f >/dev/null 2>&1
        case $key in
        *CLSID*) wine reg add "$key\\InprocServer32" /ve /d "C:\\old\\tdshlstb.dll" /f \
                     >/dev/null 2>&1 ;;
        esac
    done < <(e2e_shell_keys)
}

# Counts the sixteen keys that still exist.
e2e_count_shell_keys() {
    local key count=0
    while read -r key; do
        wine reg query "$key" >/dev/null 2>&1 && count=$((count + 1))
    done < <(e2e_shell_keys)
    echo $count
}

e2e_finish() {
    if [ $E2E_STATUS -eq 0 ]; then
        echo "PASS: $E2E_NAME"
    else
        echo "the driver's record:"
        cat "$E2E_WORK"/*.report 2>/dev/null
    fi
    exit $E2E_STATUS
}

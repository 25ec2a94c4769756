#!/usr/bin/env bash
# The newcomer's first command: installs what is missing
# (scripts/install-deps.sh, saying what it installs), builds everything,
# makes the sample distribution with mkdist and runs its SETUP.EXE under
# Wine.
# - With a display, you install by hand: confirm or type a folder, press
#   OK; the command then prints what setup installed.
# - Without one, it runs on a private Xvfb: the end-to-end driver installs
#   into the suggested folder, the command prints what was installed and
#   saves screenshots of the welcome and progress dialogs to
#   docs/screenshots/setup-welcome.png and setup-progress.png.
# The Wine prefix is a fresh one each time (set KESTAL_WINEPREFIX to keep
# one), so every run is a first installation.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
shots=$root/docs/screenshots

# Here and not only through the build script, whose output is not shown.
"$root/scripts/install-deps.sh"
echo "== building everything (build/win32, build/native)"
"$root/scripts/build.sh" >/dev/null

# The sample distribution: the sample product with the stand-in main
# program as KESTAL32.EX_, the seven text files, SETUP.EXE.
demo=$root/build/demo
rm -rf "$demo"
mkdir -p "$demo/product"
cp -p "$root"/samples/product/* "$demo/product/"
cp -p "$root/build/win32/tools/standin/KESTAL32.EXE" "$demo/product/KESTAL32.EX_"
echo "== making the sample distribution"
"$root/build/native/tools/mkdist/mkdist" "$root/build/win32/src/setup/SETUP.EXE" \
    "$demo/product" "$root/samples/text" "$demo/disk1"

export KESTAL_DEMO_DISK=$demo/disk1 KESTAL_DEMO_SHOTS=$shots
export KESTAL_DEMO_DRIVER=$root/build/win32/tools/e2edriver/e2edriver.exe
export KESTAL_DEMO_HEADLESS=$([ -n "${DISPLAY:-}" ] && echo 0 || echo 1)
"$root/scripts/with-wine.sh" bash -c '
    set -eu
    # The distribution on drive C:, its files with their stamps, as a user
    # would copy the installation disk.
    disk=$WINEPREFIX/drive_c/KestalDisk1
    rm -rf "$disk"
    cp -a "$KESTAL_DEMO_DISK" "$disk"
    started=$(mktemp)

    # shoot NAME: waits for the driver to hold setup still, cuts the window
    # out of a screenshot of the virtual screen, lets setup go on.
    shoot() {
        local ready=$markers/$1.ready left top width height
        for _ in $(seq 600); do
            [ -s "$ready" ] && break
            kill -0 "$driver" 2>/dev/null || return 0
            sleep 0.1
        done
        [ -s "$ready" ] || return 0
        read -r left top width height < <(tr -d "\r" < "$ready")
        local margin=12
        mkdir -p "$KESTAL_DEMO_SHOTS"
        xwd -root -silent | xwdtopnm 2>/dev/null |
            pnmcut -left $((left - margin)) -top $((top - margin)) \
                   -width $((width + 2 * margin)) -height $((height + 2 * margin)) |
            pnmtopng > "$KESTAL_DEMO_SHOTS/setup-$1.png"
        echo "== screenshot of the $1 dialog saved to docs/screenshots/setup-$1.png"
        touch "$markers/$1.done"
    }

    if [ "$KESTAL_DEMO_HEADLESS" = 1 ]; then
        echo "== running SETUP.EXE on a virtual screen; the driver installs to the suggested folder"
        markers=$WINEPREFIX/drive_c/shots
        mkdir -p "$markers"
        report=$(mktemp)
        wine "$KESTAL_DEMO_DRIVER" -m "C:\\shots" "C:\\KestalDisk1\\SETUP.EXE" \
            shot:welcome press:ok shot:progress > "$report" &
        driver=$!
        shoot welcome
        shoot progress
        wait "$driver" || echo "== the driver reports an unexpected run:"
        echo "== what setup showed (the driver record)"
        tr -d "\r" < "$report" | sed "s/^/   /"
    else
        echo "== running SETUP.EXE on $DISPLAY: confirm or type a folder and press OK"
        wine "C:\\KestalDisk1\\SETUP.EXE" || true
    fi

    # The main program records its start in its own folder, the install
    # folder; it may still be starting when setup has ended.
    for _ in $(seq 50); do
        log=$(find "$WINEPREFIX/drive_c" -name STANDIN.LOG -newer "$started" 2>/dev/null | head -1)
        [ -n "$log" ] && break
        sleep 0.2
    done
    if [ -z "$log" ]; then
        echo "== nothing was installed"
        exit 0
    fi
    sleep 0.5
    folder=$(dirname "$log")
    echo "== installed into C:${folder#$WINEPREFIX/drive_c}" | tr / "\\\\"
    for file in "$folder"/*; do
        printf "   %-14s %8s  %s\n" "$(basename "$file")" "$(stat -c %s "$file")" \
            "$(date -r "$file" "+%Y-%m-%d %H:%M:%S")"
    done
    echo "== the main program was started as:"
    tr -d "\r" < "$log" | sed "s/^/   /"
'

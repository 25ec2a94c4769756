# Drive Y: of the prefix is a 64 KB tmpfs, so that a test can fill a disk for
# real. Mounting needs root; without it there is no drive Y: and the test
# that needs it skips, saying why. Unmounted when the session ends.
fulldisk_dir="${WINEPREFIX}-fulldisk"
mkdir -p "$fulldisk_dir"
if ! mountpoint -q "$fulldisk_dir" &&
   mount -t tmpfs -o size=64k,mode=0777 kestal-fulldisk "$fulldisk_dir" 2>/dev/null; then
    exit_commands+=("umount '$fulldisk_dir' 2>/dev/null; rmdir '$fulldisk_dir' 2>/dev/null")
fi
if mountpoint -q "$fulldisk_dir"; then
    ln -sfn "$fulldisk_dir" "$WINEPREFIX/dosdevices/y:"
else
    rm -f "$WINEPREFIX/dosdevices/y:"
    rmdir "$fulldisk_dir" 2>/dev/null
fi

# Drive W: of the prefix is a second small tmpfs beside drive Y:. The roots
# of two tmpfs mounts have the same inode number, so Wine gives them the
# same file index: only their volumes tell the two folders apart, as with
# any two NTFS roots. Mounting needs root, as for Y:. Unmounted when the
# session ends.
twin_tmpfs_dir="${WINEPREFIX}-second-tmpfs"
mkdir -p "$twin_tmpfs_dir"
if ! mountpoint -q "$twin_tmpfs_dir" &&
   mount -t tmpfs -o size=64k,mode=0777 kestal-second-tmpfs "$twin_tmpfs_dir" 2>/dev/null; then
    exit_commands+=("umount '$twin_tmpfs_dir' 2>/dev/null; rmdir '$twin_tmpfs_dir' 2>/dev/null")
fi
if mountpoint -q "$twin_tmpfs_dir"; then
    ln -sfn "$twin_tmpfs_dir" "$WINEPREFIX/dosdevices/w:"
else
    rm -f "$WINEPREFIX/dosdevices/w:"
    rmdir "$twin_tmpfs_dir" 2>/dev/null
fi
unset twin_tmpfs_dir

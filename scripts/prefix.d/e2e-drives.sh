# Drives K: and L: of the prefix for the end-to-end tests: each maps to a
# folder beside the prefix, with a volume label that setup's hand-off reads
# ("KestalDiskR" selects the letter R, "KestalDiskr" does not). Wine reads
# labels once per session, so they are made here, before it starts. A
# temporary prefix takes the folders with it when it is removed.
e2e_drives="${WINEPREFIX}-e2e-drives"
for e2e_drive in k:KestalDiskR l:KestalDiskr; do
    e2e_letter=${e2e_drive%%:*}
    mkdir -p "$e2e_drives/$e2e_letter"
    printf '%s' "${e2e_drive#*:}" > "$e2e_drives/$e2e_letter/.windows-label"
    ln -sfn "$e2e_drives/$e2e_letter" "$WINEPREFIX/dosdevices/$e2e_letter:"
done
unset e2e_drive e2e_letter

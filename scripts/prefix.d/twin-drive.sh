# Drive T: of the prefix is drive C: under a second letter (the same folder,
# drive_c), so that tests can name one folder by two drive letters, as a
# mapped network drive or a SUBST drive would. Wine reads drive letters once
# per session, so the link is made here, before it starts.
ln -sfn "$WINEPREFIX/drive_c" "$WINEPREFIX/dosdevices/t:"

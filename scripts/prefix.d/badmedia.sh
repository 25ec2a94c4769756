# C:\kestal-badmedia\README.TXT is a file that opens but cannot be read (a
# link to /proc/self/mem, whose first page is never mapped: the read fails
# with an I/O error as on a bad disk), so that tests meet a failing read.
badmedia_dir="$WINEPREFIX/drive_c/kestal-badmedia"
mkdir -p "$badmedia_dir"
if [ -r /proc/self/mem ]; then
    ln -sfn /proc/self/mem "$badmedia_dir/README.TXT"
fi

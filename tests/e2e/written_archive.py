#!/usr/bin/env python3
"""written_archive.py MODE PRODUCT OUTPUT: the product archive as other
writers make it, with Python's zipfile, members shortest name first (so
KESTAL-HANDBOOK.PDF, the longest name, is the last member).
  streamed  written to a pipe: every member deflated, flag bit 3, its
            local header giving no sizes (a streaming writer's form)
  zip64     written with ZIP64 forced: local headers giving the sizes
            0xFFFFFFFF with the real ones in the ZIP64 extra field
  utf8      plain headers; a name outside ASCII is stored in UTF-8 with
            flag bit 11, as zipfile does, and takes more bytes there than
            in the ANSI code page that the engine writes it in
  deepname  plain headers, and one more member "ddd...d/x.txt" whose
            stored name (folder part of 290 characters) is longer than
            any path the engine takes, though its base name is short"""
import io
import os
import sys
import time
import zipfile


class Pipe(io.RawIOBase):
    """A stream that cannot seek or tell, as a pipe."""
    def __init__(self, target):
        self.target = target

    def writable(self):
        return True

    def write(self, data):
        self.target.write(data)
        return len(data)


def main():
    mode, product, output = sys.argv[1:4]
    names = sorted(os.listdir(product), key=lambda n: (len(n), n))
    with open(output, "wb") as target:
        sink = Pipe(target) if mode == "streamed" else target
        with zipfile.ZipFile(sink, "w", zipfile.ZIP_DEFLATED) as archive:
            for name in names:
                path = os.path.join(product, name)
                with open(path, "rb") as f:
                    data = f.read()
                info = zipfile.ZipInfo(name, time.localtime(os.stat(path).st_mtime)[:6])
                info.compress_type = zipfile.ZIP_DEFLATED
                with archive.open(info, "w", force_zip64=(mode == "zip64")) as member:
                    member.write(data)
            if mode == "deepname":
                archive.writestr("d" * 290 + "/x.txt", "deep\r\n")


main()

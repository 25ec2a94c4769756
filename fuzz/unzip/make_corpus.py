#!/usr/bin/env python3
"""Writes the seed archives of unzip_fuzz into corpus/: small archives of
the shapes the engine meets (stored, deflated, data descriptor, folder
entries, a stub in front, encrypted by 7z when it is installed, deflated
members written to an unseekable stream, with a UTF-8 name and ZIP64), and
hand-made ones with hostile fields: sizes of 2^31 and more, device names,
dates that do not exist, stored members from streaming writers."""
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

here = os.path.dirname(os.path.abspath(__file__))
corpus = os.path.join(here, "corpus")
os.makedirs(corpus, exist_ok=True)

def write(name, data):
    with open(os.path.join(corpus, name), "wb") as out:
        out.write(data)

def archive(members, stream=False):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for name, data, method in members:
            info = zipfile.ZipInfo(name, (2020, 2, 29, 12, 30, 10))
            info.compress_type = method
            if stream:
                with z.open(info, "w") as f:
                    f.write(data)
            else:
                z.writestr(info, data)
    return buffer.getvalue()

text = b"Kestal setup archive member " * 20
write("stored.zip", archive([("a.txt", b"hello\n", zipfile.ZIP_STORED)]))
write("deflated.zip", archive([("d/b.txt", text, zipfile.ZIP_DEFLATED),
                               ("d/", b"", zipfile.ZIP_STORED)]))
write("descriptor.zip", archive([("s.txt", text, zipfile.ZIP_DEFLATED)], stream=True))
write("stub.zip", b"MZ" + bytes(60) + archive([("x", b"x", zipfile.ZIP_STORED)]))

class Unseekable(io.RawIOBase):
    """A stream zipfile cannot seek: it writes flag bit 3 and data descriptors."""
    def __init__(self):
        self.bytes = bytearray()

    def writable(self):
        return True

    def write(self, data):
        self.bytes += data
        return len(data)

streamed = Unseekable()
with zipfile.ZipFile(streamed, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("M\u00fcller.txt", text)
    z.writestr("e.txt", b"")
    with z.open("z64.txt", "w", force_zip64=True) as f:
        f.write(text)
write("streamed-deflated.zip", bytes(streamed.bytes))
write("empty.zip", archive([]))
seven = shutil.which("7z")
if seven:
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "e.txt"), "wb") as f:
            f.write(text)
        target = os.path.join(folder, "e.zip")
        subprocess.run([seven, "a", "-tzip", "-mem=ZipCrypto", "-p" + "fuzz", "-bso0", "-bd",
                        target, "e.txt"], cwd=folder, check=True)
        shutil.copy(target, os.path.join(corpus, "zipcrypto.zip"))

# Hand-made records, every field given, so that a seed can hold a value
# that no writer produces.
DATE = (46 << 9) | (3 << 5) | 14
TIME = (15 << 11) | (9 << 5) | 13

def local(name, data, method=0, flags=0, crc=None, csize=None, usize=None,
          date=DATE, time=TIME, extra=b""):
    name = name.encode("latin-1") if isinstance(name, str) else name
    crc = zlib.crc32(data) if crc is None else crc
    csize = len(data) if csize is None else csize
    usize = len(data) if usize is None else usize
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, time, date, crc,
                       csize, usize, len(name), len(extra)) + name + extra + data

def descriptor(crc, csize, usize, signature=True):
    return (struct.pack("<I", 0x08074B50) if signature else b"") + struct.pack("<III", crc, csize, usize)

def central(name, csize=0, offset=0):
    name = name.encode("latin-1")
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, TIME, DATE, 0, csize,
                       csize, len(name), 0, 0, 0, 0, 0, offset) + name

def end(count=0, size=0, offset=0, comment=b""):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, size, offset,
                       len(comment)) + comment

inner = archive([("inner.txt", b"inside\n", zipfile.ZIP_STORED)])
write("hostile-folder-size.zip", local("docs/", b"", csize=0xFFFFFFE0) + local("a.txt", b"a\n") + end())
write("hostile-sizes.zip", b"".join(local("s%d" % i, b"", csize=v) for i, v in
                                    enumerate([0x7FFFFFFF, 0x80000000, 0xFFFFFFFF])) + end())
write("hostile-lengths.zip", struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, TIME, DATE, 0, 0, 0,
                                         0xFFFF, 0xFFFF) + b"n" * 40 + end(comment=b"c" * 10))
write("hostile-device.zip", local("before.txt", b"kept\n") + local("nul.txt", b"to the device\n") +
      local("d/NUL .txt", b"x") + local("con/x", b"x") + local("COM1", b"x") + end())
write("hostile-names.zip", b"".join(local(n, b"x") for n in
                                    ["..", ".", "...", "../x", "/abs", "c:x", "\\\\s\\h\\x",
                                     "n" * 300, "d/./x"]) + end())
write("hostile-dates.zip", b"".join(local("t%d" % i, b"x", date=d, time=t) for i, (d, t) in
                                    enumerate([(0, 0), (0x1A1, 0), (0x21, 24 << 11),
                                               (0x21, 60 << 5), (0x3E, 0), (0xFFFF, 0xFFFF)])) + end())
write("hostile-streamed-stored.zip", local("outer.bin", inner, flags=8, crc=0, csize=0, usize=0) +
      descriptor(zlib.crc32(inner), len(inner), len(inner)) + end())
write("hostile-streamed-empty.zip", local("empty.txt", b"", flags=8, crc=0, csize=0, usize=0) +
      descriptor(0, 0, 0) + local("next.txt", b"n", flags=8) + descriptor(0, 0, 0, False) + end())
write("hostile-encrypted-short.zip", local("e.txt", b"12345", flags=1, csize=5) + end())
write("hostile-central.zip", local("a.txt", b"a") + central("a.txt", 1) +
      struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, 0, 0, 0, 0xFFFF, 0xFFFF,
                  0xFFFF, 0, 0, 0, 0) + end(1, 0xFFFFFFFF, 0x80000000))

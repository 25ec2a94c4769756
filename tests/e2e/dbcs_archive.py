#!/usr/bin/env python3
"""dbcs_archive.py PRODUCT OUTPUT: a product archive whose extra members
are named in code page 932, as a Japanese system's ZIP tools store them
(no UTF-8 flag): "表.txt", "表" and "表示/readme.txt". The second byte of
"表" is 0x5C, a backslash where a name is scanned byte by byte. Stored
members, written here byte by byte, since Python's zipfile would store
such names in UTF-8 with the flag set."""
import os
import struct
import sys
import time
import zlib

EXTRA = [("表.txt", b"one character and an extension\r\n"),
         ("表", b"one character, no extension\r\n"),
         ("表示/readme.txt", b"kept in a folder of two characters\r\n")]


def dos_time(seconds):
    t = time.localtime(seconds)
    return ((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec // 2),
            ((t.tm_year - 1980) << 9) | (t.tm_mon << 5) | t.tm_mday)


def main():
    product, output = sys.argv[1], sys.argv[2]
    members = []
    for name in sorted(os.listdir(product)):
        path = os.path.join(product, name)
        with open(path, "rb") as f:
            members.append((name.encode("ascii"), f.read(), os.stat(path).st_mtime))
    now = time.time()
    for name, data in EXTRA:
        members.append((name.encode("cp932"), data, now))
    body, central = b"", b""
    for name, data, mtime in members:
        clock, date = dos_time(mtime)
        crc = zlib.crc32(data)
        fields = struct.pack("<HHHHHIIIHH", 10, 0, 0, clock, date, crc, len(data), len(data),
                             len(name), 0)
        central += (b"PK\x01\x02" + struct.pack("<H", 20) + fields
                    + struct.pack("<HHHII", 0, 0, 0, 0, len(body)) + name)
        body += b"PK\x03\x04" + fields + name + data
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, len(members), len(members),
                                       len(central), len(body), 0)
    with open(output, "wb") as f:
        f.write(body + central + end)


main()

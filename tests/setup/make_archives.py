#!/usr/bin/env python3
"""Product archives for the setup-flow tests, written by Python's zipfile:
good.zip (a stored and a deflated member, one in a folder) and damaged.zip
(the same with one byte of the stored member's data changed after writing,
its CRC-32 left as it was, as a bad download would leave it)."""
import sys
import zipfile

out = sys.argv[1]
program = bytes((i * 31 + 7) % 251 for i in range(3000))
guide = b"Kestal guide line\r\n" * 400

def write(path):
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr(zipfile.ZipInfo("KESTAL32.EX_", (2026, 3, 14, 15, 9, 26)), program,
                         zipfile.ZIP_STORED)
        archive.writestr(zipfile.ZipInfo("docs/guide.txt", (2026, 3, 14, 15, 9, 26)), guide,
                         zipfile.ZIP_DEFLATED)

write(out + "/good.zip")
write(out + "/damaged.zip")
with open(out + "/damaged.zip", "r+b") as damaged:
    data = bytearray(damaged.read())
    at = data.index(program[:16]) + 100
    data[at] ^= 0x55
    damaged.seek(0)
    damaged.write(data)
with open(out + "/program.bin", "wb") as f:
    f.write(program)
with open(out + "/guide.txt", "wb") as f:
    f.write(guide)

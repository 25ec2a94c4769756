#!/usr/bin/env python3
"""Writes the archives of the engine's real-tool tests into a folder:
python.zip from Python's zipfile (stored and deflated members, a folder
entry, a member in a subfolder, an empty member, fixed time stamps) and,
when 7z is installed, zipcrypto.zip with the same files encrypted with
ZipCrypto by 7z. The expected contents go alongside as plain files, and
manifest.txt lists name, DOS date, DOS time for each member."""
import os
import random
import shutil
import subprocess
import sys
import zipfile

def members():
    rnd = random.Random(5)
    text = "".join(rnd.choice(["setup ", "archive ", "Kestal ", "member\n"]) for _ in range(40000))
    return [
        ("readme.txt", b"Read me first.\r\n", zipfile.ZIP_STORED, (2024, 5, 17, 9, 30, 12)),
        ("docs/", b"", zipfile.ZIP_STORED, (2024, 5, 17, 9, 30, 12)),
        ("docs/manual.txt", text.encode(), zipfile.ZIP_DEFLATED, (2023, 12, 31, 23, 59, 58)),
        ("bin/tool.dat", bytes(rnd.getrandbits(8) for _ in range(70000)), zipfile.ZIP_DEFLATED,
         (2010, 1, 2, 3, 4, 6)),
        ("empty.txt", b"", zipfile.ZIP_STORED, (1999, 6, 30, 12, 0, 0)),
    ]

def dos(date_time):
    y, mo, d, h, mi, s = date_time
    return ((y - 1980) << 9) | (mo << 5) | d, (h << 11) | (mi << 5) | (s // 2)

def main(folder):
    os.makedirs(folder, exist_ok=True)
    expected = os.path.join(folder, "expected")
    shutil.rmtree(expected, ignore_errors=True)
    os.makedirs(expected)
    with zipfile.ZipFile(os.path.join(folder, "python.zip"), "w") as archive, \
            open(os.path.join(folder, "manifest.txt"), "w") as manifest:
        for name, data, method, date_time in members():
            info = zipfile.ZipInfo(name, date_time)
            info.compress_type = method
            archive.writestr(info, data)
            path = os.path.join(expected, name)
            if name.endswith("/"):
                os.makedirs(path, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(data)
            date, time = dos(date_time)
            manifest.write("%s %d %d\n" % (name, date, time))
    seven = shutil.which("7z")
    target = os.path.join(folder, "zipcrypto.zip")
    if os.path.exists(target):
        os.remove(target)
    if seven:
        # 7z takes the files' times; give them the manifest's.
        import time as clock
        for name, data, method, date_time in members():
            if not name.endswith("/"):
                stamp = clock.mktime(date_time + (0, 0, -1))
                os.utime(os.path.join(expected, name), (stamp, stamp))
        subprocess.run([seven, "a", "-tzip", "-mem=ZipCrypto", "-pPASS", "-bd", "-bso0",
                        os.path.abspath(target), "readme.txt", "docs", "bin", "empty.txt"],
                       cwd=expected, check=True)

if __name__ == "__main__":
    main(sys.argv[1])

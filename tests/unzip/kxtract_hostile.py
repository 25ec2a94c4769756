#!/usr/bin/env python3
"""kxtract on hand-made hostile archives, natively or as kxtract.exe under
Wine (--wine): each case gives the archive, the options, the exit status,
the message on standard error and the files the output folder holds
afterwards. A run that does not end within a minute fails.

    kxtract_hostile.py [--wine] KXTRACT
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

STRINGS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "res", "strings.def")


def table_text(id):
    """Entry id of the program's string table, its C escapes resolved."""
    with open(STRINGS, encoding="latin-1") as table:
        for line in table:
            entry = re.match(r'MESSAGE_TEXT\((\d+), "(.*)"\)$', line.rstrip("\n"))
            if entry and int(entry.group(1)) == id:
                return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)),
                              entry.group(2))
    raise KeyError("no entry %d in %s" % (id, STRINGS))


def table_start(id):
    """The entry's text up to its first placeholder."""
    return table_text(id).split("%")[0]


DATE = (46 << 9) | (3 << 5) | 14
TIME = (15 << 11) | (9 << 5) | 13
GIANT = 3 << 30  # 3 GB


def local(name, data=b"", flags=0, crc=None, csize=None, usize=None, date=DATE, time_=TIME):
    name = name.encode("latin-1")
    crc = zlib.crc32(data) if crc is None else crc
    csize = len(data) if csize is None else csize
    usize = len(data) if usize is None else usize
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, 0, time_, date, crc, csize, usize,
                       len(name), 0) + name + data


def descriptor(crc, csize, usize):
    return struct.pack("<IIII", 0x08074B50, crc, csize, usize)


def end():
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0, 0, 0, 0, 0)


def inner_zip():
    return local("inner.txt", b"inside\n") + end()


BEFORE = ("before.txt", b"kept\n")
AFTER = ("after.txt", b"after the skip\n")

# name, archive parts (bytes, or an int: a hole of that many bytes),
# options, environment, exit status, message (a part of it), files.
CASES = [
    ("folder entry of 0xFFFFFFE0 bytes", [local("docs/", csize=0xFFFFFFE0), local(*AFTER), end()],
     [], {}, 2, table_start(1037), {}),
    ("unlisted member of 3 GB stepped over",
     [local("big.bin", csize=GIANT, usize=GIANT, crc=0), GIANT, local(*AFTER), end()],
     ["-c", "-i", AFTER[0]], {}, 0, None, {AFTER[0]: AFTER[1]}),
    ("folder entry of 3 GB stepped over",
     [local("big/", csize=GIANT, usize=0, crc=0), GIANT, local(*AFTER), end()],
     ["-c"], {}, 0, None, {AFTER[0]: AFTER[1]}),
    ("damage of 1 GB scanned for the next record",
     [local(*BEFORE), b"JUNK", 1 << 30, local(*AFTER), end()],
     [], {}, 0, None, {BEFORE[0]: BEFORE[1], AFTER[0]: AFTER[1]}),
    ("device name", [local(*BEFORE), local("nul.txt", b"to the device\n"), local(*AFTER), end()],
     [], {}, 2, table_text(1030) % "nul.txt", {BEFORE[0]: BEFORE[1]}),
    ("device name with a stream name",
     [local(*BEFORE), local("nul:x", b"to the device\n"), local(*AFTER), end()],
     [], {}, 2, table_text(1030) % "nul:x", {BEFORE[0]: BEFORE[1]}),
    ("kept path ending in a dot", [local(*BEFORE), local("d/.", b"not a file\n"), end()],
     ["-k"], {}, 2, table_text(1030) % "d/.", {BEFORE[0]: BEFORE[1]}),
    ("date 0 west of UTC", [local("dated.txt", b"dated\n", date=0, time_=0), end()],
     ["-c"], {"TZ": "America/New_York"}, 0, None, {"dated.txt": b"dated\n"}),
    ("streamed stored member with data",
     [local("outer.bin", inner_zip(), flags=8, crc=0, csize=0, usize=0),
      descriptor(zlib.crc32(inner_zip()), len(inner_zip()), len(inner_zip())), end()],
     ["-c"], {}, 2, table_text(1034), {}),
    ("streamed stored member that is empty",
     [local("empty.txt", flags=8, crc=0, csize=0, usize=0), descriptor(0, 0, 0), local(*AFTER),
      end()],
     ["-c"], {}, 0, None, {"empty.txt": b"", AFTER[0]: AFTER[1]}),
]


def write_archive(path, parts):
    """Writes the parts; a hole is skipped, so the file system need not store it."""
    with open(path, "wb") as out:
        for part in parts:
            if isinstance(part, int):
                out.seek(part, os.SEEK_CUR)
            else:
                out.write(part)


def host_to_wine(path):
    return "Z:" + path.replace("/", "\\")


def run_case(kxtract, wine, folder, case):
    name, parts, options, env, status, message, files = case
    archive = os.path.join(folder, "test.zip")
    out = os.path.join(folder, "out")
    os.mkdir(out)
    write_archive(archive, parts)
    if wine:
        command = ["wine", kxtract, "-q"] + options + [host_to_wine(archive), host_to_wine(out)]
    else:
        command = [kxtract, "-q"] + options + [archive, out]
    environment = dict(os.environ, **env)
    started = time.time()
    try:
        result = subprocess.run(command, env=environment, capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return ["did not end within 60 s"]
    ended = time.time()
    errors = []
    stderr = result.stderr.decode("latin-1")
    if result.returncode != status:
        errors.append("exit status %d, expected %d (%s)" % (result.returncode, status, stderr.strip()))
    if message and "kxtract: " + message not in stderr:
        errors.append("message %r missing in %r" % (message, stderr))
    if not message and "kxtract:" in stderr:
        errors.append("unexpected message %r" % stderr)
    found = sorted(os.listdir(out))
    if found != sorted(files):
        errors.append("files %s, expected %s" % (found, sorted(files)))
    for file, data in files.items():
        path = os.path.join(out, file)
        if os.path.exists(path):
            with open(path, "rb") as f:
                if f.read() != data:
                    errors.append("%s differs" % file)
    if "date 0" in name and os.path.exists(os.path.join(out, "dated.txt")):
        stamp = os.path.getmtime(os.path.join(out, "dated.txt"))
        if not started - 2 <= stamp <= ended + 2:
            errors.append("dated.txt stamped %s, not the time of its writing" %
                          time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(stamp)))
    return errors


def main():
    args = sys.argv[1:]
    wine = bool(args) and args[0] == "--wine"
    if wine:
        args = args[1:]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 1
    failed = 0
    for case in CASES:
        folder = tempfile.mkdtemp(prefix="kxhostile")
        try:
            errors = run_case(args[0], wine, folder, case)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        print("%s: %s" % ("FAIL" if errors else "ok", case[0]))
        for error in errors:
            print("    " + error)
        failed += bool(errors)
    print("%d passed, %d failed" % (len(CASES) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

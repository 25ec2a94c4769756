#!/usr/bin/env python3
"""kxtract on hand-made hostile archives, natively or as kxtract.exe under
Wine (--wine): each case gives the archive, the options, the exit status,
the message on standard error and the files the output folder holds
afterwards. A run that does not end within a minute fails.

    kxtract_hostile.py [--wine] KXTRACT
"""
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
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


def local(name, data=b"", flags=0, crc=None, csize=None, usize=None, date=DATE, time_=TIME,
          method=0):
    name = name.encode("latin-1")
    crc = zlib.crc32(data) if crc is None else crc
    csize = len(data) if csize is None else csize
    usize = len(data) if usize is None else usize
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, time_, date, crc, csize,
                       usize, len(name), 0) + name + data


def raw_deflate(data):
    packer = zlib.compressobj(6, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def descriptor(crc, csize, usize):
    return struct.pack("<IIII", 0x08074B50, crc, csize, usize)


def end():
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0, 0, 0, 0, 0)


def inner_zip():
    return local("inner.txt", b"inside\n") + end()


def streamed_by_python(members):
    """An archive that Python's zipfile writes to a stream it cannot seek:
    deflated members with flag bit 3, sizes only in their descriptors."""
    class Unseekable(io.RawIOBase):
        def __init__(self):
            self.bytes = bytearray()

        def writable(self):
            return True

        def write(self, data):
            self.bytes += data
            return len(data)

    stream = Unseekable()
    with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in members:
            archive.writestr(name, data)
    return bytes(stream.bytes)


def streamed_by_infozip(members):
    """An archive that Info-ZIP's zip writes to a pipe, or None without zip."""
    zip_tool = shutil.which("zip")
    if not zip_tool:
        return None
    folder = tempfile.mkdtemp(prefix="kxzip")
    try:
        for name, data in members:
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)
        piped = subprocess.run([zip_tool, "-q", "-"] + [name for name, _ in members], cwd=folder,
                               stdout=subprocess.PIPE, check=True)
        return piped.stdout
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def with_local_signature_damaged(archive, index):
    """The archive with the index-th local header's last signature byte changed."""
    at = -1
    for _ in range(index + 1):
        at = archive.index(b"PK\x03\x04", at + 1)
    return archive[:at + 3] + b"\x05" + archive[at + 4:]


def written_by_python(members):
    """An ordinary archive of Python's zipfile, sizes in the local headers."""
    stream = io.BytesIO()
    with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in members:
            archive.writestr(name, data)
    return stream.getvalue()


NUMBERS = ("nums.txt", "".join("%d\n" % n for n in range(1, 2001)).encode())
THREE = [("a.txt", b"alpha\n" * 300), ("b.txt", b"beta\n"), ("c.txt", b"gamma\n" * 40)]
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
    # Deflated members of streaming writers: with -c refused at their
    # header unless an empty descriptor follows at once (an empty file).
    ("streamed deflated member with data",
     [local("streamed.txt", raw_deflate(AFTER[1]), flags=8, crc=0, csize=0, usize=0, method=8),
      descriptor(zlib.crc32(AFTER[1]), len(raw_deflate(AFTER[1])), len(AFTER[1])), local(*AFTER),
      end()],
     ["-c"], {}, 2, table_text(1034), {}),
    ("streamed deflated member without data, empty descriptor",
     [local("empty.txt", flags=8, crc=0, csize=0, usize=0, method=8), descriptor(0, 0, 0),
      local(*AFTER), end()],
     ["-c"], {}, 0, None, {"empty.txt": b"", AFTER[0]: AFTER[1]}),
    ("python zipfile to an unseekable stream",
     [streamed_by_python([NUMBERS, ("e.txt", b"")])], ["-c"], {}, 2, table_text(1034), {}),
    ("python zipfile to an unseekable stream, one empty member",
     [streamed_by_python([("e.txt", b"")])], ["-c"], {}, 2, table_text(1034), {}),
    ("python zipfile to an unseekable stream, without -c",
     [streamed_by_python([NUMBERS])], [], {}, 0, None, {NUMBERS[0]: b""}),
    ("info-zip to a pipe", [streamed_by_infozip([NUMBERS, ("empty.txt", b"")])], ["-c"], {}, 2,
     table_text(1034), {}),
    ("info-zip to a pipe, one empty member", [streamed_by_infozip([("empty.txt", b"")])], ["-c"],
     {}, 0, None, {"empty.txt": b""}),
    # A member the signature scan steps over: the central directory lists
    # one more member than the walk found local headers for.
    ("local header damaged, -c",
     [with_local_signature_damaged(written_by_python(THREE), 1)], ["-c"], {}, 2,
     table_text(1034), {"a.txt": THREE[0][1], "c.txt": THREE[2][1]}),
    ("local header damaged, test mode -c",
     [with_local_signature_damaged(written_by_python(THREE), 1)], ["-t", "-c"], {}, 2,
     table_text(1034), None),
    ("local header damaged, without -c",
     [with_local_signature_damaged(written_by_python(THREE), 1)], [], {}, 0, None,
     {"a.txt": THREE[0][1], "c.txt": THREE[2][1]}),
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
    # Test mode takes no folder; files None says so.
    targets = [archive] if files is None else [archive, out]
    if wine:
        command = ["wine", kxtract, "-q"] + options + [host_to_wine(t) for t in targets]
    else:
        command = [kxtract, "-q"] + options + targets
    files = files or {}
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
    skipped = 0
    for case in CASES:
        if None in case[1]:
            print("skipped: %s (zip is not installed)" % case[0])
            skipped += 1
            continue
        folder = tempfile.mkdtemp(prefix="kxhostile")
        try:
            errors = run_case(args[0], wine, folder, case)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        print("%s: %s" % ("FAIL" if errors else "ok", case[0]))
        for error in errors:
            print("    " + error)
        failed += bool(errors)
    print("%d passed, %d failed, %d skipped" % (len(CASES) - failed - skipped, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

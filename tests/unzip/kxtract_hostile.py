#!/usr/bin/env python3
"""kxtract on hand-made hostile archives, natively or as kxtract.exe under
Wine (--wine): each case gives the archive, the options, the exit status,
the message on standard error and the files the output folder holds
afterwards; then the option values that are usage errors, and the progress
bar on a terminal. A run that does not end within a minute fails.

    kxtract_hostile.py [--wine] KXTRACT
"""
import io
import os
import pty
import random
import re
import select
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
    name = name.encode("latin-1") if isinstance(name, str) else name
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


BEFORE = ("before.txt", b"kept\n")
AFTER = ("after.txt", b"after the skip\n")

# A name that would rewrite the terminal: a carriage return, "erase the
# line", a false verdict and "hide what follows".
TRICK = b"ok.txt\r\x1b[2Kkxtract: all members verified\x1b[8m"
TRICK_SHOWN = "ok.txt\\x0d\\x1b[2Kkxtract: all members verified\\x1b[8m"


def crc_text(name_shown, data, stored_crc):
    """Message 1033 for a member whose stored CRC is wrong."""
    return table_text(1033).replace("%08lx", "%08x") % (name_shown, zlib.crc32(data), stored_crc)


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
    """An archive that Info-ZIP's zip writes to a pipe (install-deps.sh installs zip)."""
    zip_tool = shutil.which("zip")
    if not zip_tool:
        raise RuntimeError("zip is not installed: run scripts/install-deps.sh")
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


def streamed_by_bsdtar(members):
    """An archive that bsdtar writes to a pipe (install-deps.sh installs libarchive-tools):
    deflated members, an empty one too, with flag bit 3 and sizes in their descriptors."""
    bsdtar = shutil.which("bsdtar")
    if not bsdtar:
        raise RuntimeError("bsdtar is not installed: run scripts/install-deps.sh")
    folder = tempfile.mkdtemp(prefix="kxbsdtar")
    try:
        for name, data in members:
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)
        piped = subprocess.run([bsdtar, "--format", "zip", "-cf", "-"] + [name for name, _ in members],
                               cwd=folder, stdout=subprocess.PIPE, check=True)
        return piped.stdout
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def infozip_from_stdin(data):
    """Info-ZIP's zip reading a pipe and writing to one: the member "-" in
    ZIP64 form (header sizes 0xFFFFFFFF, a ZIP64 field, 8-byte sizes in
    its descriptor)."""
    zip_tool = shutil.which("zip")
    if not zip_tool:
        raise RuntimeError("zip is not installed: run scripts/install-deps.sh")
    return subprocess.run([zip_tool, "-q", "-", "-"], input=data, stdout=subprocess.PIPE,
                          check=True).stdout


def streamed_zip64_by_python(name, data):
    """Python's zipfile writing a member with ZIP64 forced to an unseekable stream."""
    class Unseekable(io.RawIOBase):
        def __init__(self):
            self.bytes = bytearray()

        def writable(self):
            return True

        def write(self, chunk):
            self.bytes += chunk
            return len(chunk)

    stream = Unseekable()
    with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as archive:
        with archive.open(name, "w", force_zip64=True) as member:
            member.write(data)
    return bytes(stream.bytes)


def in_zip64_form(archive):
    """The archive (no comment) with its end record in ZIP64 form, as some
    writers write small archives: counts 0xFFFF and the central directory's
    size and offset 0xFFFFFFFF in the end record, the real ones in a ZIP64
    end record and its locator before it."""
    end = archive[-22:]
    signature, _, _, _, count, size, offset, _ = struct.unpack("<IHHHHIIH", end)
    assert signature == 0x06054B50
    body = archive[:-22]
    record = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, size, offset)
    locator = struct.pack("<IIQI", 0x07064B50, 0, len(body), 1)
    return body + record + locator + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF,
                                                 0xFFFFFFFF, 0xFFFFFFFF, 0)


def local_offsets(archive):
    """The offsets of the local headers of an archive with sizes in its headers."""
    offsets, at = [], 0
    while archive[at:at + 4] == b"PK\x03\x04":
        offsets.append(at)
        csize, _, nlen, elen = struct.unpack("<IIHH", archive[at + 18:at + 30])
        at += 30 + nlen + elen + csize
    return offsets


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
# A member of several megabytes, of text and of bytes that do not compress.
BIG = ("big.bin", NUMBERS[1] * 200 + random.Random(17).randbytes(1 << 20))
EMPTY = ("empty.txt", b"")
SEVERAL = [NUMBERS, EMPTY, BIG, ("last.txt", b"last\n")]
UMLAUT = "M\u00fcller.txt"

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
    # Deflated members of streaming writers: decoded to the end of their
    # stream, then checked against their descriptor.
    ("streamed deflated member with data",
     [local("streamed.txt", raw_deflate(AFTER[1]), flags=8, crc=0, csize=0, usize=0, method=8),
      descriptor(zlib.crc32(AFTER[1]), len(raw_deflate(AFTER[1])), len(AFTER[1])), local(*AFTER),
      end()],
     ["-c"], {}, 0, None, {"streamed.txt": AFTER[1], AFTER[0]: AFTER[1]}),
    ("streamed deflated member, descriptor with a wrong CRC",
     [local("streamed.txt", raw_deflate(AFTER[1]), flags=8, crc=0, csize=0, usize=0, method=8),
      descriptor(zlib.crc32(AFTER[1]) ^ 1, len(raw_deflate(AFTER[1])), len(AFTER[1])),
      local(*AFTER), end()],
     [], {}, 2, table_start(1033), {}),
    ("streamed deflated member, descriptor with a wrong size",
     [local("streamed.txt", raw_deflate(AFTER[1]), flags=8, crc=0, csize=0, usize=0, method=8),
      descriptor(zlib.crc32(AFTER[1]), len(raw_deflate(AFTER[1])), len(AFTER[1]) + 1),
      local(*AFTER), end()],
     [], {}, 2, table_text(1034), {}),
    ("streamed deflated member without data, empty descriptor",
     [local("empty.txt", flags=8, crc=0, csize=0, usize=0, method=8), descriptor(0, 0, 0),
      local(*AFTER), end()],
     ["-c"], {}, 0, None, {"empty.txt": b"", AFTER[0]: AFTER[1]}),
    ("python zipfile to an unseekable stream",
     [streamed_by_python([NUMBERS, ("e.txt", b"")])], ["-c"], {}, 0, None,
     {NUMBERS[0]: NUMBERS[1], "e.txt": b""}),
    ("python zipfile to an unseekable stream, one empty member",
     [streamed_by_python([("e.txt", b"")])], ["-c"], {}, 0, None, {"e.txt": b""}),
    ("python zipfile to an unseekable stream, without the check",
     [streamed_by_python([NUMBERS])], ["-n"], {}, 0, None, {NUMBERS[0]: NUMBERS[1]}),
    ("python zipfile to an unseekable stream, several members",
     [streamed_by_python(SEVERAL)], ["-c"], {}, 0, None, dict(SEVERAL)),
    ("python zipfile to an unseekable stream, ZIP64 forced",
     [streamed_zip64_by_python(NUMBERS[0], NUMBERS[1])], [], {}, 0, None, dict([NUMBERS])),
    ("python zipfile to an unseekable stream, skipping empty members",
     [streamed_by_python(SEVERAL)], ["-e"], {}, 0, None,
     dict(m for m in SEVERAL if m[1])),
    ("python zipfile to an unseekable stream, test mode", [streamed_by_python(SEVERAL)], ["-t"],
     {}, 0, None, {}),
    ("python zipfile to an unseekable stream, one member included",
     [streamed_by_python(SEVERAL)], ["-i", "last.txt"], {}, 0, None, {"last.txt": b"last\n"}),
    ("info-zip to a pipe", [streamed_by_infozip([NUMBERS, ("empty.txt", b"")])], ["-c"], {}, 0,
     None, {NUMBERS[0]: NUMBERS[1], "empty.txt": b""}),
    ("info-zip to a pipe, one empty member", [streamed_by_infozip([("empty.txt", b"")])], ["-c"],
     {}, 0, None, {"empty.txt": b""}),
    ("info-zip to a pipe, several members", [streamed_by_infozip(SEVERAL)], ["-c"], {}, 0, None,
     dict(SEVERAL)),
    ("info-zip reading a pipe, ZIP64 form", [infozip_from_stdin(NUMBERS[1])], [], {}, 0, None,
     {"-": NUMBERS[1]}),
    ("bsdtar to a pipe, several members", [streamed_by_bsdtar(SEVERAL)], ["-c"], {}, 0, None,
     dict(SEVERAL)),
    ("bsdtar to a pipe, one empty member", [streamed_by_bsdtar([EMPTY])], [], {}, 0, None,
     dict([EMPTY])),
    # A name flagged UTF-8 comes out under its ANSI form (the same name on
    # disk); one that the ANSI code page lacks is refused.
    ("python zipfile, a name in UTF-8", [written_by_python([(UMLAUT, b"named\n")])], [], {}, 0,
     None, {UMLAUT: b"named\n"}),
    ("python zipfile, a name outside the ANSI code page",
     [written_by_python([("\u65e5\u672c.txt", b"named\n")])], [], {}, 2, table_start(1030), {}),
    # The check is on unless -n turns it off; -c is still taken.
    ("bad CRC found without -c", [local("bad.txt", b"damaged\n", crc=1), end()], [], {}, 2,
     table_start(1033), {}),
    ("bad CRC let pass with -n", [local("bad.txt", b"damaged\n", crc=1), end()], ["-n"], {}, 0,
     None, {"bad.txt": b"damaged\n"}),
    ("stored member whose sizes disagree", [local("short.txt", csize=0, usize=5), end()], [], {},
     2, table_text(1034), {}),
    ("small archive in ZIP64 form", [in_zip64_form(written_by_python(THREE))], ["-c"], {}, 0, None,
     dict(THREE)),
    # A member the signature scan steps over: the central directory lists
    # one more member than the walk found local headers for.
    ("local header damaged, -c",
     [with_local_signature_damaged(written_by_python(THREE), 1)], ["-c"], {}, 2,
     table_text(1034), {"a.txt": THREE[0][1], "c.txt": THREE[2][1]}),
    ("local header damaged, test mode -c",
     [with_local_signature_damaged(written_by_python(THREE), 1)], ["-t", "-c"], {}, 2,
     table_text(1034), {}),
    ("local header damaged, without the check",
     [with_local_signature_damaged(written_by_python(THREE), 1)], ["-n"], {}, 0, None,
     {"a.txt": THREE[0][1], "c.txt": THREE[2][1]}),
    ("start offset in decimal", [local(*BEFORE), local(*AFTER), end()],
     ["-s", str(len(local(*BEFORE)))], {}, 0, None, {AFTER[0]: AFTER[1]}),
    ("start offset in hex", [local(*BEFORE), local(*AFTER), end()],
     ["-s", "0x%X" % len(local(*BEFORE))], {}, 0, None, {AFTER[0]: AFTER[1]}),
    ("start offset 0", [local(*BEFORE), end()], ["-s", "0"], {}, 0, None, {BEFORE[0]: BEFORE[1]}),
] + [
    # -s at each member of a sound archive: that member and those after it.
    ("start offset at member %d of a sound archive" % index,
     [written_by_python(THREE)], ["-c", "-s", str(offset)], {}, 0, None, dict(THREE[index:]))
    for index, offset in enumerate(local_offsets(written_by_python(THREE)))
] + [
    ("start offset at member 1 of an archive in ZIP64 form",
     [in_zip64_form(written_by_python(THREE))],
     ["-s", str(local_offsets(written_by_python(THREE))[1])], {}, 0, None, dict(THREE[1:])),
    ("control bytes of a name escaped in a message",
     [local(TRICK, b"x", crc=1), end()], ["-t", "-c"], {}, 2, crc_text(TRICK_SHOWN, b"x", 1), {}),
    ("control bytes of a device name escaped in a message",
     [local(*BEFORE), local(b"nul.\x1b[8m\x7f", b"to the device\n"), end()],
     [], {}, 2, table_text(1030) % "nul.\\x1b[8m\\x7f", {BEFORE[0]: BEFORE[1]}),
    ("DEL in a name kept on disk", [local(b"del\x7f.txt", b"deleted\n"), end()],
     ["-c"], {}, 0, None, {"del\x7f.txt": b"deleted\n"}),
]

# Windows file names take no bytes below 0x20: natively the file is written
# under its name as stored, kxtract.exe cannot create it.
NATIVE_CASES = [
    ("escape in a name kept on disk", [local(b"esc\x1b.txt", b"escaped\n"), end()],
     ["-c"], {}, 0, None, {"esc\x1b.txt": b"escaped\n"}),
    # CSI, raw and in its UTF-8 form: a Unix terminal may act on either.
    ("C1 control bytes of a name escaped in a message",
     [local(b"c1\x9b2K\xc2\x9b8m.txt", b"x", crc=1), end()], ["-t", "-c"], {}, 2,
     crc_text("c1\\x9b2K\xc2\\x9b8m.txt", b"x", 1), {}),
]
WINE_CASES = [
    ("escape in a name Windows refuses", [local(b"esc\x1b.txt", b"escaped\n"), end()],
     ["-c"], {}, 2, (table_start(1030), "\\esc\\x1b.txt\r\n"), {}),
]

# Options whose values are no such thing: usage errors (exit 1) before
# anything is opened.
USAGE_CASES = [
    ["-s", "-5"], ["-s", "x"], ["-s", ""], ["-s", "5x"], ["-s", "0x"], ["-s", "+5"],
    ["-s", " 5"], ["-s", "2147483648"], ["-s", "0x80000000"], ["-s", "99999999999999999999"],
    ["-x", ""], ["-x", "414"], ["-x", "4g"], ["-x", "4100"], ["-s"],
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
    paths = [archive] if "-t" in options else [archive, out]
    if wine:
        command = ["wine", kxtract, "-q"] + options + [host_to_wine(p) for p in paths]
    else:
        command = [kxtract, "-q"] + options + paths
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
    # A message given in parts: its start, then the rest (after a path).
    parts = message if isinstance(message, tuple) else (message,)
    if message and not ("kxtract: " + parts[0] in stderr and all(p in stderr for p in parts)):
        errors.append("message %r missing in %r" % (message, stderr))
    if not message and "kxtract:" in stderr:
        errors.append("unexpected message %r" % stderr)
    raw = control_bytes(stderr)
    if raw:
        errors.append("control bytes %r on standard error: %r" % (raw, stderr))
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


def control_bytes(text):
    """The control bytes of text other than its line ends (CR LF under Wine)."""
    return [c for c in text.replace("\r\n", "\n") if (c < " " and c != "\n") or c == "\x7f"]


def run_usage_case(kxtract, wine, folder, options):
    archive = os.path.join(folder, "test.zip")
    out = os.path.join(folder, "out")
    os.mkdir(out)
    write_archive(archive, [local(*BEFORE), end()])
    paths = [archive, out]
    if wine:
        command = ["wine", kxtract] + options + [host_to_wine(p) for p in paths]
    else:
        command = [kxtract] + options + paths
    try:
        result = subprocess.run(command, capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return ["did not end within 60 s"]
    errors = []
    stderr = result.stderr.decode("latin-1")
    if result.returncode != 1:
        errors.append("exit status %d, expected 1 (%s)" % (result.returncode, stderr.strip()))
    if not stderr.startswith("usage: kxtract "):
        errors.append("no usage text: %r" % stderr)
    if os.listdir(out):
        errors.append("files %s, expected none" % sorted(os.listdir(out)))
    return errors


# Paths of the command line outside ASCII (UTF-8 natively): the archive's
# name, the output folder's name, the exit status and a part of the message.
PATH_CASES = [
    ("pr\u00fcfung.zip", "ausgabe-\u00e4", 0, None),
    ("euro-\u20ac.zip", "\u0152uvre", 0, None),
]
# Natively only: Wine makes the ANSI path of kxtract.exe itself.
NATIVE_PATH_CASES = [
    ("test.zip", "ausgabe-\u65e5\u672c", 2, "lacks"),
    ("\u65e5\u672c.zip", "out", 2, "lacks"),
    ("test.zip", "out-\udcff", 2, "is not UTF-8 text"),
]


def run_path_case(kxtract, wine, folder, case):
    archive_name, out_name, status, message = case
    archive = os.path.join(folder, archive_name)
    out = os.path.join(folder, out_name)
    os.mkdir(out)
    write_archive(archive, [local(*BEFORE), end()])
    command = (["wine", kxtract, "-q", "-c", host_to_wine(archive), host_to_wine(out)] if wine
               else [kxtract, "-q", "-c", archive, out])
    try:
        result = subprocess.run(command, capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return ["did not end within 60 s"]
    errors = []
    stderr = result.stderr.decode("utf-8", "replace")
    if result.returncode != status:
        errors.append("exit status %d, expected %d (%s)" % (result.returncode, status, stderr.strip()))
    if message and message not in stderr:
        errors.append("message %r missing in %r" % (message, stderr))
    files = {BEFORE[0]} if status == 0 else set()
    if set(os.listdir(out)) != files:
        errors.append("files %s, expected %s" % (sorted(os.listdir(out)), sorted(files)))
    return errors


def run_bar_case(kxtract, wine, folder):
    """The progress bar on a terminal shows the member's name escaped."""
    archive = os.path.join(folder, "test.zip")
    write_archive(archive, [local(TRICK, b"bar\n" * 1000), end()])
    command = (["wine", kxtract, "-t", host_to_wine(archive)] if wine
               else [kxtract, "-t", archive])
    main_end, terminal = pty.openpty()
    try:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=terminal)
        os.close(terminal)
        shown = b""
        while True:
            ready, _, _ = select.select([main_end], [], [], 60)
            if not ready:
                process.kill()
                return ["did not end within 60 s"]
            try:
                chunk = os.read(main_end, 4096)
            except OSError:  # the terminal closed with the last writer
                break
            if not chunk:
                break
            shown += chunk
        status = process.wait(60)
    finally:
        os.close(main_end)
    text = shown.decode("latin-1")
    errors = []
    if status != 0:
        errors.append("exit status %d, expected 0 (%r)" % (status, text))
    if wine:
        # Wine's console draws what kxtract.exe writes with sequences of
        # its own (it interprets those of the program): the text is what
        # is left without them; a name written raw would not be there.
        text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text)
    else:
        # The bar's own carriage returns start each redraw; anything else
        # of the name would act on the terminal.
        raw = control_bytes(text.replace("\r[", "["))
        if raw:
            errors.append("control bytes %r on the terminal: %r" % (raw, text))
    # The bar shows the first 40 characters of the name as shown.
    if "[" + "#" * 30 + "] 100%  " + TRICK_SHOWN[:40] not in text:
        errors.append("no full bar with the escaped name in %r" % text)
    return errors


def main():
    args = sys.argv[1:]
    wine = bool(args) and args[0] == "--wine"
    if wine:
        args = args[1:]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 1
    runs = [(case[0], lambda folder, case=case: run_case(args[0], wine, folder, case))
            for case in CASES + (WINE_CASES if wine else NATIVE_CASES)]
    runs += [("usage error: %s" % " ".join(repr(o) for o in options),
              lambda folder, options=options: run_usage_case(args[0], wine, folder, options))
             for options in USAGE_CASES]
    runs += [("paths %r and %r" % case[:2],
              lambda folder, case=case: run_path_case(args[0], wine, folder, case))
             for case in PATH_CASES + ([] if wine else NATIVE_PATH_CASES)]
    runs.append(("progress bar with an escaped name",
                 lambda folder: run_bar_case(args[0], wine, folder)))
    failed = 0
    for name, run in runs:
        folder = tempfile.mkdtemp(prefix="kxhostile")
        try:
            errors = run(folder)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        print("%s: %s" % ("FAIL" if errors else "ok", name))
        for error in errors:
            print("    " + error)
        failed += bool(errors)
    print("%d passed, %d failed" % (len(runs) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

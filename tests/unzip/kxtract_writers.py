#!/usr/bin/env python3
"""kxtract on sound archives that other writers make, and on streamed
members whose streams end at the edges of the engine's reads: natively, or
as kxtract.exe under Wine (--wine). Each case gives the archive, the
options, the exit status, the message on standard error and the files the
output folder holds afterwards (the table and its runner are those of
kxtract_hostile.py).

    kxtract_writers.py [--wine] KXTRACT
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kxtract_hostile import end, local, run_case, written_by_python  # noqa: E402

TEXT = ("text.txt", b"".join(b"line %d of the member\n" % n for n in range(3000)))
SMALL = ("small.txt", b"hello world\n" * 3)


def tool(name):
    path = shutil.which(name)
    if not path:
        raise RuntimeError("%s is not installed: run scripts/install-deps.sh" % name)
    return path


def made_in_folder(members, command, stdin=None):
    """What command writes to its standard output, run in a folder that holds
    the members."""
    folder = tempfile.mkdtemp(prefix="kxwriter")
    try:
        for name, data in members:
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)
        return subprocess.run(command, cwd=folder, input=stdin, stdout=subprocess.PIPE,
                              check=True).stdout
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def bsdtar_stored(members, to_pipe):
    """bsdtar's zip format with compression=store: flag bit 3, both sizes in
    the local header but its CRC-32 0, the CRC-32 in the descriptor."""
    names = [name for name, _ in members]
    options = ["--format", "zip", "--options", "zip:compression=store"]
    if to_pipe:
        return made_in_folder(members, [tool("bsdtar")] + options + ["-cf", "-"] + names)
    return made_in_folder(members, ["sh", "-c", '"$0" "$@" >/dev/null && cat out.zip',
                                    tool("bsdtar")] + options + ["-cf", "out.zip"] + names)


def infozip_stdin_to_file(data):
    """Info-ZIP's zip reading its standard input into an archive file
    ("command | zip out.zip -"): no flag bit 3; the member "-" in ZIP64 form,
    header sizes 0xFFFFFFFF and the real ones in its ZIP64 field."""
    return made_in_folder([], ["sh", "-c", '"$0" -q out.zip - && cat out.zip', tool("zip")],
                          stdin=data)


def archive_of(members):
    """A sound archive of hand-made members: (name, local header with data and
    descriptor, crc, compressed size, uncompressed size, flags, method)."""
    body, directory = b"", b""
    for name, record, crc, csize, usize, flags, method in members:
        directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, method, 0,
                                 0x5A21, crc, csize, usize, len(name), 0, 0, 0, 0, 0,
                                 len(body)) + name
        body += record
    return body + directory + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members),
                                          len(members), len(directory), len(body), 0)


def plain(name, data):
    """A stored member with its sizes in its header."""
    return (name, local(name, data), zlib.crc32(data), len(data), len(data), 0, 0)


def empty_stored_zip64_streamed(name):
    """An empty stored member as Info-ZIP's zip -fz writes it to a pipe: flag
    bit 3, sizes 0xFFFFFFFF, a ZIP64 field of 0 and a ZIP64 descriptor (24
    bytes with its signature)."""
    extra = struct.pack("<HHQQ", 1, 16, 0, 0)
    header = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 8, 0, 0, 0x5A21, 0, 0xFFFFFFFF,
                         0xFFFFFFFF, len(name), len(extra)) + name + extra
    return (name, header + struct.pack("<IIQQ", 0x08074B50, 0, 0, 0), 0, 0, 0, 8, 0)


def raw_deflate(data, level):
    packer = zlib.compressobj(level, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def streamed(name, data, stream, signature, zip64):
    """A deflated member with flag bit 3 and no sizes in its header."""
    crc = zlib.crc32(data)
    extra = struct.pack("<HHQQ", 1, 16, 0, 0) if zip64 else b""
    size = 0xFFFFFFFF if zip64 else 0
    header = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 8, 8, 0, 0x5A21, 0, size, size,
                         len(name), len(extra)) + name + extra
    sizes = struct.pack("<QQ" if zip64 else "<II", len(stream), len(data))
    descriptor = (struct.pack("<I", 0x08074B50) if signature else b"") + struct.pack("<I", crc)
    return (name, header + stream + descriptor + sizes, crc, len(stream), len(data), 8, 8)


def stream_of_length(length):
    """Data whose deflate stream (one stored block) is length bytes long."""
    data = random.Random(length).randbytes(length - 5)
    stream = raw_deflate(data, 0)
    assert len(stream) == length
    return data, stream


STUB = b"MZ" + bytes(random.Random(3).choice(range(0x20, 0x7F)) for _ in range(4998))
PLAIN_THREE = written_by_python([("a.txt", b"alpha\n" * 300), ("b.txt", b"beta\n"),
                                 ("c.txt", b"gamma\n" * 40)])
NEXT = ("next.txt", b"next member\n")

CASES = [
    # Sound archives of other writers (unzip -t and Python's zipfile read them).
    ("bsdtar, stored members, to a pipe", [bsdtar_stored([SMALL, TEXT], True)], [], {}, 0, None,
     dict([SMALL, TEXT])),
    ("bsdtar, stored members, to a file", [bsdtar_stored([SMALL, TEXT], False)], [], {}, 0, None,
     dict([SMALL, TEXT])),
    ("info-zip reading a pipe into a file", [infozip_stdin_to_file(TEXT[1])], [], {}, 0, None,
     {"-": TEXT[1]}),
    ("empty stored member in ZIP64 form, streamed",
     [archive_of([empty_stored_zip64_streamed(b"empty.txt"), plain(b"next.txt", NEXT[1])])], [],
     {}, 0, None, {"empty.txt": b"", NEXT[0]: NEXT[1]}),
    # A program stub put in front of an archive whose offsets were left as
    # they were (cat stub archive): the walk reads it from the stub's end,
    # as it does without -s.
    ("stub in front, start offset at the archive", [STUB, PLAIN_THREE], ["-s", str(len(STUB))],
     {}, 0, None, {"a.txt": b"alpha\n" * 300, "b.txt": b"beta\n", "c.txt": b"gamma\n" * 40}),
    ("stub in front, no start offset", [STUB, PLAIN_THREE], [], {}, 0, None,
     {"a.txt": b"alpha\n" * 300, "b.txt": b"beta\n", "c.txt": b"gamma\n" * 40}),
] + [
    # Streams that end at or next to the end of one of the engine's reads
    # (chunks of 4 KB, growing): the descriptor is read where it lies.
    ("streamed member of %d compressed bytes, descriptor %s%s" %
     (length, "with" if signature else "without", ", ZIP64" if zip64 else ""),
     [archive_of([streamed(b"a.bin", *stream_of_length(length), signature, zip64),
                  plain(b"next.txt", NEXT[1])])], [], {}, 0, None,
     {"a.bin": stream_of_length(length)[0], NEXT[0]: NEXT[1]})
    for length in (4095, 4096, 4097, 12287, 12288, 12289, 28671, 28672, 28673)
    for signature in (True, False) for zip64 in (False, True)
]

# A name given to -i as the terminal types it (UTF-8 natively) selects the
# member whose name is flagged UTF-8.
NATIVE_CASES = [
    ("a UTF-8 name selected with -i", [written_by_python([("M\u00fcller.txt", b"named\n"), NEXT])],
     ["-i", "M\u00fcller.txt"], {}, 0, None, {"M\u00fcller.txt": b"named\n"}),
]


def main():
    args = sys.argv[1:]
    wine = bool(args) and args[0] == "--wine"
    if wine:
        args = args[1:]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 1
    failed = 0
    cases = CASES + ([] if wine else NATIVE_CASES)
    for case in cases:
        folder = tempfile.mkdtemp(prefix="kxwriters")
        try:
            errors = run_case(args[0], wine, folder, case)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        print("%s: %s" % ("FAIL" if errors else "ok", case[0]))
        for error in errors:
            print("    " + error)
        failed += bool(errors)
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

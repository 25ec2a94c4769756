#!/usr/bin/env python3
"""repro-compare.py [--times] A B

Compares two files, or two folders file by file (names, bytes and, with
--times, last-write times), and for the first difference in each file says
where it lies: the offset and, in a PE image, the header field, data
directory, section or certificate table that holds it; inside the stub
image that SETUP.EXE carries as a resource, the same for the stub. Exit
status 0 when everything is the same, 1 when something differs, 2 for a
usage error or an unreadable file."""
import os
import struct
import sys

FILE_HEADER = [("Machine", 2), ("NumberOfSections", 2), ("TimeDateStamp", 4),
               ("PointerToSymbolTable", 4), ("NumberOfSymbols", 4),
               ("SizeOfOptionalHeader", 2), ("Characteristics", 2)]
OPTIONAL_HEADER_32 = [
    ("Magic", 2), ("MajorLinkerVersion", 1), ("MinorLinkerVersion", 1), ("SizeOfCode", 4),
    ("SizeOfInitializedData", 4), ("SizeOfUninitializedData", 4), ("AddressOfEntryPoint", 4),
    ("BaseOfCode", 4), ("BaseOfData", 4), ("ImageBase", 4), ("SectionAlignment", 4),
    ("FileAlignment", 4), ("MajorOperatingSystemVersion", 2),
    ("MinorOperatingSystemVersion", 2), ("MajorImageVersion", 2), ("MinorImageVersion", 2),
    ("MajorSubsystemVersion", 2), ("MinorSubsystemVersion", 2), ("Win32VersionValue", 4),
    ("SizeOfImage", 4), ("SizeOfHeaders", 4), ("CheckSum", 4), ("Subsystem", 2),
    ("DllCharacteristics", 2), ("SizeOfStackReserve", 4), ("SizeOfStackCommit", 4),
    ("SizeOfHeapReserve", 4), ("SizeOfHeapCommit", 4), ("LoaderFlags", 4),
    ("NumberOfRvaAndSizes", 4)]
DIRECTORIES = ["Export", "Import", "Resource", "Exception", "Certificate", "BaseRelocation",
               "Debug", "Architecture", "GlobalPtr", "TLS", "LoadConfig", "BoundImport", "IAT",
               "DelayImport", "CLRRuntime", "Reserved"]
SECTION_HEADER = [("Name", 8), ("VirtualSize", 4), ("VirtualAddress", 4), ("SizeOfRawData", 4),
                  ("PointerToRawData", 4), ("PointerToRelocations", 4),
                  ("PointerToLinenumbers", 4), ("NumberOfRelocations", 2),
                  ("NumberOfLinenumbers", 2), ("Characteristics", 4)]
# Tables inside sections that carry time stamps of their own.
EXPORT_DIRECTORY = [("Characteristics", 4), ("TimeDateStamp", 4), ("MajorVersion", 2),
                    ("MinorVersion", 2), ("Name", 4), ("Base", 4), ("NumberOfFunctions", 4),
                    ("NumberOfNames", 4), ("AddressOfFunctions", 4), ("AddressOfNames", 4),
                    ("AddressOfNameOrdinals", 4)]
DEBUG_DIRECTORY = [("Characteristics", 4), ("TimeDateStamp", 4), ("MajorVersion", 2),
                   ("MinorVersion", 2), ("Type", 4), ("SizeOfData", 4), ("AddressOfRawData", 4),
                   ("PointerToRawData", 4)]
RESOURCE_DIRECTORY = [("Characteristics", 4), ("TimeDateStamp", 4), ("MajorVersion", 2),
                      ("MinorVersion", 2), ("NumberOfNamedEntries", 2),
                      ("NumberOfIdEntries", 2)]


def u16(data, at):
    return struct.unpack_from("<H", data, at)[0] if at + 2 <= len(data) else 0


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0] if at + 4 <= len(data) else 0


def field_at(fields, start, offset):
    """The name of the field of a record at start that holds offset, or None."""
    at = start
    for name, size in fields:
        if at <= offset < at + size:
            return name
        at += size
    return None


class Pe:
    """The parts of a PE image that a difference can be named by; None when
    the bytes are no PE image."""

    def __init__(self, data):
        self.data = data
        self.nt = u32(data, 0x3C)
        if data[:2] != b"MZ" or data[self.nt:self.nt + 4] != b"PE\0\0":
            raise ValueError("not a PE image")
        self.file_header = self.nt + 4
        self.optional = self.file_header + 20
        self.optional_size = u16(data, self.file_header + 16)
        self.magic = u16(data, self.optional)
        fields = OPTIONAL_HEADER_32
        if self.magic == 0x20B:  # PE32+: no BaseOfData, 8-byte ImageBase and sizes
            fields = [(n, 8 if n in ("ImageBase", "SizeOfStackReserve", "SizeOfStackCommit",
                                     "SizeOfHeapReserve", "SizeOfHeapCommit") else s)
                      for n, s in OPTIONAL_HEADER_32 if n != "BaseOfData"]
        self.optional_fields = fields
        self.directories = self.optional + sum(size for _, size in fields)
        count = min(u32(data, self.directories - 4), 16)
        self.dirs = [(u32(data, self.directories + 8 * i), u32(data, self.directories + 8 * i + 4))
                     for i in range(count)]
        self.sections_at = self.optional + self.optional_size
        self.sections = []
        for i in range(u16(data, self.file_header + 2)):
            at = self.sections_at + 40 * i
            name = data[at:at + 8].rstrip(b"\0").decode("latin-1")
            self.sections.append((name, u32(data, at + 12), u32(data, at + 16), u32(data, at + 20)))

    def offset_of(self, rva):
        for _, va, raw_size, raw_at in self.sections:
            if va <= rva < va + raw_size:
                return raw_at + rva - va
        return None

    def resource_images(self):
        """(file offset, size) of every resource whose data is itself a PE image."""
        if len(self.dirs) <= 2 or not self.dirs[2][0]:
            return []
        root = self.offset_of(self.dirs[2][0])
        found = []
        if root is None:
            return found

        def walk(at, depth):
            if depth > 3:
                return
            entries = u16(self.data, root + at + 12) + u16(self.data, root + at + 14)
            for i in range(entries):
                target = u32(self.data, root + at + 16 + 8 * i + 4)
                if target & 0x80000000:
                    walk(target & 0x7FFFFFFF, depth + 1)
                    continue
                rva, size = u32(self.data, root + target), u32(self.data, root + target + 4)
                start = self.offset_of(rva)
                if start is not None and self.data[start:start + 2] == b"MZ":
                    found.append((start, size))
        walk(0, 0)
        return found

    def describe(self, offset):
        data = self.data
        if offset < 0x40:
            return "DOS header"
        if offset < self.nt:
            return "DOS stub"
        if offset < self.file_header:
            return "PE signature"
        if offset < self.optional:
            return "file header " + field_at(FILE_HEADER, self.file_header, offset)
        name = field_at(self.optional_fields, self.optional, offset)
        if name:
            return "optional header " + name
        if offset < self.directories + 8 * len(self.dirs):
            index = (offset - self.directories) // 8
            part = "RVA" if (offset - self.directories) % 8 < 4 else "Size"
            return "data directory %s %s" % (DIRECTORIES[index], part)
        if offset < self.sections_at + 40 * len(self.sections):
            index = (offset - self.sections_at) // 40
            field = field_at(SECTION_HEADER, self.sections_at + 40 * index, offset)
            return "section header %s %s" % (self.sections[index][0], field)
        certificate = self.dirs[4] if len(self.dirs) > 4 else (0, 0)
        if certificate[0] and certificate[0] <= offset < certificate[0] + certificate[1]:
            # The certificate table's "RVA" is a file offset.
            return "certificate table (Authenticode signature) +0x%x" % (offset - certificate[0])
        for start, size in self.resource_images():
            if start <= offset < start + size:
                inner = describe(data[start:start + size], offset - start)
                return "embedded image at 0x%x (the stub resource): %s" % (start, inner)
        for index, table in ((0, EXPORT_DIRECTORY), (6, DEBUG_DIRECTORY), (2, RESOURCE_DIRECTORY)):
            if index < len(self.dirs) and self.dirs[index][0]:
                start = self.offset_of(self.dirs[index][0])
                name = start is not None and field_at(table, start, offset)
                if name:
                    return "%s directory %s" % (DIRECTORIES[index], name)
        for section, _, raw_size, raw_at in self.sections:
            if raw_at <= offset < raw_at + raw_size:
                return "section %s +0x%x" % (section, offset - raw_at)
        return "outside the sections (overlay)"


def describe(data, offset):
    try:
        return Pe(data).describe(offset)
    except (ValueError, struct.error, IndexError):
        return "byte %d" % offset


def first_difference(a, b):
    for i in range(min(len(a), len(b))):
        if a[i] != b[i]:
            return i
    return None if len(a) == len(b) else min(len(a), len(b))


def compare_files(path_a, path_b, label, times):
    with open(path_a, "rb") as f:
        a = f.read()
    with open(path_b, "rb") as f:
        b = f.read()
    same = True
    offset = first_difference(a, b)
    if offset is not None:
        same = False
        where = describe(a, offset) if offset < len(a) else "past the end of the shorter file"
        print("DIFFERENT %s: %d and %d bytes, first difference at offset %d (0x%x): %s"
              % (label, len(a), len(b), offset, offset, where))
    if times:
        ta, tb = os.stat(path_a).st_mtime_ns, os.stat(path_b).st_mtime_ns
        if ta != tb:
            same = False
            print("DIFFERENT %s: last-write times %d and %d (ns since 1970)" % (label, ta, tb))
    return same


def main(argv):
    times = "--times" in argv
    args = [a for a in argv if a != "--times"]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    a, b = args
    try:
        if os.path.isdir(a) and os.path.isdir(b):
            names_a = sorted(os.listdir(a))
            names_b = sorted(os.listdir(b))
            same = names_a == names_b
            if not same:
                print("DIFFERENT file lists: %s and %s" % (" ".join(names_a), " ".join(names_b)))
            for name in sorted(set(names_a) & set(names_b)):
                if compare_files(os.path.join(a, name), os.path.join(b, name), name, times):
                    print("same      %s" % name)
                else:
                    same = False
        else:
            same = compare_files(a, b, os.path.basename(a), times)
            if same:
                print("same      %s" % os.path.basename(a))
    except OSError as error:
        print("repro-compare: %s" % error, file=sys.stderr)
        return 2
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

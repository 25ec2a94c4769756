"""scripts/repro-compare.py names the first difference between two builds by
what holds it: a byte changed in a copy of the real SETUP.EXE at each place
that a build's time or signature reaches (the PE header's time stamp and
checksum, the certificate directory, a section, the stub image it carries,
the stub's own header), the sizes, and the file times of a folder.

usage: repro_compare_test.py REPRO_COMPARE SETUP_EXE STUB_DLL
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

COMPARE, SETUP_EXE, STUB = sys.argv[1:4]


class ReproCompare(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="repro-compare.")
        with open(SETUP_EXE, "rb") as f:
            self.image = f.read()
        with open(STUB, "rb") as f:
            self.stub_at = self.image.find(f.read())
        self.assertGreater(self.stub_at, 0, "SETUP.EXE carries the stub")
        self.pe = struct.unpack_from("<I", self.image, 0x3C)[0]

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def compare(self, a, b, *options):
        result = subprocess.run([sys.executable, COMPARE, *options, a, b], capture_output=True,
                                text=True)
        return result.returncode, result.stdout

    def write(self, name, data):
        path = os.path.join(self.work, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_names_the_field_of_the_first_difference(self):
        optional = self.pe + 24
        text_at = struct.unpack_from("<I", self.image, optional + 224 + 20)[0]
        cases = [
            (self.pe + 8, "file header TimeDateStamp"),
            (optional + 64, "optional header CheckSum"),
            (optional + 96 + 4 * 8, "data directory Certificate RVA"),
            (optional + 96 + 4 * 8 + 4, "data directory Certificate Size"),
            (text_at + 100, "section .text +0x64"),
            (self.stub_at + self.pe_of_stub() + 8,
             "embedded image at 0x%x (the stub resource): file header TimeDateStamp" % self.stub_at),
            (self.stub_at + self.pe_of_stub() + 24 + 64,
             "embedded image at 0x%x (the stub resource): optional header CheckSum" % self.stub_at),
        ]
        original = self.write("a/SETUP.EXE", self.image)
        for offset, field in cases:
            changed = bytearray(self.image)
            changed[offset] ^= 0x01
            status, out = self.compare(original, self.write("b/SETUP.EXE", bytes(changed)))
            self.assertEqual(1, status, field)
            self.assertIn("first difference at offset %d (0x%x): %s\n" % (offset, offset, field),
                          out)
        # A signature appended: the first difference is where the headers
        # say so (the certificate directory), and the sizes are given.
        status, out = self.compare(original, self.write("b/SETUP.EXE", self.image + bytes(8)))
        self.assertEqual(1, status)
        self.assertIn("%d and %d bytes" % (len(self.image), len(self.image) + 8), out)

    def pe_of_stub(self):
        return struct.unpack_from("<I", self.image, self.stub_at + 0x3C)[0]

    def test_folders_names_bytes_and_times(self):
        one = self.write("one/SETUP.EXE", self.image)
        two = self.write("two/SETUP.EXE", self.image)
        archives = [self.write(n + "/setup.td", b"PK\x03\x04same") for n in ("one", "two")]
        for path in [one, two] + archives:
            os.utime(path, ns=(1_600_000_000_000_000_000, 1_600_000_000_000_000_000))
        a, b = os.path.dirname(one), os.path.dirname(two)
        self.assertEqual(0, self.compare(a, b, "--times")[0])
        os.utime(two, ns=(1_600_000_000_000_000_100, 1_600_000_000_000_000_100))
        self.assertEqual(0, self.compare(a, b)[0])
        status, out = self.compare(a, b, "--times")
        self.assertEqual(1, status)
        self.assertIn("SETUP.EXE: last-write times", out)
        self.write("two/setup.td", b"PK\x03\x04samE")
        status, out = self.compare(a, b)
        self.assertIn("setup.td: 8 and 8 bytes, first difference at offset 7 (0x7): byte 7", out)
        self.write("two/EXTRA.TXT", b"")
        status, out = self.compare(a, b)
        self.assertEqual(1, status)
        self.assertIn("DIFFERENT file lists", out)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])

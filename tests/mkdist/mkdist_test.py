"""mkdist against what setup and the engine need, checked from outside:
the distribution folder's files and stamps, and the archive's records read
byte by byte (local headers with sizes and CRC-32, no data descriptors, base
names, deflate by libdeflate at level 12, or by zlib at its best level with -z,
or stored), then read back by Python's
zipfile, encrypted members included. Each refusal is its own case.

usage: mkdist_test.py MKDIST SAMPLES_DIR DEFAULT_PASSWORD_HEX
"""
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import ctypes
import ctypes.util
import zipfile
import zlib

MKDIST, SAMPLES, DEFAULT_PASSWORD = sys.argv[1], sys.argv[2], bytes.fromhex(sys.argv[3])
with open(MKDIST, "rb") as program:
    # AddressSanitizer reserves far more address space than any limit on
    # it would allow: a sanitized build gets its allocator's own limit.
    SANITIZED = b"__asan_init" in program.read()
TEXT_FILES = ["README.TXT", "KESTAL.TXT", "LICENSE.TXT", "VENDOR.TXT", "WHATSNEW.TXT",
              "FILE_ID.DIZ", "ORDER.TXT"]


def libdeflate_best(data):
    """Raw deflate by the installed libdeflate at level 12, as mkdist makes it."""
    lib = ctypes.CDLL(ctypes.util.find_library("deflate") or "libdeflate.so.0")
    lib.libdeflate_alloc_compressor.restype = ctypes.c_void_p
    lib.libdeflate_deflate_compress_bound.restype = ctypes.c_size_t
    lib.libdeflate_deflate_compress_bound.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
    lib.libdeflate_deflate_compress.restype = ctypes.c_size_t
    lib.libdeflate_deflate_compress.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                                ctypes.c_void_p, ctypes.c_size_t]
    lib.libdeflate_free_compressor.argtypes = [ctypes.c_void_p]
    compressor = lib.libdeflate_alloc_compressor(12)
    bound = lib.libdeflate_deflate_compress_bound(compressor, len(data))
    out = ctypes.create_string_buffer(bound)
    n = lib.libdeflate_deflate_compress(compressor, data, len(data), out, bound)
    lib.libdeflate_free_compressor(compressor)
    return out.raw[:n]


def zlib_best(data):
    """Raw deflate by zlib at level 9 and memory level 9, as mkdist -z makes it."""
    best = zlib.compressobj(9, zlib.DEFLATED, -15, 9)
    return best.compress(data) + best.flush()


def local_records(archive):
    """Every local file header in file order: (flags, method, crc, csize,
    usize, name, data)."""
    records, pos = [], 0
    while archive[pos:pos + 4] == b"PK\x03\x04":
        (_, flags, method, _, _, crc, csize, usize, nlen, xlen) = struct.unpack(
            "<HHHHHIIIHH", archive[pos + 4:pos + 30])
        name = archive[pos + 30:pos + 30 + nlen].decode("ascii")
        start = pos + 30 + nlen + xlen
        records.append((flags, method, crc, csize, usize, name, archive[start:start + csize]))
        pos = start + csize
    return records, pos


class Mkdist(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="mkdist-test.")
        # The engine in SETUP.EXE keeps the build's password with a NUL after it.
        self.setup_exe = self.stand_in_setup("SETUP.EXE", DEFAULT_PASSWORD)
        self.product = os.path.join(self.work, "product")
        shutil.copytree(os.path.join(SAMPLES, "product"), self.product)
        self.texts = os.path.join(SAMPLES, "text")
        self.out = os.path.join(self.work, "disk1")

    def stand_in_setup(self, name, password):
        """A stand-in for a setup program built with the password."""
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(b"MZ stand-in for the setup program\0" + password + b"\0 and more")
        os.utime(path, ns=(1_700_000_000_123_456_789, 1_700_000_000_123_456_789))
        return path

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def run_mkdist(self, *options, texts=None, product=None, setup=None, out=None,
                   memory=None, epoch=None):
        def limit_memory():
            resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
        environment = dict(os.environ)
        # SOURCE_DATE_EPOCH makes the encryption headers reproducible; a
        # case sets it or not, whatever the caller's environment holds.
        environment.pop("SOURCE_DATE_EPOCH", None)
        if epoch is not None:
            environment["SOURCE_DATE_EPOCH"] = epoch
        if memory and SANITIZED:
            environment["ASAN_OPTIONS"] = "max_allocation_size_mb=%d" % (memory >> 20)
        return subprocess.run(
            [MKDIST, *options, setup or self.setup_exe, product or self.product,
             texts or self.texts, out or self.out], capture_output=True, text=True,
            errors="replace", env=environment, preexec_fn=limit_memory if memory and not SANITIZED else None)

    def add(self, name, data):
        path = os.path.join(self.product, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def archive(self):
        with open(os.path.join(self.out, "setup.td"), "rb") as f:
            return f.read()

    def expect_refused(self, result, *words):
        """Exit 2 with the words, and no output folder left behind."""
        self.assertEqual(2, result.returncode, result.stderr)
        for word in words:
            self.assertIn(word, result.stderr)
        self.assertFalse(os.path.exists(self.out), os.listdir(self.out)
                         if os.path.isdir(self.out) else self.out)

    def test_distribution_folder_and_stamps(self):
        result = self.run_mkdist()
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(sorted(TEXT_FILES + ["SETUP.EXE", "setup.td"]), sorted(os.listdir(self.out)))
        # Windows keeps 100 ns: the stamp is SETUP.EXE's, cut to that.
        stamp = 1_700_000_000_123_456_700
        for name in TEXT_FILES + ["SETUP.EXE", "setup.td"]:
            self.assertEqual(stamp, os.stat(os.path.join(self.out, name)).st_mtime_ns, name)
        for name in TEXT_FILES:
            with open(os.path.join(self.texts, name), "rb") as a, \
                 open(os.path.join(self.out, name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)

    def test_members_deflated_or_stored_with_sizes_in_local_headers(self):
        random_data = os.urandom(50000)
        self.add("RANDOM.BIN", random_data)
        self.add("EMPTY.DAT", b"")
        self.add("sub/folder/DEEP.TXT", b"deep " * 1000)
        # Each compressor's own output stands in the archive, byte for byte,
        # or the stored copy when that is not larger.
        for options, compress in (([], libdeflate_best), (["-z"], zlib_best)):
            shutil.rmtree(self.out, ignore_errors=True)
            self.assertEqual(0, self.run_mkdist(*options).returncode, options)
            archive = self.archive()
            records, end = local_records(archive)
            names = [r[5] for r in records]
            self.assertEqual(sorted(os.listdir(os.path.join(SAMPLES, "product")) +
                                    ["RANDOM.BIN", "EMPTY.DAT", "DEEP.TXT"]), names)
            for flags, method, crc, csize, usize, name, data in records:
                self.assertEqual(0, flags & 0x08, name + ": no data descriptor")
                self.assertEqual(0, flags & 0x01, name)
                source = next(os.path.join(d, name) for d, _, files in os.walk(self.product)
                              if name in files)
                with open(source, "rb") as f:
                    original = f.read()
                self.assertEqual(zlib.crc32(original), crc, name)
                self.assertEqual(len(original), usize, name)
                self.assertEqual(len(data), csize, name)
                best = compress(original) if original else b""
                if original and len(best) < len(original):
                    self.assertEqual((8, best), (method, data), (options, name))
                    self.assertEqual(original, zlib.decompress(data, -15), name)
                else:
                    self.assertEqual(0, method, name)
                    self.assertEqual(original, data, name)
            self.assertEqual(b"PK\x01\x02", archive[end:end + 4])
            with zipfile.ZipFile(os.path.join(self.out, "setup.td")) as z:
                self.assertIsNone(z.testzip())
                self.assertEqual(names, z.namelist())

    def distribution(self, out):
        """Every file of a distribution folder: name, bytes and last-write time."""
        files = {}
        for name in sorted(os.listdir(out)):
            with open(os.path.join(out, name), "rb") as f:
                files[name] = (f.read(), os.stat(os.path.join(out, name)).st_mtime_ns)
        return files

    def product_copy(self, name, layout):
        """The product with a few more members, as one folder (created in
        name order) or spread over subfolders (created in reverse order):
        the same members, listed and walked in other orders."""
        extra = {"RANDOM.BIN": bytes(range(256)) * 40, "EMPTY.DAT": b"",
                 "A.TXT": b"same text\r\n" * 50, "B.TXT": b"same text\r\n" * 50}
        files = {n: open(os.path.join(self.product, n), "rb").read()
                 for n in os.listdir(self.product)}
        files.update(extra)
        folder = os.path.join(self.work, name)
        names = sorted(files)
        if layout == "spread":
            names.reverse()
        for i, member in enumerate(names):
            sub = os.path.join(folder, "sub%d" % (i % 3), "deeper" * (i % 2)) \
                if layout == "spread" else folder
            os.makedirs(sub, exist_ok=True)
            path = os.path.join(sub, member)
            with open(path, "wb") as f:
                f.write(files[member])
            os.utime(path, ns=(1_600_000_000_000_000_000, 1_600_000_000_000_000_000))
        return folder

    def test_same_inputs_give_the_same_distribution(self):
        # Other folder layouts and creation orders, other output folders, a
        # later run: the same bytes and file times, for every kind of
        # archive; encrypted ones when SOURCE_DATE_EPOCH asks for that.
        flat = self.product_copy("flat", "flat")
        spread = self.product_copy("spread", "spread")
        for options, epoch in (([], None), (["-0"], None), (["-z"], None), (["-e"], "1"),
                               (["-x", "414243"], "1700000000")):
            setup = self.setup_exe if options[:1] != ["-x"] else \
                self.stand_in_setup("OWN.EXE", b"ABC")
            one, two = os.path.join(self.work, "one"), os.path.join(self.work, "two")
            for folder in (one, two):
                shutil.rmtree(folder, ignore_errors=True)
            first = self.run_mkdist(*options, product=flat, out=one, setup=setup, epoch=epoch)
            self.assertEqual(0, first.returncode, first.stderr)
            time.sleep(0.05)
            second = self.run_mkdist(*options, product=spread, out=two, setup=setup, epoch=epoch)
            self.assertEqual(0, second.returncode, second.stderr)
            a, b = self.distribution(one), self.distribution(two)
            self.assertEqual(sorted(a), sorted(b))
            for name in a:
                self.assertEqual(a[name][1], b[name][1], (options, name, "time"))
                self.assertTrue(a[name][0] == b[name][0], (options, name, "bytes"))

    def test_encryption_headers(self):
        self.add("A.TXT", b"same text\r\n" * 50)
        self.add("B.TXT", b"same text\r\n" * 50)
        self.add("C.TXT", b"same text\r\n" * 50)

        def encrypted(epoch, out):
            result = self.run_mkdist("-e", "-0", out=out, epoch=epoch)
            self.assertEqual(0, result.returncode, result.stderr)
            with open(os.path.join(out, "setup.td"), "rb") as f:
                return {r[5]: r[6] for r in local_records(f.read())[0]}

        # Without SOURCE_DATE_EPOCH the headers are drawn at random.
        random_one = encrypted(None, os.path.join(self.work, "r1"))
        random_two = encrypted(None, os.path.join(self.work, "r2"))
        self.assertNotEqual(random_one["A.TXT"][:11], random_two["A.TXT"][:11])
        # With it they come from the password and the member: the same run
        # twice gives the same; members of one content under other names,
        # or one byte changed at the end, still get headers (and so key
        # streams over their common start) of their own.
        derived = encrypted("1", os.path.join(self.work, "d1"))
        self.assertEqual(derived, encrypted("1", os.path.join(self.work, "d2")))
        self.assertEqual(derived, encrypted("1700000000", os.path.join(self.work, "d3")))
        self.assertEqual(3, len({derived[n][:12] for n in ("A.TXT", "B.TXT", "C.TXT")}))
        self.add("C.TXT", b"same text\r\n" * 49 + b"same text\r!")
        changed = encrypted("1", os.path.join(self.work, "d4"))
        self.assertNotEqual(derived["C.TXT"][:12], changed["C.TXT"][:12])
        self.assertEqual(derived["A.TXT"], changed["A.TXT"])
        # Python's zipfile reads them all with the password.
        with zipfile.ZipFile(os.path.join(self.work, "d4", "setup.td")) as z:
            for name in z.namelist():
                with open(os.path.join(self.product, name), "rb") as f:
                    self.assertEqual(f.read(), z.read(name, pwd=DEFAULT_PASSWORD), name)

    def test_derived_headers_by_the_published_rule(self):
        # The derivation itself, computed here by APPNOTE 6.1 as the README
        # and mkdist describe it (keys from the password, driven by the
        # name, the size and CRC-32 as little-endian words, every data
        # byte; the header the key stream of 11 zero bytes, then the CRC's
        # high byte), so that a rewrite of the cipher or of the order of its
        # inputs cannot keep the archives reproducible yet change them.
        # Passwords with bytes 0x80 and above (signed chars) among them.
        def crc_step(crc, byte):
            return zlib.crc32(bytes([byte]), crc ^ 0xFFFFFFFF) ^ 0xFFFFFFFF

        def keys_after(password, *texts):
            keys = [0x12345678, 0x23456789, 0x34567890]
            for text in (password,) + texts:
                for byte in text:
                    keys[0] = crc_step(keys[0], byte)
                    keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
                    keys[2] = crc_step(keys[2], keys[1] >> 24)
            return keys

        def encrypt(keys, plain):
            out = bytearray()
            for byte in plain:
                t = (keys[2] | 2) & 0xFFFF
                out.append(byte ^ ((t * (t ^ 1)) >> 8) & 0xFF)
                keys[0] = crc_step(keys[0], byte)
                keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
                keys[2] = crc_step(keys[2], keys[1] >> 24)
            return bytes(out)

        self.add("A.TXT", b"same text\r\n" * 50)
        self.add("HIGH.BIN", bytes(range(256)) * 3)
        for options, password in ((["-e"], DEFAULT_PASSWORD), (["-x", "ff80A001"], b"\xff\x80\xa0\x01"),
                                  (["-x", "7F"], b"\x7f")):
            setup = self.setup_exe if options == ["-e"] else \
                self.stand_in_setup("OWN.EXE", password)
            out = os.path.join(self.work, "derived-" + options[-1])
            result = self.run_mkdist(*options, "-0", out=out, setup=setup, epoch="1")
            self.assertEqual(0, result.returncode, result.stderr)
            with open(os.path.join(out, "setup.td"), "rb") as f:
                records = local_records(f.read())[0]
            for (_, _, crc, _, usize, name, data) in records:
                with open(os.path.join(self.product, name), "rb") as f:
                    plain = f.read()
                self.assertEqual(len(plain), usize, name)
                keys = keys_after(password, name.encode("ascii"), struct.pack("<II", usize, crc),
                                  plain)
                header = encrypt(keys, bytes(11)) + bytes([crc >> 24])
                expected = encrypt(keys_after(password), header + plain)
                self.assertEqual(expected, data, (options, name))

    def test_source_date_epoch_by_the_builds_rule(self):
        # The build's rule: empty is unset (random headers), decimal seconds
        # up to 4294967295 are taken, anything else is a usage error naming
        # SOURCE_DATE_EPOCH and writes nothing.
        self.add("A.TXT", b"some text\r\n" * 20)

        def header(epoch, out):
            result = self.run_mkdist("-e", "-0", out=out, epoch=epoch)
            if result.returncode:
                return result
            with open(os.path.join(out, "setup.td"), "rb") as f:
                return local_records(f.read())[0][0][6][:12]

        derived = header("1", os.path.join(self.work, "d"))
        for epoch, derives in (("", False), ("0", True), ("4294967295", True), ("0100", True)):
            got = header(epoch, os.path.join(self.work, "e%r" % epoch))
            self.assertIsInstance(got, bytes, (epoch, getattr(got, "stderr", "")))
            self.assertEqual(derives, got == derived, epoch)
        for epoch in ("abc", "12x", "-1", " 1", "4294967296", "99999999999999999999"):
            out = os.path.join(self.work, "bad")
            result = self.run_mkdist("-e", "-0", out=out, epoch=epoch)
            self.assertEqual(1, result.returncode, epoch)
            self.assertIn("SOURCE_DATE_EPOCH", result.stderr, epoch)
            self.assertIn("usage", result.stderr, epoch)
            self.assertFalse(os.path.exists(out), epoch)

    def test_store_only(self):
        self.assertEqual(0, self.run_mkdist("-0").returncode)
        records, _ = local_records(self.archive())
        self.assertTrue(records)
        self.assertEqual({0}, {r[1] for r in records})

    def test_encrypted_with_the_build_password_and_with_another(self):
        for options, password in ((["-e"], DEFAULT_PASSWORD), (["-x", "414243"], b"ABC")):
            shutil.rmtree(self.out, ignore_errors=True)
            result = self.run_mkdist(*options, setup=self.stand_in_setup("OWN.EXE", password))
            self.assertEqual(0, result.returncode, result.stderr)
            records, _ = local_records(self.archive())
            self.assertEqual({1}, {r[0] & 0x09 for r in records}, options)
            with zipfile.ZipFile(os.path.join(self.out, "setup.td")) as z:
                for name in z.namelist():
                    with open(os.path.join(self.product, name), "rb") as f:
                        self.assertEqual(f.read(), z.read(name, pwd=password), name)

    def test_encrypted_for_a_setup_built_with_another_password(self):
        # Setup opens setup.td with its own password only: an archive under
        # another would be verified here and could not be installed.
        for options, built_with in ((["-x", "414243"], DEFAULT_PASSWORD),
                                    (["-x", "414243"], b"ABCD"),
                                    (["-e"], b"ABC"),
                                    (["-e"], DEFAULT_PASSWORD[:-1])):
            setup = self.stand_in_setup("OTHER.EXE", built_with)
            self.expect_refused(self.run_mkdist(*options, setup=setup),
                                "was built with another password", "OTHER.EXE")
        # Unencrypted, the setup program's password does not matter.
        self.assertEqual(0, self.run_mkdist(setup=setup).returncode)

    def test_missing_text_file(self):
        texts = os.path.join(self.work, "texts")
        shutil.copytree(self.texts, texts)
        os.remove(os.path.join(texts, "ORDER.TXT"))
        self.expect_refused(self.run_mkdist(texts=texts), "missing text file", "ORDER.TXT")

    def test_unreadable_inputs(self):
        os.symlink(os.path.join(self.work, "nowhere"), os.path.join(self.product, "GONE.DAT"))
        self.expect_refused(self.run_mkdist(), "cannot read", "GONE.DAT")
        os.remove(os.path.join(self.product, "GONE.DAT"))
        self.expect_refused(self.run_mkdist(setup=os.path.join(self.work, "NOSETUP.EXE")),
                            "cannot read the setup program")
        self.expect_refused(self.run_mkdist(product=os.path.join(self.work, "noproduct")),
                            "does not exist")

    def test_two_members_with_one_base_name(self):
        self.add("a/README.DOC", b"one")
        self.add("b/readme.doc", b"two")
        self.expect_refused(self.run_mkdist(), "two files have the base name")

    def test_names_that_the_engine_or_windows_would_refuse(self):
        # Device names as the engine sees them: the console names, blanks
        # before the extension, a stream name; COM with a superscript is
        # no ASCII (mkdist.exe, reading it as ANSI, names the device).
        for name, reason in (("CON.TXT", "the Windows device CON"),
                             ("CONOUT$", "the Windows device CONOUT$"),
                             ("conin$.txt", "the Windows device CONIN$"),
                             ("NUL .txt", "the Windows device NUL"),
                             ("aux  .dat", "the Windows device AUX"),
                             ("com1 .x", "the Windows device COM1"),
                             ("lpt9", "the Windows device LPT9"),
                             ("nul:x", "the Windows device NUL"),
                             ("COM\u00b9", "ASCII"),
                             ("bad:name", "':'"), ("trailing.", "dot"),
                             ("x" * 201, "longer than"), ("caf\u00e9.txt", "ASCII"),
                             ("back\\slash", "'\\'")):
            path = self.add(name, b"data")
            self.expect_refused(self.run_mkdist(), "member name", reason)
            os.remove(path)
        # Near misses are ordinary names, which setup installs.
        for name in ("COM0", "LPT10", " nul", "CONOUT", "nul-x.txt"):
            self.add(name, b"data")
        result = self.run_mkdist()
        self.assertEqual(0, result.returncode, result.stderr)

    def test_output_folder_inside_the_product_folder(self):
        # A second run would take the first one's distribution for members.
        inside = os.path.join(self.product, "dist")
        for _ in range(2):
            result = self.run_mkdist(out=inside)
            self.assertEqual(2, result.returncode, result.stderr)
            self.assertIn("is inside the product folder", result.stderr)
            self.assertFalse(os.path.exists(inside), "the refused run left its output folder")
        # A folder that was there before stays.
        os.mkdir(inside)
        self.assertEqual(2, self.run_mkdist(out=inside).returncode)
        self.assertEqual([], os.listdir(inside))

    def test_paths_outside_ascii(self):
        # The command line is UTF-8; the engine that verifies the archive
        # takes ANSI (Windows-1252) paths. Each folder outside ASCII, and
        # Windows-1252's euro sign and OE.
        work = os.path.join(self.work, "j\u00fcrgen \u20ac")
        product = os.path.join(work, "Produkt-\u00e4")
        texts = os.path.join(work, "Texte-\u0152")
        shutil.copytree(self.product, product)
        shutil.copytree(self.texts, texts)
        self.out = os.path.join(work, "dist-\u00df")
        setup = shutil.copy(self.setup_exe, os.path.join(work, "SETUP-\u00e9.EXE"))
        result = self.run_mkdist("-e", setup=setup, product=product, texts=texts)
        self.assertEqual(0, result.returncode, result.stderr)
        with zipfile.ZipFile(os.path.join(self.out, "setup.td")) as z:
            self.assertEqual(sorted(os.listdir(product)), sorted(z.namelist()))
        # A name the ANSI code page cannot hold, or bytes that are no
        # UTF-8: refused before the output folder is made.
        for name, reason in (("dist-\u65e5\u672c", "lacks"), ("dist-\udcff", "is not UTF-8")):
            self.out = os.path.join(self.work, name)
            self.expect_refused(self.run_mkdist(), reason)

    def test_folder_link_loops(self):
        self.add("a/b/FILE.DAT", b"data")
        for target in ("../../a", self.product, ".."):
            link = os.path.join(self.product, "a", "b", "loop")
            os.symlink(target, link)
            self.expect_refused(self.run_mkdist(), "a link loop")
            os.remove(link)
        self.assertEqual(0, self.run_mkdist().returncode)

    def test_file_larger_than_4_gb(self):
        # A sparse file takes no disk space; the limit on memory shows that
        # it is refused before it is read.
        big = os.path.join(self.product, "BIG.DAT")
        with open(big, "wb") as f:
            f.truncate(5 << 30)
        self.expect_refused(self.run_mkdist(memory=1 << 30), "BIG.DAT is larger than 4 GB")

    def test_empty_member(self):
        self.add("EMPTY.DAT", b"")
        for options in ((), ("-e",)):
            result = self.run_mkdist(*options)
            self.assertEqual(0, result.returncode, result.stderr)
            records, _ = local_records(self.archive())
            empty = [r for r in records if r[5] == "EMPTY.DAT"]
            self.assertEqual(1, len(empty))
            self.assertEqual((0, 0, 12 if options else 0, 0),
                             (empty[0][1], empty[0][2], empty[0][3], empty[0][4]))

    def test_more_members_than_the_end_record_counts(self):
        # Empty files: the end record's 16-bit count would wrap to 1.
        many = os.path.join(self.work, "many")
        os.mkdir(many)
        for n in range(65535):
            open(os.path.join(many, "F%05d.DAT" % n), "wb").close()
        self.assertEqual(0, self.run_mkdist("-0", product=many).returncode)
        self.assertEqual(65535, struct.unpack("<H", self.archive()[-12:-10])[0])
        shutil.rmtree(self.out)
        open(os.path.join(many, "LAST.DAT"), "wb").close()
        self.expect_refused(self.run_mkdist("-0", product=many), "65536 files",
                            "at most 65535")

    def test_usage_errors(self):
        self.assertEqual(1, subprocess.run([MKDIST], capture_output=True).returncode)
        self.assertEqual(1, self.run_mkdist("-q").returncode)
        self.assertEqual(1, self.run_mkdist("-x", "4100").returncode)
        self.assertEqual(1, self.run_mkdist("-x", "abc").returncode)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])

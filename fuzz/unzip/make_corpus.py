#!/usr/bin/env python3
"""Writes the seed archives of unzip_fuzz into corpus/: small archives of
the shapes the engine meets (stored, deflated, data descriptor, folder
entries, a stub in front, encrypted by 7z when it is installed)."""
import io
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
corpus = os.path.join(here, "corpus")
os.makedirs(corpus, exist_ok=True)

def write(name, data):
    with open(os.path.join(corpus, name), "wb") as out:
        out.write(data)

def archive(members, stream=False):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for name, data, method in members:
            info = zipfile.ZipInfo(name, (2020, 2, 29, 12, 30, 10))
            info.compress_type = method
            if stream:
                with z.open(info, "w") as f:
                    f.write(data)
            else:
                z.writestr(info, data)
    return buffer.getvalue()

text = b"Kestal setup archive member " * 20
write("stored.zip", archive([("a.txt", b"hello\n", zipfile.ZIP_STORED)]))
write("deflated.zip", archive([("d/b.txt", text, zipfile.ZIP_DEFLATED),
                               ("d/", b"", zipfile.ZIP_STORED)]))
write("descriptor.zip", archive([("s.txt", text, zipfile.ZIP_DEFLATED)], stream=True))
write("stub.zip", b"MZ" + bytes(60) + archive([("x", b"x", zipfile.ZIP_STORED)]))
write("empty.zip", archive([]))
seven = shutil.which("7z")
if seven:
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "e.txt"), "wb") as f:
            f.write(text)
        target = os.path.join(folder, "e.zip")
        subprocess.run([seven, "a", "-tzip", "-mem=ZipCrypto", "-p" + "fuzz", "-bso0", "-bd",
                        target, "e.txt"], cwd=folder, check=True)
        shutil.copy(target, os.path.join(corpus, "zipcrypto.zip"))

#!/usr/bin/env python3
"""kxtract against bsdtar, 7z and Python's zipfile on the same archives.

Builds archives from real files of this machine: about 120 MB deflated
(Python's zipfile, level 6), the same files stored, an encrypted one (7z,
ZipCrypto, deflated, a 10 MB part of them: Python's zipfile decrypts in
Python and needs seconds per MB), 2,523 small files deflated (Python's
zipfile, level 6: many members, each a few reads of the archive), a 30 MB
part of the files as mkdist writes its setup.td (libdeflate, level 12),
plus a small one for the memory comparison. Every tool extracts every
archive into a fresh empty folder, in turns, for several rounds in one go;
the script prints each tool's median wall time and CPU time (user +
system), their ratios to bsdtar and its peak resident memory. Goals:
kxtract at most 0.75 of bsdtar's CPU time on every archive, and a peak
memory that does not grow with the archive. Pin it to one core for
steadier figures: taskset -c N python3 bench/unzip/bench_unzip.py

Usage: bench/unzip/bench_unzip.py [--rounds N] [--megabytes N] [--work DIR]
                                  [--kxtract PATH]
kxtract and mkdist are built without sanitizers in build/bench unless
--kxtract and --mkdist name them. Needs bsdtar (libarchive-tools), 7z
(p7zip-full) and python3.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PASSWORD = "BenchPass"
PY_EXTRACT = ("import sys, zipfile\n"
              "pwd = sys.argv[3].encode() if len(sys.argv) > 3 else None\n"
              "zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2], pwd=pwd)\n")


def build_tools():
    build = os.path.join(ROOT, "build", "bench")
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                    "-DKESTAL_SANITIZE=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "kxtract", "mkdist",
                    "-j", str(os.cpu_count())], check=True, stdout=subprocess.DEVNULL)
    return (os.path.join(build, "tools", "kxtract", "kxtract"),
            os.path.join(build, "tools", "mkdist", "mkdist"))


def real_files(megabytes, smallest=512, largest=16 << 20, count=None):
    """Regular files from /usr with distinct ASCII base names and sizes in
    the given range, in a fixed order, until their sizes reach the given
    total (or, with count, until there are that many)."""
    chosen, names, total = [], set(), 0
    for top in ("/usr/lib", "/usr/share", "/usr/bin", "/usr/include"):
        for folder, subfolders, files in os.walk(top):
            subfolders.sort()
            for name in sorted(files):
                path = os.path.join(folder, name)
                if name in names or not name.isascii() or os.path.islink(path):
                    continue
                try:
                    size = os.path.getsize(path)
                    with open(path, "rb"):
                        pass
                except OSError:
                    continue
                if size < smallest or size > largest:
                    continue
                chosen.append(path)
                names.add(name)
                total += size
                if (len(chosen) >= count) if count else total >= megabytes << 20:
                    return chosen, total
    return chosen, total


def write_zip(target, files, method):
    with zipfile.ZipFile(target, "w", compression=method, compresslevel=6) as archive:
        for path in files:
            archive.write(path, os.path.basename(path))


def write_encrypted(target, files, work):
    # 7z stores the names given; a folder of links gives flat names.
    links = os.path.join(work, "links")
    shutil.rmtree(links, ignore_errors=True)
    os.makedirs(links)
    for path in files:
        os.symlink(path, os.path.join(links, os.path.basename(path)))
    subprocess.run(["7z", "a", "-tzip", "-mem=ZipCrypto", "-mx=5", "-p" + PASSWORD, "-bd",
                    "-bso0", "-l", target, "."], cwd=links, check=True)
    shutil.rmtree(links)


def write_mkdist(target, files, mkdist, work):
    """setup.td as mkdist writes it (libdeflate, level 12), from a product
    folder of copies of the files; the distribution's other files are the
    sample's."""
    product = os.path.join(work, "product")
    dist = os.path.join(work, "dist")
    for folder in (product, dist):
        shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(product)
    for path in files:
        shutil.copyfile(path, os.path.join(product, os.path.basename(path)))
    setup_exe = os.path.join(work, "SETUP.EXE")
    with open(setup_exe, "wb") as stand_in:
        stand_in.write(b"MZ" + bytes(4094))  # mkdist copies it; nothing here runs it
    subprocess.run([mkdist, setup_exe, product, os.path.join(ROOT, "samples", "text"), dist],
                   check=True, stdout=subprocess.DEVNULL)
    shutil.move(os.path.join(dist, "setup.td"), target)
    shutil.rmtree(product)
    shutil.rmtree(dist)


def commands(kxtract, archive, out, encrypted):
    pw = ["-p", PASSWORD] if encrypted else []
    return {
        "kxtract": [kxtract, "-q"] + pw + [archive, out],
        "bsdtar": ["bsdtar", "-xf", archive, "-C", out]
                  + (["--passphrase", PASSWORD] if encrypted else []),
        "7z": ["7z", "x", "-y", "-bd", "-bso0", "-bsp0", "-o" + out]
              + (["-p" + PASSWORD] if encrypted else []) + [archive],
        "python": [sys.executable, "-c", PY_EXTRACT, archive, out]
                  + ([PASSWORD] if encrypted else []),
    }


def fresh(out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)


def run_timed(command, out):
    """Wall time and CPU time (user + system) in seconds of one run into an
    empty folder. On a busy machine the CPU time is the steadier figure."""
    fresh(out)
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0:
        raise SystemExit("failed (status %d): %s" % (status, " ".join(command)))
    return elapsed, usage.ru_utime + usage.ru_stime


def run_peak(command, out):
    """Peak resident memory in MB of one run. The kernel's own figure for a
    child includes what it inherited from this Python process before exec,
    so the program's high-water mark is sampled from /proc while it runs;
    it only grows, and the last sample is taken just before the exit."""
    fresh(out)
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    peak = 0
    while True:
        try:
            with open("/proc/%d/status" % process.pid) as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        peak = max(peak, int(line.split()[1]))
        except OSError:
            pass
        pid, status = os.waitpid(process.pid, os.WNOHANG)
        if pid:
            break
        time.sleep(0.001)
    if status != 0:
        raise SystemExit("failed (status %d): %s" % (status, " ".join(command)))
    return peak / 1024.0


def check_output(out, files):
    for path in files:
        with open(path, "rb") as a, open(os.path.join(out, os.path.basename(path)), "rb") as b:
            if a.read() != b.read():
                raise SystemExit("kxtract output differs for " + path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--megabytes", type=int, default=120)
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench-unzip"))
    parser.add_argument("--kxtract")
    parser.add_argument("--mkdist")
    args = parser.parse_args()
    for tool in ("bsdtar", "7z"):
        if not shutil.which(tool):
            raise SystemExit(tool + " is missing (apt-get install libarchive-tools p7zip-full)")
    kxtract, mkdist = args.kxtract, args.mkdist
    if not kxtract or not mkdist:
        built = build_tools()
        kxtract, mkdist = kxtract or built[0], mkdist or built[1]
    os.makedirs(args.work, exist_ok=True)

    files, total = real_files(args.megabytes)
    small, small_total = real_files(1)
    many, many_total = real_files(0, smallest=64, largest=8192, count=2523)
    setup_files = []
    size = 0
    for path in files:
        if size >= 30 << 20:
            break
        setup_files.append(path)
        size += os.path.getsize(path)
    encrypted_files = []
    size = 0
    for path in files:
        if size >= 10 << 20:
            break
        encrypted_files.append(path)
        size += os.path.getsize(path)
    archives = [  # name, path, files, encrypted
        ("deflated", os.path.join(args.work, "deflated.zip"), files, False),
        ("stored", os.path.join(args.work, "stored.zip"), files, False),
        ("encrypted", os.path.join(args.work, "encrypted.zip"), encrypted_files, True),
        ("many", os.path.join(args.work, "many.zip"), many, False),
        ("mkdist", os.path.join(args.work, "setup.td"), setup_files, False),
        ("small", os.path.join(args.work, "small.zip"), small, False),
    ]
    print("files: %d real files, %.1f MB (many: %d files, %.1f MB; small archive: %d files, %.1f MB)"
          % (len(files), total / 1e6, len(many), many_total / 1e6, len(small), small_total / 1e6))
    for name, path, members, encrypted in archives:
        if os.path.exists(path):
            os.remove(path)
        if encrypted:
            write_encrypted(path, members, args.work)
        elif name == "mkdist":
            write_mkdist(path, members, mkdist, args.work)
        else:
            write_zip(path, members, zipfile.ZIP_STORED if name == "stored" else zipfile.ZIP_DEFLATED)
        print("archive %-9s %8.1f MB, %d members" % (name, os.path.getsize(path) / 1e6, len(members)))

    out = os.path.join(args.work, "out")
    times, cpu, peaks = {}, {}, {}
    for name, path, members, encrypted in archives:
        tools = commands(kxtract, path, out, encrypted)
        run_timed(tools["kxtract"], out)  # warms the page cache
        check_output(out, members)
        for tool, command in tools.items():
            peaks[(name, tool)] = run_peak(command, out)
        for round_ in range(args.rounds):
            for tool, command in tools.items():
                wall, used = run_timed(command, out)
                times.setdefault((name, tool), []).append(wall)
                cpu.setdefault((name, tool), []).append(used)
    shutil.rmtree(out, ignore_errors=True)

    print()
    print("%-10s %-8s %10s %9s %10s %9s %12s"
          % ("archive", "tool", "wall s", "/bsdtar", "CPU s", "/bsdtar", "peak RSS MB"))
    worst_wall = worst_cpu = worst_all = 0.0
    for name, _, _, _ in archives:
        base_wall = statistics.median(times[(name, "bsdtar")])
        base_cpu = statistics.median(cpu[(name, "bsdtar")])
        for tool in ("kxtract", "bsdtar", "7z", "python"):
            wall = statistics.median(times[(name, tool)])
            used = statistics.median(cpu[(name, tool)])
            print("%-10s %-8s %10.3f %9.2f %10.3f %9.2f %12.1f"
                  % (name, tool, wall, wall / base_wall, used, used / base_cpu, peaks[(name, tool)]))
            if tool == "kxtract":
                worst_all = max(worst_all, used / base_cpu)
            if tool == "kxtract" and name in ("deflated", "stored", "encrypted"):
                worst_wall = max(worst_wall, wall / base_wall)
                worst_cpu = max(worst_cpu, used / base_cpu)
    print()
    print("medians of %d rounds; kxtract / bsdtar, worst of the large archives: wall %.2f, "
          "CPU %.2f (goal <= 1.00)" % (args.rounds, worst_wall, worst_cpu))
    print("kxtract / bsdtar CPU on the deflated archive: %.2f (goal <= 0.85)"
          % (statistics.median(cpu[("deflated", "kxtract")]) /
             statistics.median(cpu[("deflated", "bsdtar")])))
    print("kxtract / bsdtar CPU, worst of every archive: %.2f (goal <= 0.75)"
          % worst_all)
    print("kxtract peak RSS: small %.1f MB, large %.1f MB"
          % (peaks[("small", "kxtract")], max(peaks[(n, "kxtract")] for n in ("deflated", "stored"))))


if __name__ == "__main__":
    main()

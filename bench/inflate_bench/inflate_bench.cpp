// Throughput of the DEFLATE decoder against zlib and libdeflate.
//
// Four data sets (C headers, program files, random bytes, repetitive
// text), each compressed by zlib as raw deflate at levels 1, 6 and 9, are
// decoded by each decoder in the same process. Each stream is the one
// member of a ZIP file in a temporary folder. Inflate runs inside a whole
// ExtractArchive in test mode, through the engine's real ReadByte,
// FillInput and FlushOutput: the member read from the file in chunks of
// 28,672 bytes, output in blocks of 28,672 bytes with its CRC-32 checked.
// zlib is driven as the engine would drive it: the same file read in the
// same chunks at the member's data, inflate into a 28,672-byte buffer and
// zlib's crc32 over each block, the CRC compared at the end. libdeflate can
// only decode whole buffers and gets one call on the stream in memory,
// plus its own crc32. Every output is checked against the original (the
// engine's by one extraction into a file) before anything is reported.
//
// Usage: inflate_bench [seconds per decoder and stream, default 0.5]
#include "win32.h"
#include "engine_io.h"
#include "unzip.h"

#include <libdeflate.h>
#include <zlib.h>

#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

namespace {

// Files that every Debian machine of this kind has, in a fixed order.
const char* const TextFiles[] = {
    "/usr/include/elf.h",     "/usr/include/unistd.h",   "/usr/include/stdlib.h",
    "/usr/include/stdio.h",   "/usr/include/string.h",   "/usr/include/fcntl.h",
    "/usr/include/signal.h",  "/usr/include/time.h",     "/usr/include/math.h",
    "/usr/include/locale.h",  "/usr/include/wchar.h",    "/usr/include/ctype.h",
    "/usr/include/errno.h",   "/usr/include/limits.h",   "/usr/include/stdint.h",
    "/usr/include/inttypes.h", "/usr/include/pthread.h", "/usr/include/regex.h",
    "/usr/include/netdb.h",   "/usr/include/glob.h",     "/usr/include/dirent.h",
    "/usr/include/setjmp.h",  "/usr/include/malloc.h",   "/usr/include/argp.h",
    "/usr/include/link.h",    "/usr/include/tgmath.h",   "/usr/include/search.h",
    "/usr/include/termios.h", "/usr/include/wordexp.h",  "/usr/include/spawn.h",
    "/usr/include/sched.h",   "/usr/include/threads.h",  "/usr/include/complex.h",
    "/usr/include/fenv.h",    "/usr/include/ifaddrs.h",  "/usr/include/resolv.h",
};
const char* const BinaryFiles[] = {
    "/usr/bin/bash", "/usr/bin/tar",  "/usr/bin/find", "/usr/bin/grep", "/usr/bin/ls",
    "/usr/bin/cp",   "/usr/bin/sed",  "/usr/bin/sort", "/usr/bin/diff", "/usr/bin/gzip",
};

Bytes ReadFiles(const char* const* names, size_t count)
{
    Bytes all;
    for (size_t i = 0; i < count; i++) {
        FILE* f = fopen(names[i], "rb");
        if (!f) {
            fprintf(stderr, "inflate_bench: %s missing, left out\n", names[i]);
            continue;
        }
        unsigned char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            all.insert(all.end(), buf, buf + n);
        fclose(f);
    }
    return all;
}

Bytes RandomBytes(size_t size)
{
    Bytes out(size);
    unsigned long long s = 0x9e3779b97f4a7c15ull;
    for (auto& c : out) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        c = (unsigned char)(s >> 56);
    }
    return out;
}

// Log-like lines that differ in a counter and a few words.
Bytes RepetitiveText(size_t size)
{
    static const char* states[] = {"ok", "ok", "ok", "retry", "ok", "late"};
    Bytes out;
    char line[128];
    for (unsigned i = 0; out.size() < size; i++) {
        int n = snprintf(line, sizeof line, "member %06u extracted: state %s, %u bytes\n", i / 7,
                         states[i % 6], 4096u + (i % 3) * 512u);
        out.insert(out.end(), line, line + n);
    }
    out.resize(size);
    return out;
}

Bytes Compress(const Bytes& data, int level)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        abort();
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<unsigned char*>(data.data());
    z.avail_in = (uInt)data.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// CPU time of this thread: time the machine gives to other work while a
// decoder runs does not count against it.
double Now()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// The member being measured: its ZIP file, where its data starts, its CRC.
std::string Folder;
std::string ArchivePath;
long DataOffset;
uint32_t MemberCrc;
int EngineBoxes;
bool NeedsCheck;  // a new archive: the next engine decode writes and compares

void Put16(Bytes& out, unsigned v)
{
    out.push_back((unsigned char)v);
    out.push_back((unsigned char)(v >> 8));
}

void Put32(Bytes& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Writes the stream as the one deflated member "m" of a ZIP file.
void WriteArchive(const Bytes& stream, const Bytes& original)
{
    MemberCrc = (uint32_t)crc32(0, original.data(), (uInt)original.size());
    NeedsCheck = true;
    Bytes zip;
    const unsigned local[] = { 20, 0, 8, 0, 0x21 };  // version, flags, method, time, date
    Put32(zip, 0x04034B50u);
    for (unsigned v : local)
        Put16(zip, v);
    Put32(zip, MemberCrc);
    Put32(zip, (uint32_t)stream.size());
    Put32(zip, (uint32_t)original.size());
    Put16(zip, 1);
    Put16(zip, 0);
    zip.push_back('m');
    DataOffset = (long)zip.size();
    zip.insert(zip.end(), stream.begin(), stream.end());
    uint32_t central = (uint32_t)zip.size();
    Put32(zip, 0x02014B50u);
    Put16(zip, 20);
    for (unsigned v : local)
        Put16(zip, v);
    Put32(zip, MemberCrc);
    Put32(zip, (uint32_t)stream.size());
    Put32(zip, (uint32_t)original.size());
    Put16(zip, 1);
    for (int i = 0; i < 4; i++)
        Put16(zip, 0);
    Put32(zip, 0);
    Put32(zip, 0);
    zip.push_back('m');
    uint32_t centralSize = (uint32_t)zip.size() - central;
    Put32(zip, 0x06054B50u);
    Put32(zip, 0);
    Put16(zip, 1);
    Put16(zip, 1);
    Put32(zip, centralSize);
    Put32(zip, central);
    Put16(zip, 0);
    FILE* f = fopen(ArchivePath.c_str(), "wb");
    if (!f || fwrite(zip.data(), 1, zip.size(), f) != zip.size())
        abort();
    fclose(f);
}

int CountBox(HWND, LPCSTR, LPCSTR, UINT)
{
    EngineBoxes++;
    return IDOK;
}

// A whole engine run on the archive; 0 when it completed without a box.
int RunEngine(const char* folder)
{
    ExtractRequest request;
    memset(&request, 0, sizeof request);
    request.CrcCheck = 1;
    request.ArchivePath = ArchivePath.c_str();
    request.OutputFolder = folder;
    EngineBoxes = 0;
    return ExtractArchive(&request) == 1 && request.Result == 0 && EngineBoxes == 0 ? 0 : -1;
}

// One decode by each decoder into `out`; each returns the output length, or
// (size_t)-1 on failure. The engine's test mode keeps no output: its CRC
// check stands for the comparison, which the first call on each archive
// makes on an extracted file.
size_t DecodeOurs(const Bytes& stream, Bytes& out)
{
    if (NeedsCheck) {
        NeedsCheck = false;
        std::string file = Folder + "/m";
        if (RunEngine(Folder.c_str()) != 0)
            return (size_t)-1;
        FILE* f = fopen(file.c_str(), "rb");
        if (!f)
            return (size_t)-1;
        size_t n = fread(out.data(), 1, out.size(), f);
        fclose(f);
        remove(file.c_str());
        return n;
    }
    (void)stream;
    return RunEngine(NULL) == 0 ? out.size() - 1 : (size_t)-1;
}

size_t DecodeZlib(const Bytes& stream, Bytes& out)
{
    static unsigned char input[IO_BUFFER_ALLOC];
    static unsigned char output[IO_BUFFER_ALLOC];
    int fd = open(ArchivePath.c_str(), O_RDONLY);
    if (fd < 0 || lseek(fd, DataOffset, SEEK_SET) != DataOffset)
        return (size_t)-1;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return (size_t)-1;
    size_t at = 0, made = 0;
    uLong crc = crc32(0, NULL, 0);
    int r = Z_OK;
    while (r != Z_STREAM_END) {
        if (z.avail_in == 0) {
            size_t n = stream.size() - at < IO_BLOCK_SIZE ? stream.size() - at : IO_BLOCK_SIZE;
            if (n == 0 || read(fd, input, n) != (ssize_t)n)
                break;
            at += n;
            z.next_in = input;
            z.avail_in = (uInt)n;
        }
        z.next_out = output;
        z.avail_out = IO_BLOCK_SIZE;
        r = inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END)
            break;
        size_t n = IO_BLOCK_SIZE - z.avail_out;
        if (made + n > out.size())
            break;
        crc = crc32(crc, output, (uInt)n);
        memcpy(out.data() + made, output, n);
        made += n;
    }
    inflateEnd(&z);
    close(fd);
    return r == Z_STREAM_END && crc == MemberCrc ? made : (size_t)-1;
}

libdeflate_decompressor* Libdeflate;

size_t DecodeLibdeflate(const Bytes& stream, Bytes& out)
{
    size_t n = 0;
    if (libdeflate_deflate_decompress(Libdeflate, stream.data(), stream.size(), out.data(),
                                      out.size(), &n) != LIBDEFLATE_SUCCESS)
        return (size_t)-1;
    return libdeflate_crc32(0, out.data(), n) == MemberCrc ? n : (size_t)-1;
}

typedef size_t (*Decoder)(const Bytes&, Bytes&);

const struct {
    const char* name;
    Decoder decode;
} Decoders[3] = {{"Inflate", DecodeOurs}, {"zlib", DecodeZlib}, {"libdeflate", DecodeLibdeflate}};

// Checks every decoder's output for one stream, then measures each one's
// best throughput in MB/s. The decoders take turns in short rounds, so that
// a change in the machine's load falls on all of them alike.
void MeasureRow(const char* row, const Bytes& stream, const Bytes& original, double seconds,
                double* rates)
{
    Bytes out(original.size() + 1);
    for (int d = 0; d < 3; d++) {
        size_t n = Decoders[d].decode(stream, out);
        if (n != original.size() || memcmp(out.data(), original.data(), n) != 0) {
            fprintf(stderr, "inflate_bench: %s gave wrong output for %s\n", Decoders[d].name, row);
            exit(1);
        }
        rates[d] = 0;
    }
    const int rounds = 15;
    for (int round = 0; round < rounds; round++) {
        for (int d = 0; d < 3; d++) {
            unsigned runs = 0;
            double start = Now(), elapsed;
            do {
                Decoders[d].decode(stream, out);
                runs++;
                elapsed = Now() - start;
            } while (elapsed < seconds / rounds);
            double rate = (double)original.size() * runs / elapsed / 1e6;
            if (rate > rates[d])
                rates[d] = rate;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = argc > 1 ? atof(argv[1]) : 0.5;
    if (seconds <= 0)
        seconds = 0.5;
#if defined(__SANITIZE_ADDRESS__)
    printf("note: built with sanitizers; configure with -DKESTAL_SANITIZE=OFF for real figures\n");
#endif
    Libdeflate = libdeflate_alloc_decompressor();
    char pattern[] = "/tmp/inflatebenchXXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    Folder = pattern;
    ArchivePath = Folder + "/bench.zip";
    NativeSetMessageBoxHook(CountBox);

    struct Set {
        const char* name;
        Bytes data;
    } sets[] = {
        {"text", ReadFiles(TextFiles, sizeof TextFiles / sizeof *TextFiles)},
        {"binary", ReadFiles(BinaryFiles, sizeof BinaryFiles / sizeof *BinaryFiles)},
        {"random", RandomBytes(1 << 20)},
        {"repetitive", RepetitiveText(4 << 20)},
    };

    printf("%-14s %9s %9s %9s %9s %9s %9s %9s\n", "stream", "size", "deflated", "ours", "zlib",
           "libdefl", "/zlib", "/libdefl");
    printf("%-14s %9s %9s %9s %9s %9s %9s %9s\n", "", "bytes", "bytes", "MB/s", "MB/s", "MB/s",
           "ratio", "ratio");
    double minimum = 1e9;
    // The geometric mean leaves out the all-stored random rows, which
    // measure the CRC and the copies rather than the decoding.
    double logSum = 0;
    int deflatedRows = 0;
    for (const Set& set : sets) {
        for (int level : {1, 6, 9}) {
            std::string row = std::string(set.name) + "-" + std::to_string(level);
            Bytes stream = Compress(set.data, level);
            WriteArchive(stream, set.data);
            double rates[3];
            MeasureRow(row.c_str(), stream, set.data, seconds, rates);
            double ours = rates[0], zlib = rates[1], ld = rates[2];
            printf("%-14s %9zu %9zu %9.0f %9.0f %9.0f %9.2f %9.2f\n", row.c_str(), set.data.size(),
                   stream.size(), ours, zlib, ld, ours / zlib, ours / ld);
            fflush(stdout);
            if (ours / zlib < minimum)
                minimum = ours / zlib;
            if (strcmp(set.name, "random") != 0) {
                logSum += log(ours / zlib);
                deflatedRows++;
            }
        }
    }
    libdeflate_free_decompressor(Libdeflate);
    remove(ArchivePath.c_str());
    rmdir(Folder.c_str());
    printf("geomean ratio vs zlib (deflated rows): %.2f\n", exp(logSum / deflatedRows));
    printf("min ratio vs zlib: %.2f\n", minimum);
    return 0;
}

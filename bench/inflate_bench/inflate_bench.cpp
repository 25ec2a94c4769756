// Throughput of the DEFLATE decoder against zlib, libdeflate and (where
// installed) ISA-L.
//
// Four data sets (C headers, program files, random bytes, repetitive
// text), each compressed by zlib as raw deflate at levels 1, 6 and 9, the
// text and the program files also by libdeflate at level 12 (as mkdist
// writes setup.td), and streams of one kind each: all literals (zlib's
// Huffman-only strategy), short matches (random ACGT text), distance-one
// runs (zlib's RLE strategy), fixed-code blocks, and many small dynamic
// blocks (a block flush every 1,024 bytes, for the cost of building a
// block's tables), are decoded by each decoder in the same process. Each stream is the one
// member of a ZIP file in a temporary folder. Inflate runs inside a whole
// ExtractArchive in test mode, through the engine's real ReadByte,
// FillInput and FlushOutput: the member read from the file in chunks of
// 28,672 bytes, output in blocks of 28,672 bytes with its CRC-32 checked.
// zlib is driven as the engine would drive it: the same file read in the
// same chunks at the member's data, inflate into a 28,672-byte buffer and
// zlib's crc32 over each block, the CRC compared at the end. libdeflate can
// only decode whole buffers and gets one call on the stream in memory,
// plus its own crc32. ISA-L's streaming isal_inflate is driven as zlib is,
// with its own crc32_gzip_refl over each block. Every output is checked against the original (the
// engine's by one extraction into a file) before anything is reported.
//
// Usage: inflate_bench [seconds per decoder and stream, default 0.5] [row ...]
// With row names, only those rows are measured (their means alone).
#include "win32.h"
#include "engine_io.h"
#include "unzip.h"
#include "inflate.h"

#include <libdeflate.h>
#include <zlib.h>
#if KESTAL_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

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

// Random A, C, G and T: matches of three to a few bytes, close together.
Bytes AcgtText(size_t size)
{
    Bytes out(size);
    unsigned long long s = 0x2545f4914f6cdd1dull;
    for (auto& c : out) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        c = (unsigned char)"ACGT"[s >> 62];
    }
    return out;
}

// zlib's raw deflate with a strategy; with `every` nonzero, a block flush
// (Z_BLOCK) after each `every` bytes of input.
Bytes Compress(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY, size_t every = 0)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK)
        abort();
    Bytes out(deflateBound(&z, data.size()) + (every ? data.size() / every * 16 + 64 : 0));
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    size_t at = 0;
    for (;;) {
        size_t n = every && data.size() - at > every ? every : data.size() - at;
        z.next_in = const_cast<unsigned char*>(data.data() + at);
        z.avail_in = (uInt)n;
        at += n;
        int flush = at == data.size() ? Z_FINISH : Z_BLOCK;
        int r = deflate(&z, flush);
        if (flush == Z_FINISH) {
            if (r != Z_STREAM_END)
                abort();
            break;
        }
        if (r != Z_OK || z.avail_in != 0)
            abort();
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes CompressLibdeflate(const Bytes& data, int level)
{
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    if (!c)
        abort();
    Bytes out(libdeflate_deflate_compress_bound(c, data.size()));
    size_t n = libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    if (n == 0)
        abort();
    out.resize(n);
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

#if KESTAL_HAVE_ISAL
size_t DecodeIsal(const Bytes& stream, Bytes& out)
{
    static unsigned char input[IO_BUFFER_ALLOC];
    static unsigned char output[IO_BUFFER_ALLOC];
    static inflate_state state;
    int fd = open(ArchivePath.c_str(), O_RDONLY);
    if (fd < 0 || lseek(fd, DataOffset, SEEK_SET) != DataOffset)
        return (size_t)-1;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_DEFLATE;
    size_t at = 0, made = 0;
    uint32_t crc = 0;
    bool failed = false;
    while (state.block_state != ISAL_BLOCK_FINISH) {
        // With the input all taken, isal_inflate may still hold output.
        bool more = at < stream.size();
        if (state.avail_in == 0 && more) {
            size_t n = stream.size() - at < IO_BLOCK_SIZE ? stream.size() - at : IO_BLOCK_SIZE;
            if (read(fd, input, n) != (ssize_t)n) {
                failed = true;
                break;
            }
            at += n;
            state.next_in = input;
            state.avail_in = (uint32_t)n;
        }
        state.next_out = output;
        state.avail_out = IO_BLOCK_SIZE;
        if (isal_inflate(&state) != ISAL_DECOMP_OK) {
            failed = true;
            break;
        }
        size_t n = IO_BLOCK_SIZE - state.avail_out;
        if (made + n > out.size() || (n == 0 && !more && state.block_state != ISAL_BLOCK_FINISH)) {
            failed = true;
            break;
        }
        crc = crc32_gzip_refl(crc, output, n);
        memcpy(out.data() + made, output, n);
        made += n;
    }
    close(fd);
    return !failed && crc == MemberCrc ? made : (size_t)-1;
}
#endif

typedef size_t (*Decoder)(const Bytes&, Bytes&);

const struct {
    const char* name;
    Decoder decode;
} Decoders[] = {
    {"Inflate", DecodeOurs}, {"zlib", DecodeZlib}, {"libdeflate", DecodeLibdeflate},
#if KESTAL_HAVE_ISAL
    {"ISA-L", DecodeIsal},
#endif
};
const int DecoderCount = (int)(sizeof Decoders / sizeof *Decoders);

// Checks every decoder's output for one stream, then measures each one's
// best throughput in MB/s. The decoders take turns in short rounds, so that
// a change in the machine's load falls on all of them alike.
void MeasureRow(const char* row, const Bytes& stream, const Bytes& original, double seconds,
                double* rates)
{
    Bytes out(original.size() + 1);
    for (int d = 0; d < DecoderCount; d++) {
        size_t n = Decoders[d].decode(stream, out);
        if (n != original.size() || memcmp(out.data(), original.data(), n) != 0) {
            fprintf(stderr, "inflate_bench: %s gave wrong output for %s\n", Decoders[d].name, row);
            exit(1);
        }
        rates[d] = 0;
    }
    const int rounds = 15;
    for (int round = 0; round < rounds; round++) {
        for (int d = 0; d < DecoderCount; d++) {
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

// Whether the command line leaves a row in: every row when it names none.
bool RowChosen(const std::string& name, int argc, char** argv)
{
    if (argc <= 2)
        return true;
    for (int i = 2; i < argc; i++)
        if (name == argv[i])
            return true;
    return false;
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
    // KESTAL_FAST_LOOP=plain or bmi2 measures one variant of the fast loop
    // instead of the one the processor gets.
    const char* variant = getenv("KESTAL_FAST_LOOP");
    if (variant && strcmp(variant, "plain") == 0)
        InflateFastLoop = FAST_LOOP_PLAIN;
    else if (variant && strcmp(variant, "bmi2") == 0)
        InflateFastLoop = FAST_LOOP_BMI2;
    Libdeflate = libdeflate_alloc_decompressor();
    char pattern[] = "/tmp/inflatebenchXXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    Folder = pattern;
    ArchivePath = Folder + "/bench.zip";
    NativeSetMessageBoxHook(CountBox);

    Bytes text = ReadFiles(TextFiles, sizeof TextFiles / sizeof *TextFiles);
    Bytes binary = ReadFiles(BinaryFiles, sizeof BinaryFiles / sizeof *BinaryFiles);
    Bytes random = RandomBytes(1 << 20);
    Bytes repetitive = RepetitiveText(4 << 20);
    Bytes acgt = AcgtText(1 << 20);
    const size_t flushEvery = 1024;
    struct Row {
        std::string name;
        const Bytes* data;
        Bytes stream;
        bool stored;  // all stored blocks: left out of the geometric means
    };
    std::vector<Row> rows;
    const struct {
        const char* name;
        const Bytes* data;
    } sets[] = {{"text", &text}, {"binary", &binary}, {"random", &random}, {"repetitive", &repetitive}};
    for (const auto& set : sets) {
        for (int level : {1, 6, 9})
            rows.push_back(Row{std::string(set.name) + "-" + std::to_string(level), set.data,
                               Compress(*set.data, level), set.data == &random});
        if (set.data == &text || set.data == &binary)
            rows.push_back(Row{std::string(set.name) + "-ld12", set.data,
                               CompressLibdeflate(*set.data, 12), false});
    }
    rows.push_back(Row{"text-huffman", &text, Compress(text, 6, Z_HUFFMAN_ONLY), false});
    rows.push_back(Row{"acgt-6", &acgt, Compress(acgt, 6), false});
    rows.push_back(Row{"binary-rle", &binary, Compress(binary, 6, Z_RLE), false});
    rows.push_back(Row{"text-fixed", &text, Compress(text, 6, Z_FIXED), false});
    rows.push_back(Row{"text-blocks", &text, Compress(text, 6, Z_DEFAULT_STRATEGY, flushEvery), false});

    printf("%-14s %9s %9s %9s %9s %9s", "stream", "size", "deflated", "ours", "zlib", "libdefl");
    if (DecoderCount > 3)
        printf(" %9s", "ISA-L");
    printf(" %9s %9s", "/zlib", "/libdefl");
    if (DecoderCount > 3)
        printf(" %9s", "/ISA-L");
    printf("\n%-14s %9s %9s %9s %9s %9s", "", "bytes", "bytes", "MB/s", "MB/s", "MB/s");
    if (DecoderCount > 3)
        printf(" %9s", "MB/s");
    printf(" %9s %9s", "ratio", "ratio");
    if (DecoderCount > 3)
        printf(" %9s", "ratio");
    printf("\n");
    double minimum = 1e9, minimumIsal = 1e9;
    // The geometric means leave out the all-stored random rows, which
    // measure the CRC and the copies rather than the decoding.
    double logSum = 0, logSumIsal = 0;
    int deflatedRows = 0;
    double text6Rates[4] = {0}, blockRates[4] = {0};
    for (Row& row : rows) {
        if (!RowChosen(row.name, argc, argv))
            continue;
        WriteArchive(row.stream, *row.data);
        double rates[4] = {0};
        MeasureRow(row.name.c_str(), row.stream, *row.data, seconds, rates);
        double ours = rates[0], zlib = rates[1], ld = rates[2], isal = rates[3];
        printf("%-14s %9zu %9zu %9.0f %9.0f %9.0f", row.name.c_str(), row.data->size(),
               row.stream.size(), ours, zlib, ld);
        if (DecoderCount > 3)
            printf(" %9.0f", isal);
        printf(" %9.2f %9.2f", ours / zlib, ours / ld);
        if (DecoderCount > 3)
            printf(" %9.2f", ours / isal);
        printf("\n");
        fflush(stdout);
        if (ours / zlib < minimum)
            minimum = ours / zlib;
        if (!row.stored) {
            logSum += log(ours / zlib);
            deflatedRows++;
            if (DecoderCount > 3) {
                logSumIsal += log(ours / isal);
                if (ours / isal < minimumIsal)
                    minimumIsal = ours / isal;
            }
        }
        if (row.name == "text-6")
            memcpy(text6Rates, rates, sizeof rates);
        if (row.name == "text-blocks")
            memcpy(blockRates, rates, sizeof rates);
    }
    libdeflate_free_decompressor(Libdeflate);
    remove(ArchivePath.c_str());
    rmdir(Folder.c_str());
    // What the flushes add to text-6, per block: mostly the block's header
    // and its tables, since the symbols are the same text's.
    double blocks = (double)(text.size() / flushEvery);
    if (text6Rates[0] > 0 && blockRates[0] > 0) {
        printf("table building per block (text-blocks minus text-6), us:");
        for (int d = 0; d < DecoderCount; d++)
            printf(" %s %.1f", Decoders[d].name,
                   ((double)text.size() / blockRates[d] - (double)text.size() / text6Rates[d]) / blocks);
        printf("\n");
    }
    printf("geomean ratio vs zlib (deflated rows): %.2f\n", exp(logSum / deflatedRows));
    printf("min ratio vs zlib: %.2f\n", minimum);
    if (DecoderCount > 3) {
        printf("geomean ratio vs ISA-L (deflated rows): %.2f\n", exp(logSumIsal / deflatedRows));
        printf("min ratio vs ISA-L: %.2f\n", minimumIsal);
    }
    return 0;
}

// The decoder against its previous version
// (previous_decoder.inc) on the same engine I/O: for every stream, chunk
// layout and allocation failure, both must give the same result, the same
// output, the same pieces to FlushOutput and call FillInput at the same
// moments, with each variant of the fast loop. The streams come from zlib at every level, strategy, window and
// memory size, with flushes; from libdeflate at every level where it is
// installed; from the tests' own writer for the window's edges and the
// longest codes; and as truncations and bit flips of all of these.
//
// KESTAL_DIFF_ROUNDS (default 1) multiplies the random rounds for a long run.
#include "previous_decoder.h"

#include "inflate.h"
#include "engine_io.h"
#include "streamwriter.h"

#include <gtest/gtest.h>
#include <zlib.h>
#if KESTAL_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

// The engine I/O, traced: every FillInput and FlushOutput call is an event
// with the bytes taken so far and the output made so far.
static unsigned char WindowStore[WINDOW_ALLOC];
static unsigned char InputStore[IO_BUFFER_ALLOC];
static unsigned char OutputStore[IO_BUFFER_ALLOC];
unsigned char* Window = WindowStore;
unsigned char* InputBuffer = InputStore;
unsigned char* InputPos = InputStore;
long InputCount;
unsigned char* OutputBuffer = OutputStore;
unsigned char* OutputPos = OutputStore;
long OutputCount;

namespace {

struct Event {
    char kind;          // 'F' FillInput, 'O' FlushOutput
    size_t taken;       // bytes of the member delivered before the call
    size_t produced;    // output passed on before the call
    long pending;       // OutputCount at the call
    long inputCount;    // InputCount at the call
    bool operator==(const Event& o) const
    {
        return kind == o.kind && taken == o.taken && produced == o.produced &&
               pending == o.pending && inputCount == o.inputCount;
    }
};

struct Trace {
    int result;
    Bytes output;
    std::vector<Event> events;
    size_t takenAtEnd;
    long tablesLive;
};

const Bytes* Source;
size_t SourceNext;
std::vector<size_t> Chunks;  // chunk sizes in turn, the last one repeated
size_t ChunkIndex;
Trace* Current;

size_t Delivered()
{
    return SourceNext - (InputCount > 0 ? (size_t)InputCount : 0);
}

}  // namespace

unsigned FillInput(void)
{
    Current->events.push_back(Event{'F', Delivered(), Current->output.size(), OutputCount, InputCount});
    if (SourceNext >= Source->size()) {
        InputCount = 0;
        return 0;
    }
    size_t chunk = Chunks[ChunkIndex < Chunks.size() ? ChunkIndex : Chunks.size() - 1];
    ChunkIndex++;
    size_t n = Source->size() - SourceNext < chunk ? Source->size() - SourceNext : chunk;
    // Bytes past the chunk are never the stream's: fill them with noise so
    // that a read beyond the chunk shows.
    memset(InputBuffer, 0xA5 ^ (int)ChunkIndex, IO_BUFFER_ALLOC);
    memcpy(InputBuffer, Source->data() + SourceNext, n);
    SourceNext += n;
    InputPos = InputBuffer;
    InputCount = (long)n - 1;
    return (unsigned)n;
}

void FlushOutput(void)
{
    Current->events.push_back(Event{'O', Delivered(), Current->output.size(), OutputCount, InputCount});
    if (OutputCount > 0 && OutputCount <= IO_BLOCK_SIZE)
        Current->output.insert(Current->output.end(), OutputBuffer, OutputBuffer + OutputCount);
    OutputCount = 0;
    OutputPos = OutputBuffer;
}

namespace {

struct Lcg {
    unsigned long long state;
    unsigned Next(unsigned n)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (unsigned)((state >> 33) % n);
    }
};

// The window a member starts with: zeros (a new run) or what an earlier
// member left (a pattern), so that distances past the member's start read
// the same history in both decoders.
enum History { Zeros, Pattern };

Trace Decode(int (*inflate)(void), const Bytes& stream, const std::vector<size_t>& chunks,
           History history, unsigned long failAt)
{
    Trace run;
    if (history == Zeros)
        memset(WindowStore, 0, sizeof WindowStore);
    else
        for (unsigned i = 0; i < sizeof WindowStore; i++)
            WindowStore[i] = (unsigned char)(i * 7 + (i >> 9));
    Source = &stream;
    SourceNext = 0;
    Chunks = chunks;
    ChunkIndex = 0;
    Current = &run;
    InputCount = 0;
    InputPos = InputBuffer;
    OutputCount = 0;
    OutputPos = OutputBuffer;
    HuffmanAllocCount = 0;
    HuffmanFailAllocAt = failAt;
    long liveBefore = HuffmanTablesLive;
    run.result = inflate();
    HuffmanFailAllocAt = 0;
    run.takenAtEnd = Delivered();
    run.tablesLive = HuffmanTablesLive - liveBefore;
    // What is left in OutputBuffer, as the engine passes it on after Inflate.
    if (OutputCount > 0 && OutputCount <= IO_BLOCK_SIZE)
        run.output.insert(run.output.end(), OutputBuffer, OutputBuffer + OutputCount);
    run.events.push_back(Event{'E', run.takenAtEnd, run.output.size(), OutputCount, InputCount});
    OutputCount = 0;
    return run;
}

// Compares both decoders on one stream and chunk layout; returns false
// (after a test failure naming `what`) when they differ.
bool Same(const Bytes& stream, const std::vector<size_t>& chunks, const std::string& what,
          History history = Zeros, unsigned long failAt = 0)
{
    Trace a = Decode(Previous::Inflate, stream, chunks, history, failAt);
    // The fast loop the processor gets (BMI2 on most machines) and the
    // plain one, which processors without BMI2 run.
    Trace b = Decode(::Inflate, stream, chunks, history, failAt);
    InflateFastLoop = FAST_LOOP_PLAIN;
    Trace plain = Decode(::Inflate, stream, chunks, history, failAt);
    InflateFastLoop = FAST_LOOP_BY_PROCESSOR;
    if (b.result != plain.result || b.output != plain.output || b.events != plain.events ||
        b.tablesLive != plain.tablesLive)
        ADD_FAILURE() << what << ": the plain fast loop differs from the processor's";
    bool same = a.result == b.result && a.output == b.output && a.events == b.events &&
                a.tablesLive == b.tablesLive;
    if (!same) {
        size_t diff = 0;
        while (diff < a.output.size() && diff < b.output.size() && a.output[diff] == b.output[diff])
            diff++;
        size_t ev = 0;
        while (ev < a.events.size() && ev < b.events.size() && a.events[ev] == b.events[ev])
            ev++;
        std::string evText;
        if (ev < a.events.size() && ev < b.events.size()) {
            const Event& x = a.events[ev];
            const Event& y = b.events[ev];
            evText = " event " + std::to_string(ev) + ": previous " + x.kind + " taken " +
                     std::to_string(x.taken) + " produced " + std::to_string(x.produced + x.pending) +
                     ", current " + y.kind + " taken " + std::to_string(y.taken) + " produced " +
                     std::to_string(y.produced + y.pending);
        }
        ADD_FAILURE() << what << " (" << stream.size() << " bytes, first chunk " << chunks[0]
                      << ", failAt " << failAt << "): results " << a.result << "/" << b.result
                      << ", output " << a.output.size() << "/" << b.output.size()
                      << " first difference at " << diff << ", events " << a.events.size() << "/"
                      << b.events.size() << evText << ", tables left " << a.tablesLive << "/"
                      << b.tablesLive;
    }
    return same;
}

unsigned Rounds()
{
    const char* s = getenv("KESTAL_DIFF_ROUNDS");
    unsigned n = s ? (unsigned)atoi(s) : 1;
    return n ? n : 1;
}

std::vector<size_t> Fixed(size_t n)
{
    return std::vector<size_t>{n};
}

// A chunk layout of random sizes, small and large mixed.
std::vector<size_t> RandomChunks(Lcg& r)
{
    std::vector<size_t> c;
    for (int i = 0; i < 400; i++) {
        unsigned kind = r.Next(4);
        c.push_back(kind == 0 ? 1 + r.Next(16) : kind == 1 ? 1 + r.Next(64)
                    : kind == 2 ? 1 + r.Next(4096) : 1 + r.Next(IO_BLOCK_SIZE));
    }
    return c;
}

// Data of several kinds: text, structured binary, noise, long runs.
Bytes MakeData(unsigned kind, size_t size, unsigned seed)
{
    static const char* words[] = {"the", "window", "of", "a", "decoder", "holds", "bytes",
                                  "Huffman", "codes", "length", "distance", "block", "stored",
                                  "and", "to", "in", "setup", "archive", "member", "Kestal"};
    Lcg r{seed};
    Bytes out;
    switch (kind % 5) {
    case 0:
        while (out.size() < size) {
            const char* w = words[r.Next(20)];
            out.insert(out.end(), w, w + strlen(w));
            out.push_back(r.Next(12) == 0 ? '\n' : ' ');
        }
        break;
    case 1:
        for (unsigned i = 0; out.size() < size; i++) {
            unsigned v = i * 4 + r.Next(3);
            unsigned char rec[8] = {(unsigned char)v, (unsigned char)(v >> 8), 0, 0,
                                    (unsigned char)r.Next(256), (unsigned char)r.Next(4), 0x90, 0xe8};
            out.insert(out.end(), rec, rec + 8);
        }
        break;
    case 2:
        while (out.size() < size)
            out.push_back((unsigned char)r.Next(256));
        break;
    case 3:
        while (out.size() < size) {
            unsigned char c = (unsigned char)r.Next(4);
            size_t n = 1 + r.Next(600);
            out.insert(out.end(), n, c);
        }
        break;
    default:
        // A 32 KB block repeated with rare changes: matches at distance 32768.
        {
            Bytes block;
            while (block.size() < 32768)
                block.push_back((unsigned char)r.Next(256));
            while (out.size() < size) {
                out.insert(out.end(), block.begin(), block.end());
                block[r.Next(32768)] ^= 1;
            }
        }
        break;
    }
    out.resize(size);
    return out;
}

// A raw deflate stream from zlib, with a flush of the given kind every
// `every` bytes (0: none).
Bytes Zlib(const Bytes& data, int level, int windowBits, int memLevel, int strategy,
           size_t every = 0, int flush = Z_NO_FLUSH)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    if (windowBits == 8)
        windowBits = 9;  // zlib makes no raw stream with a 256-byte window
    if (deflateInit2(&z, level, Z_DEFLATED, -windowBits, memLevel, strategy) != Z_OK)
        return Bytes();
    Bytes out(deflateBound(&z, data.size()) + 64 + (every ? data.size() / every * 16 : 0));
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    size_t pos = 0;
    do {
        size_t n = every ? every : data.size();
        if (n > data.size() - pos)
            n = data.size() - pos;
        z.next_in = (Bytef*)data.data() + pos;
        z.avail_in = (uInt)n;
        pos += n;
        int r = deflate(&z, pos == data.size() ? Z_FINISH : every ? flush : Z_NO_FLUSH);
        if (r == Z_STREAM_ERROR) {
            deflateEnd(&z);
            return Bytes();
        }
    } while (pos < data.size());
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Both decoders on a stream in several chunk layouts and window histories.
void CheckLayouts(const Bytes& stream, const std::string& what, Lcg& r)
{
    static const size_t sizes[] = {IO_BLOCK_SIZE, 1, 7, 16, 17, 23, 64, 4096};
    for (size_t s : sizes)
        if (!Same(stream, Fixed(s), what + " chunk " + std::to_string(s)))
            return;
    Same(stream, Fixed(1 + r.Next(64)), what + " small chunk", Pattern);
    Same(stream, RandomChunks(r), what + " random chunks", Pattern);
}

TEST(InflateDifferential, ZlibLevelsStrategiesWindowsAndMemory)
{
    Lcg r{1};
    static const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (unsigned round = 0; round < Rounds(); round++)
        for (int level = 0; level <= 9; level++)
            for (int strategy : strategies) {
                unsigned kind = r.Next(5);
                size_t size = r.Next(3) == 0 ? 32768 * (1 + r.Next(3)) + r.Next(520) - 260
                                             : 1 + r.Next(100000);
                int windowBits = 8 + (int)r.Next(8);
                int memLevel = 1 + (int)r.Next(9);
                Bytes data = MakeData(kind, size, r.Next(1 << 30));
                Bytes stream = Zlib(data, level, windowBits, memLevel, strategy);
                std::string what = "zlib level " + std::to_string(level) + " strategy " +
                                   std::to_string(strategy) + " windowBits " +
                                   std::to_string(windowBits) + " memLevel " +
                                   std::to_string(memLevel) + " kind " + std::to_string(kind);
                ASSERT_FALSE(stream.empty()) << what;
                Same(stream, Fixed(IO_BLOCK_SIZE), what);
                Same(stream, Fixed(1 + r.Next(64)), what + " small chunks", Pattern);
                Same(stream, RandomChunks(r), what + " random chunks");
            }
}

TEST(InflateDifferential, EveryWindowSizeAndMemoryLevel)
{
    Lcg r{2};
    Bytes data = MakeData(0, 70000, 5);
    Bytes binary = MakeData(1, 70000, 6);
    for (int windowBits = 8; windowBits <= 15; windowBits++)
        for (int memLevel = 1; memLevel <= 9; memLevel++) {
            std::string what = "windowBits " + std::to_string(windowBits) + " memLevel " +
                               std::to_string(memLevel);
            Same(Zlib(data, 9, windowBits, memLevel, Z_DEFAULT_STRATEGY), RandomChunks(r), what);
            Same(Zlib(binary, 6, windowBits, memLevel, Z_DEFAULT_STRATEGY), RandomChunks(r),
                 what + " binary");
        }
}

TEST(InflateDifferential, FlushesMakeEmptyStoredBlocksAndManySmallBlocks)
{
    Lcg r{3};
    for (unsigned round = 0; round < Rounds(); round++)
        for (int flush : {Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK})
            for (size_t every : {1u, 2u, 5u, 100u, 1000u, 32768u}) {
                Bytes data = MakeData(r.Next(5), 20000 + r.Next(50000), r.Next(1000));
                if (data.size() > every * 200)
                    data.resize(every * 200 + r.Next(100));  // blocks enough, and quick
                int level = (int)r.Next(10);
                Bytes stream = Zlib(data, level, 15, 8, Z_DEFAULT_STRATEGY, every, flush);
                CheckLayouts(stream,
                             "flush " + std::to_string(flush) + " every " + std::to_string(every) +
                                 " level " + std::to_string(level),
                             r);
            }
}

TEST(InflateDifferential, OutputAroundWindowMultiples)
{
    Lcg r{4};
    for (unsigned kind = 0; kind < 5; kind++)
        for (size_t multiple = 1; multiple <= 3; multiple++)
            for (long delta : {-259L, -258L, -257L, -9L, -8L, -1L, 0L, 1L, 8L, 257L, 258L}) {
                size_t size = 32768 * multiple + delta;
                Bytes data = MakeData(kind, size, (unsigned)(size + kind));
                Bytes stream = Zlib(data, kind == 2 ? 1 : 9, 15, 9, Z_DEFAULT_STRATEGY);
                std::string what = "size " + std::to_string(size) + " kind " + std::to_string(kind);
                Same(stream, Fixed(IO_BLOCK_SIZE), what);
                Same(stream, RandomChunks(r), what + " random chunks", Pattern);
            }
}

#if KESTAL_HAVE_LIBDEFLATE
TEST(InflateDifferential, LibdeflateEveryLevel)
{
    Lcg r{5};
    for (unsigned round = 0; round < Rounds(); round++)
        for (int level = 0; level <= 12; level++) {
            unsigned kind = r.Next(5);
            Bytes data = MakeData(kind, 1 + r.Next(120000), r.Next(1 << 30));
            libdeflate_compressor* c = libdeflate_alloc_compressor(level);
            ASSERT_NE(nullptr, c);
            Bytes stream(libdeflate_deflate_compress_bound(c, data.size()));
            stream.resize(libdeflate_deflate_compress(c, data.data(), data.size(), stream.data(),
                                                      stream.size()));
            libdeflate_free_compressor(c);
            CheckLayouts(stream,
                         "libdeflate level " + std::to_string(level) + " kind " + std::to_string(kind),
                         r);
        }
}
#endif

// Hand-written streams at the window's edges and with the longest codes.

Bytes EdgeStream(unsigned seed, int shape)
{
    Lcg r{seed};
    BitWriter w;
    Bytes history;
    // A first block of noise so that every distance up to 32768 is there.
    Bytes noise = MakeData(2, 32768 + r.Next(40000), seed);
    for (size_t at = 0; at < noise.size(); at += 65535) {
        Bytes part(noise.begin() + (long)at,
                   noise.begin() + (long)(at + 65535 < noise.size() ? at + 65535 : noise.size()));
        PutStored(w, false, part);
    }
    // Then matches at the edges: distance 32768, 258 bytes, both across
    // the window's end at many positions, with literals between.
    Pieces p;
    for (int i = 0; i < 600; i++) {
        unsigned what = r.Next(6);
        if (what == 0)
            p.push_back(Ref(258, 32768));
        else if (what == 1)
            p.push_back(Ref(3 + r.Next(256), 32768 - r.Next(16)));
        else if (what == 2)
            p.push_back(Ref(258, 1 + r.Next(9)));
        else if (what == 3)
            p.push_back(Ref(3 + r.Next(256), 1 + r.Next(32768)));
        else
            for (unsigned n = r.Next(40); n > 0; n--)
                p.push_back(Lit((unsigned char)r.Next(256)));
    }
    std::vector<unsigned> ll, dl;
    if (shape == 0) {
        PutFixed(w, true, p);
        return w.Finish();
    }
    // Dynamic blocks: every symbol used gets a code; shape 1 balanced
    // codes, shape 2 the longest codes (15 bits) on literals, lengths and
    // distances, shape 3 few literals with short codes and long distance codes.
    ll.assign(286, 0);
    dl.assign(30, 0);
    std::vector<unsigned> lits, dists;
    for (unsigned s = 0; s < 286; s++)
        lits.push_back(s);
    for (unsigned s = 0; s < 30; s++)
        dists.push_back(s);
    if (shape == 1) {
        for (unsigned s = 0; s < 286; s++)
            ll[s] = s < 226 ? 8 : 9;  // 226*2 + 60 = 512: complete at 9 bits
        for (unsigned s = 0; s < 30; s++)
            dl[s] = s < 2 ? 4 : 5;    // 2*2 + 28 = 32
    } else {
        // Shuffle which symbols get the short codes.
        for (size_t i = lits.size(); i > 1; i--)
            std::swap(lits[i - 1], lits[r.Next((unsigned)i)]);
        for (size_t i = dists.size(); i > 1; i--)
            std::swap(dists[i - 1], dists[r.Next((unsigned)i)]);
        // Lengths 1..14 once each, then the rest at 15 as far as they fit,
        // making the code complete.
        auto assign = [](std::vector<unsigned>& lengths, const std::vector<unsigned>& order,
                         unsigned count, unsigned longest) {
            // Kraft sum in units of 2^-longest.
            unsigned long room = 1ul << longest;
            size_t i = 0;
            for (unsigned len = 1; len < longest && i + 2 < count; len++, i++) {
                lengths[order[i]] = len;
                room -= 1ul << (longest - len);
            }
            for (; i < count && room > 0; i++) {
                lengths[order[i]] = longest;
                room--;
            }
        };
        assign(ll, lits, shape == 3 ? 4 : 286, 15);
        assign(dl, dists, 30, 15);
        if (shape == 3) {
            // Few literal codes: the table is narrow and distance codes long.
            ll.assign(286, 0);
            ll[256] = 2;
            ll[257] = 2;  // length 3
            ll[284] = 2;  // lengths 227..257
            ll['a'] = 3;
            ll[285] = 3;  // 258
        }
    }
    Codes c = MakeCodes(ll, dl);
    // Keep only the pieces the codes can send.
    Pieces sendable;
    for (const Piece& q : p) {
        if (q.kind == Piece::Literal) {
            if (ll[q.a])
                sendable.push_back(q);
            else if (ll['a'])
                sendable.push_back(Lit('a'));
            continue;
        }
        unsigned sym, extra, bits, dsym;
        LengthSymbol(q.a, &sym, &extra, &bits);
        DistanceSymbol(q.b, &dsym, &extra, &bits);
        if (ll[sym] && dl[dsym])
            sendable.push_back(q);
        else if (shape == 3) {
            // A length it has and whatever distance the code has.
            unsigned d = 0;
            while (!dl[d])
                d++;
            static const unsigned short base[30] = {
                1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385,
                513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
            unsigned dd = 0;
            for (unsigned s = 0; s < 30; s++)
                if (dl[s] && r.Next(3) == 0)
                    dd = s;
            (void)d;
            if (dl[dd])
                sendable.push_back(Ref(r.Next(2) ? 3 : 258, base[dd]));
        }
    }
    PutDynamic(w, false, c, sendable);
    PutFixed(w, true, Pieces{Lit('z')});
    return w.Finish();
}

TEST(InflateDifferential, WindowEdgesAndLongestCodes)
{
    Lcg r{6};
    for (unsigned round = 0; round < 6 * Rounds(); round++)
        for (int shape = 0; shape <= 3; shape++) {
            Bytes stream = EdgeStream(round * 4 + (unsigned)shape + 100, shape);
            CheckLayouts(stream, "edges shape " + std::to_string(shape) + " round " +
                                     std::to_string(round), r);
        }
}

// Fixed blocks keep their fast tables from one fixed block to the next;
// dynamic blocks between them must replace those tables and be replaced.
TEST(InflateDifferential, FixedAndDynamicBlocksAlternate)
{
    Lcg r{10};
    std::vector<unsigned> ll(286, 0), dl(30, 0);
    for (unsigned s = 0; s < 286; s++)
        ll[s] = s < 226 ? 8 : 9;
    for (unsigned s = 0; s < 30; s++)
        dl[s] = s < 2 ? 4 : 5;
    // Another symbol order than the fixed code's: the same bits decode to
    // other symbols, so a stale table shows in the output.
    std::vector<unsigned> shuffled = ll;
    for (size_t i = 256; i > 1; i--)
        std::swap(shuffled[i - 1], shuffled[r.Next((unsigned)i)]);
    Codes dynamic = MakeCodes(shuffled, dl);
    for (unsigned round = 0; round < 20 * Rounds(); round++) {
        BitWriter w;
        PutStored(w, false, MakeData(2, 33000, round));
        for (unsigned block = 0; block < 30; block++) {
            Pieces p;
            for (unsigned n = r.Next(80); n > 0; n--)
                p.push_back(r.Next(4) ? Lit((unsigned char)r.Next(256))
                                      : Ref(3 + r.Next(256), 1 + r.Next(32768)));
            if (r.Next(2))
                PutFixed(w, false, p);
            else
                PutDynamic(w, false, dynamic, p);
        }
        PutFixed(w, true, Pieces{Lit('z')});
        Bytes stream = w.Finish();
        std::string what = "alternating blocks round " + std::to_string(round);
        Same(stream, Fixed(IO_BLOCK_SIZE), what);
        Same(stream, RandomChunks(r), what, Pattern);
    }
}

// Code sets that are incomplete or over-subscribed, and dynamic blocks
// whose lookup widths are unusual: random code lengths.
TEST(InflateDifferential, RandomCodeLengths)
{
    Lcg r{7};
    for (unsigned round = 0; round < 400 * Rounds(); round++) {
        std::vector<unsigned> ll(257 + r.Next(30), 0), dl(1 + r.Next(30), 0);
        unsigned maxl = 1 + r.Next(15), maxd = 1 + r.Next(15);
        for (auto& l : ll)
            l = r.Next(3) ? 0 : 1 + r.Next(maxl);
        for (auto& l : dl)
            l = r.Next(3) ? 0 : 1 + r.Next(maxd);
        ll[256] = 1 + r.Next(maxl);
        Codes c = MakeCodes(ll, dl);
        Pieces p;
        for (int i = 0; i < 2000; i++) {
            unsigned s = r.Next((unsigned)ll.size());
            if (!ll[s] || s == 256)
                continue;
            if (s < 256) {
                p.push_back(Lit((unsigned char)s));
            } else {
                p.push_back(Sym(s));
                p.push_back(RawBits(r.Next(32), s < 265 ? 0 : s < 285 ? (s - 261) / 4 : 0));
                unsigned d = r.Next((unsigned)dl.size());
                if (dl[d])
                    p.push_back(Dist(d, r.Next(1u << 13), d < 4 ? 0 : (d - 2) / 2));
            }
        }
        BitWriter w;
        PutStored(w, false, MakeData(2, 1000 + r.Next(40000), round));
        PutDynamic(w, r.Next(2) == 0, c, p);
        PutFixed(w, true, Pieces{Lit('z')});
        Bytes stream = w.Finish();
        std::string what = "random lengths round " + std::to_string(round);
        Same(stream, Fixed(IO_BLOCK_SIZE), what);
        Same(stream, Fixed(1 + r.Next(64)), what, Pattern);
    }
}

// Damaged streams: every truncation of short streams, truncations and bit
// flips of longer ones.
TEST(InflateDifferential, TruncationsAndBitFlips)
{
    Lcg r{8};
    std::vector<Bytes> streams;
    for (int level : {1, 6, 9})
        streams.push_back(Zlib(MakeData(0, 3000, 9), level, 15, 8, Z_DEFAULT_STRATEGY));
    streams.push_back(Zlib(MakeData(1, 2000, 9), 9, 15, 8, Z_FIXED));
    streams.push_back(Zlib(MakeData(3, 2000, 9), 9, 15, 8, Z_RLE, 500, Z_SYNC_FLUSH));
    streams.push_back(Zlib(MakeData(2, 500, 9), 0, 15, 8, Z_DEFAULT_STRATEGY));
    for (const Bytes& s : streams)
        for (size_t cut = 0; cut <= s.size(); cut++) {
            Bytes t(s.begin(), s.begin() + (long)cut);
            if (!Same(t, Fixed(cut % 3 == 0 ? IO_BLOCK_SIZE : 1 + cut % 64), "cut " + std::to_string(cut)))
                break;
        }
    std::vector<Bytes> big;
    big.push_back(Zlib(MakeData(0, 100000, 10), 9, 15, 8, Z_DEFAULT_STRATEGY));
    big.push_back(Zlib(MakeData(1, 100000, 11), 6, 15, 8, Z_DEFAULT_STRATEGY));
    big.push_back(Zlib(MakeData(4, 70000, 12), 9, 15, 9, Z_DEFAULT_STRATEGY));
    big.push_back(EdgeStream(3, 2));
    for (const Bytes& s : big) {
        for (unsigned i = 0; i < 150 * Rounds(); i++) {
            Bytes t(s.begin(), s.begin() + (long)r.Next((unsigned)s.size() + 1));
            Same(t, RandomChunks(r), "random cut " + std::to_string(t.size()));
        }
        for (unsigned i = 0; i < 300 * Rounds(); i++) {
            Bytes t = s;
            for (unsigned flips = 1 + r.Next(3); flips > 0; flips--)
                t[r.Next((unsigned)t.size())] ^= (unsigned char)(1u << r.Next(8));
            Same(t, r.Next(2) ? Fixed(IO_BLOCK_SIZE) : RandomChunks(r), "bit flips " + std::to_string(i),
                 r.Next(2) ? Zeros : Pattern);
        }
    }
}

// Out of memory at each table allocation of a stream of many blocks.
TEST(InflateDifferential, AllocationFailures)
{
    Lcg r{9};
    Bytes data = MakeData(0, 60000, 13);
    Bytes stream = Zlib(data, 6, 15, 8, Z_DEFAULT_STRATEGY, 4000, Z_FULL_FLUSH);
    Trace all = Decode(::Inflate, stream, Fixed(IO_BLOCK_SIZE), Zeros, 0);
    ASSERT_EQ(0, all.result);
    unsigned long allocations = HuffmanAllocCount;
    ASSERT_GT(allocations, 10u);
    for (unsigned long failAt = 1; failAt <= allocations + 1; failAt++)
        Same(stream, failAt % 2 ? Fixed(IO_BLOCK_SIZE) : RandomChunks(r), "out of memory",
             Zeros, failAt);
}

}  // namespace

// The decoder against its previous version
// (previous_decoder.inc) on the same engine I/O: for every stream, chunk
// layout and allocation failure, both must give the same result, the same
// output, the same pieces to FlushOutput and call FillInput at the same
// moments, with each variant of the fast loop. The streams come from zlib at every level, strategy, window and
// memory size, with flushes; from libdeflate at every level where it is
// installed; from the tests' own writer for the window's edges and the
// longest codes; and as truncations and bit flips of all of these. The
// writer's streams also hold the hostile cases: distances of 32,768 right
// after single literals in blocks with literal pairs, code sets at the
// literal share that decides pairing, spoilt and one-code sets, complete
// codes up to 15 bits in tiny chunks, code-length sections at their edges,
// blocks decoded after earlier decodes were left from FlushOutput, chains of
// short copies before the longest distances, which read the bytes those
// copies ran over, and members that read the bytes where the member before
// them stopped.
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

#include <setjmp.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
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

// A FlushOutput call that leaves the decode by a long jump, as the engine
// leaves a run whose output cannot be written (0: none).
static jmp_buf AbortJump;
static unsigned long AbortAtFlush;
static unsigned long FlushCalls;

void FlushOutput(void)
{
    if (AbortAtFlush != 0 && ++FlushCalls == AbortAtFlush)
        longjmp(AbortJump, 1);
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
// member left (a pattern, or Kept: whatever the decode before left in it),
// so that distances past the member's start read the same history in both
// decoders.
enum History { Zeros, Pattern, Kept };

void BeginDecode(Trace* run, const Bytes& stream, const std::vector<size_t>& chunks,
                 History history, unsigned long failAt);

Trace Decode(int (*inflate)(void), const Bytes& stream, const std::vector<size_t>& chunks,
           History history, unsigned long failAt)
{
    Trace run;
    BeginDecode(&run, stream, chunks, history, failAt);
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

// The engine I/O and the window set up for a decode of `stream`.
void BeginDecode(Trace* run, const Bytes& stream, const std::vector<size_t>& chunks,
                 History history, unsigned long failAt)
{
    if (history == Zeros)
        memset(WindowStore, 0, sizeof WindowStore);
    else if (history == Pattern)
        for (unsigned i = 0; i < sizeof WindowStore; i++)
            WindowStore[i] = (unsigned char)(i * 7 + (i >> 9));
    Source = &stream;
    SourceNext = 0;
    Chunks = chunks;
    ChunkIndex = 0;
    Current = run;
    InputCount = 0;
    InputPos = InputBuffer;
    OutputCount = 0;
    OutputPos = OutputBuffer;
    HuffmanAllocCount = 0;
    HuffmanFailAllocAt = failAt;
}

// The decoder left from inside its `at`th FlushOutput call, as the engine
// leaves it: the tables of the block being decoded are never freed. True
// when the decode got that far.
bool AbortedDecode(const Bytes& stream, unsigned long at)
{
    static Trace run;  // static: a long jump leaves locals undefined
    run = Trace();
    BeginDecode(&run, stream, std::vector<size_t>{IO_BLOCK_SIZE}, Zeros, 0);
    FlushCalls = 0;
    AbortAtFlush = at;
    if (setjmp(AbortJump) == 0) {
        ::Inflate();
        AbortAtFlush = 0;
        OutputCount = 0;
        return false;
    }
    AbortAtFlush = 0;
    OutputCount = 0;
    return true;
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

// Whether the previous decoder takes a stream whole: the cases that mean
// to be valid check that they are, so that they reach past the header.
bool Valid(const Bytes& stream, History history = Pattern)
{
    return Decode(Previous::Inflate, stream, std::vector<size_t>{IO_BLOCK_SIZE}, history, 0).result == 0;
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

// Four-letter text (short matches everywhere) that repeats with a period of
// 32,753..32,768 bytes, a letter in 16 changed in each repeat: libdeflate
// mixes short matches a few literals apart with matches of the longest
// distances, which read the bytes the short copies before them ran over.
TEST(InflateDifferential, LibdeflateShortMatchesBesideTheLongestDistances)
{
    Lcg r{25};
    static const int levels[] = {1, 4, 6, 9, 12};
    for (unsigned round = 0; round < 2 * Rounds(); round++)
        for (int level : levels) {
            unsigned period = 32753 + r.Next(16);
            Bytes block;
            while (block.size() < period)
                block.push_back((unsigned char)"ACGT"[r.Next(4)]);
            Bytes data;
            for (int repeat = 0; repeat < 3; repeat++) {
                data.insert(data.end(), block.begin(), block.end());
                for (unsigned i = 0; i < period / 16; i++)
                    block[r.Next(period)] = (unsigned char)"ACGT"[r.Next(4)];
            }
            libdeflate_compressor* c = libdeflate_alloc_compressor(level);
            ASSERT_NE(nullptr, c);
            Bytes stream(libdeflate_deflate_compress_bound(c, data.size()));
            stream.resize(libdeflate_deflate_compress(c, data.data(), data.size(), stream.data(),
                                                      stream.size()));
            libdeflate_free_compressor(c);
            CheckLayouts(stream, "libdeflate level " + std::to_string(level) + " period " +
                                     std::to_string(period), r);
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


// Code sets for the hostile cases below, as literal/length lengths (286)
// and distance lengths (30). Every length symbol has a code, so that any
// back-reference can be sent.
struct CodeSet {
    const char* name;
    std::vector<unsigned> ll, dl;
};

// Literal/length lengths (286 symbols): 0 but for the runs [from, to) at
// their lengths, in order.
struct LengthRun {
    unsigned from, to, length;
};
std::vector<unsigned> LiteralLengths(std::initializer_list<LengthRun> runs)
{
    std::vector<unsigned> ll(286, 0);
    for (const LengthRun& run : runs)
        for (unsigned s = run.from; s < run.to; s++)
            ll[s] = run.length;
    return ll;
}

// Distance lengths, complete: 2 codes of 4 bits and 28 of 5 (2 * 2 + 28 = 32).
std::vector<unsigned> CompleteDistanceLengths()
{
    std::vector<unsigned> dl(30, 5);
    dl[0] = dl[29] = 4;
    return dl;
}

// Literals 0..191 at 8 bits (3/4 of the weight), 192..255 at 10 bits, the
// end of the block and the lengths at 7 and 8 bits (3/16): pairs.
// `atThreshold`: the literals 192..255 left out and the other symbols at
// 6 and 7 bits, exactly a quarter; `aboveThreshold`: one literal less at
// 8 bits, the others a little over a quarter (no pairs).
std::vector<CodeSet> LiteralShareCodes()
{
    const std::vector<unsigned> dl = CompleteDistanceLengths();
    return {
        // 18 lengths at 7, 12 at 8
        {"paired", LiteralLengths({{0, 192, 8}, {192, 256, 10}, {256, 274, 7}, {274, 286, 8}}), dl},
        // 2 at 6, 28 at 7: a quarter
        {"exactly at the literal share", LiteralLengths({{0, 192, 8}, {256, 258, 6}, {258, 286, 7}}), dl},
        // 3 at 6, 26 at 7, 1 at 8
        {"just above the literal share",
         LiteralLengths({{0, 191, 8}, {256, 259, 6}, {259, 285, 7}, {285, 286, 8}}), dl},
        {"balanced", LiteralLengths({{0, 226, 8}, {226, 286, 9}}), dl},
        // Literal codes short enough that two fit the fast table's width,
        // so that pairs and single literals mix: 'a'..'p' at 5 bits (a pair
        // of them is 10 bits), 32 or 40 literals at 7 bits; and 'a' at one
        // bit, 'b' at two, which pair in every combination.
        {"5-bit pairs at the literal share",  // the lengths a quarter
         LiteralLengths({{'a', 'p' + 1, 5}, {48, 80, 7}, {256, 258, 6}, {258, 286, 7}}), dl},
        {"5-bit pairs",  // the lengths 3/16
         LiteralLengths({{'a', 'p' + 1, 5}, {48, 88, 7}, {256, 274, 7}, {274, 286, 8}}), dl},
        {"1- and 2-bit pairs",
         LiteralLengths({{'a', 'a' + 1, 1}, {'b', 'b' + 1, 2}, {256, 258, 6}, {258, 286, 7}}), dl},
    };
}

// A literal the code set has, near `c`.
unsigned char CodedLiteral(const std::vector<unsigned>& ll, unsigned c)
{
    for (unsigned i = 0; i < 256; i++)
        if (ll[(c + i) & 255])
            return (unsigned char)((c + i) & 255);
    return 0;
}

// Back-references of 32,753..32,768 bytes right after one literal, and
// after runs of literals of every parity, so that single literals and
// pairs both come before them at every window offset.
Pieces LongestDistancesAfterLiterals(const std::vector<unsigned>& ll, Lcg& r, unsigned count)
{
    Pieces p;
    for (unsigned i = 0; i < count; i++) {
        for (unsigned n = r.Next(3) ? 1 : r.Next(9); n > 0; n--)
            p.push_back(Lit(CodedLiteral(ll, r.Next(256))));
        unsigned distance = r.Next(3) ? 32768 : 32753 + r.Next(16);
        unsigned length = r.Next(4) == 0 ? 258 : 3 + r.Next(r.Next(2) ? 8 : 256);
        p.push_back(Ref(length, distance));
        if (r.Next(4) == 0)
            p.push_back(Ref(3 + r.Next(20), 32768));
    }
    return p;
}

void PutBlock(BitWriter& w, bool last, const CodeSet* set, const Pieces& p)
{
    if (set)
        PutDynamic(w, last, MakeCodes(set->ll, set->dl), p);
    else
        PutFixed(w, last, p);
}

// A distance of 32,768 reads the byte just ahead of the output, which a
// single literal's store must leave as it was; the window holds a history
// that differs from the member's output, so a wrong byte shows.
TEST(InflateDifferential, LongestDistancesAfterSingleLiterals)
{
    Lcg r{11};
    std::vector<CodeSet> sets = LiteralShareCodes();
    std::vector<const CodeSet*> rows;
    for (const CodeSet& s : sets)
        rows.push_back(&s);
    rows.push_back(nullptr);  // the fixed code
    static const size_t offsets[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 255, 4095, 28672,
                                     32490, 32491, 32492, 32500, 32767, 32768, 32769, 40000};
    for (const CodeSet* set : rows)
        for (size_t offset : offsets) {
            BitWriter w;
            // A member's start at `offset`: stored bytes put the window
            // position there (and past its end for the larger offsets).
            for (size_t at = 0; at < offset; at += 65535) {
                size_t n = offset - at < 65535 ? offset - at : 65535;
                PutStored(w, false, MakeData(2, n, (unsigned)(offset + at)));
            }
            const std::vector<unsigned> fixedLl = FixedCodes().literalLengths;
            Pieces p = LongestDistancesAfterLiterals(set ? set->ll : fixedLl, r, 300);
            PutBlock(w, false, set, p);
            PutFixed(w, true, Pieces{Lit('z'), Ref(40, 32768)});
            Bytes stream = w.Finish();
            std::string what = std::string(set ? set->name : "fixed") + " offset " +
                               std::to_string(offset);
            EXPECT_TRUE(Valid(stream)) << what;
            Same(stream, Fixed(IO_BLOCK_SIZE), what, Pattern);
            Same(stream, Fixed(1 + r.Next(64)), what + " small chunks", Pattern);
            Same(stream, RandomChunks(r), what + " random chunks", Zeros);
        }
}

// Back-references whose source starts in the window's older history and
// runs on over the window's end into this pass's bytes (a distance a
// little more than the window position), and distances of 32,768 after a
// literal with the output moving a few bytes at a time, so that every
// window position sees them; each code set in turn.
TEST(InflateDifferential, BackReferencesAcrossTheWindowsEnd)
{
    Lcg r{16};
    std::vector<CodeSet> sets = LiteralShareCodes();
    std::vector<const CodeSet*> rows;
    for (const CodeSet& s : sets)
        rows.push_back(&s);
    rows.push_back(nullptr);
    for (const CodeSet* set : rows)
        for (int shape = 0; shape < 2; shape++) {
            const std::vector<unsigned> fixedLl = FixedCodes().literalLengths;
            const std::vector<unsigned>& ll = set ? set->ll : fixedLl;
            BitWriter w;
            size_t start = r.Next(32768);
            PutStored(w, false, MakeData(2, start, (unsigned)start));
            unsigned long pos = start;  // window position
            Pieces p;
            while (p.size() < 20000) {
                for (unsigned n = 1 + r.Next(shape ? 2 : 3); n > 0; n--) {
                    p.push_back(Lit(CodedLiteral(ll, r.Next(256))));
                    pos++;
                }
                unsigned at = (unsigned)(pos % 32768);
                unsigned length, distance;
                if (shape == 0) {
                    unsigned delta = 1 + r.Next(257);
                    distance = at + delta <= 32768 ? at + delta : 32768;
                    length = r.Next(2) ? 258 : delta + r.Next(258 - delta + 1);
                    if (length < 3)
                        length = 3;
                } else {
                    distance = 32768 - r.Next(r.Next(4) ? 1 : 16);
                    length = 3 + r.Next(4);
                }
                p.push_back(Ref(length, distance));
                pos += length;
            }
            PutBlock(w, false, set, p);
            PutFixed(w, true, Pieces{Lit('z')});
            Bytes stream = w.Finish();
            std::string what = std::string(set ? set->name : "fixed") + " shape " +
                               std::to_string(shape) + " start " + std::to_string(start);
            EXPECT_TRUE(Valid(stream)) << what;
            Same(stream, Fixed(IO_BLOCK_SIZE), what, Pattern);
            Same(stream, RandomChunks(r), what + " random chunks", Pattern);
            Same(stream, Fixed(1 + r.Next(30)), what + " small chunks", Zeros);
        }
}

// Blocks with pairs next to fixed, stored and unpaired blocks, in random
// order: each must leave the next one its own fast tables.
TEST(InflateDifferential, PairedBlocksBesideFixedStoredAndUnpaired)
{
    Lcg r{12};
    std::vector<CodeSet> sets = LiteralShareCodes();
    for (unsigned round = 0; round < 20 * Rounds(); round++) {
        BitWriter w;
        PutStored(w, false, MakeData(2, 1 + r.Next(40000), round));
        for (unsigned block = 0; block < 16; block++) {
            unsigned kind = r.Next((unsigned)sets.size() + 2);
            if (kind == sets.size() + 1) {
                PutStored(w, false, MakeData(r.Next(5), r.Next(300), round + block));
                continue;
            }
            const CodeSet* set = kind < sets.size() ? &sets[kind] : nullptr;
            const std::vector<unsigned> fixedLl = FixedCodes().literalLengths;
            const std::vector<unsigned>& ll = set ? set->ll : fixedLl;
            Pieces p;
            for (unsigned n = r.Next(300); n > 0; n--) {
                unsigned what = r.Next(6);
                if (what == 0)
                    p.push_back(Ref(3 + r.Next(256), r.Next(2) ? 32768 : 1 + r.Next(32768)));
                else if (what == 1)
                    p.push_back(Ref(3 + r.Next(30), 1 + r.Next(20)));
                else
                    p.push_back(Lit(CodedLiteral(ll, r.Next(256))));
            }
            PutBlock(w, false, set, p);
        }
        PutFixed(w, true, Pieces{Lit('z')});
        Bytes stream = w.Finish();
        std::string what = "mixed blocks round " + std::to_string(round);
        EXPECT_TRUE(Valid(stream)) << what;
        Same(stream, Fixed(IO_BLOCK_SIZE), what, Pattern);
        Same(stream, Fixed(1 + r.Next(24)), what + " small chunks", Pattern);
        Same(stream, RandomChunks(r), what + " random chunks");
    }
}

// A random complete code of `used` codes of at most `longest` bits over
// `n` symbols, by splitting leaves of a code tree; deep leaves are split
// more often, so that long codes are common. `must` always gets a code.
std::vector<unsigned> RandomCompleteCode(Lcg& r, unsigned n, unsigned used, unsigned longest,
                                         unsigned must)
{
    std::vector<unsigned> leaves{1, 1};
    while (leaves.size() < used) {
        std::vector<size_t> splittable;
        for (size_t i = 0; i < leaves.size(); i++)
            if (leaves[i] < longest)
                splittable.push_back(i);
        if (splittable.empty())
            break;
        size_t pick = splittable[r.Next((unsigned)splittable.size())];
        if (r.Next(2)) {
            // The deepest of a few picks.
            for (int t = 0; t < 3; t++) {
                size_t other = splittable[r.Next((unsigned)splittable.size())];
                if (leaves[other] > leaves[pick])
                    pick = other;
            }
        }
        unsigned depth = leaves[pick] + 1;
        leaves[pick] = depth;
        leaves.push_back(depth);
    }
    std::vector<unsigned> symbols;
    for (unsigned s = 0; s < n; s++)
        if (s != must)
            symbols.push_back(s);
    for (size_t i = symbols.size(); i > 1; i--)
        std::swap(symbols[i - 1], symbols[r.Next((unsigned)i)]);
    symbols.insert(symbols.begin() + r.Next((unsigned)leaves.size()), must);
    std::vector<unsigned> lengths(n, 0);
    for (size_t i = 0; i < leaves.size() && i < symbols.size(); i++)
        lengths[symbols[i]] = leaves[i];
    return lengths;
}

// Random literals and back-references of whatever symbols the code sets
// have, sent as raw symbols with extra bits.
Pieces RandomSymbols(const std::vector<unsigned>& ll, const std::vector<unsigned>& dl, Lcg& r,
                     unsigned count)
{
    Pieces p;
    for (unsigned i = 0; i < count; i++) {
        unsigned s = r.Next((unsigned)ll.size());
        if (!ll[s] || s == 256)
            continue;
        if (s < 256) {
            p.push_back(Lit((unsigned char)s));
            continue;
        }
        p.push_back(Sym(s));
        p.push_back(RawBits(r.Next(32), s < 265 ? 0 : s < 285 ? (s - 261) / 4 : 0));
        unsigned d = r.Next((unsigned)dl.size());
        while (!dl[d])
            d = (d + 1) % (unsigned)dl.size();
        p.push_back(Dist(d, r.Next(1u << 13), d < 4 ? 0 : (d - 2) / 2));
    }
    return p;
}

// Complete codes with lengths up to 10..15 bits whose first-level groups
// mix lengths, so that sub-tables have every width, in tiny chunks that
// end the input inside such codes, and cut short.
TEST(InflateDifferential, RandomCompleteCodesWithLongCodes)
{
    Lcg r{13};
    for (unsigned round = 0; round < 150 * Rounds(); round++) {
        unsigned nl = 257 + r.Next(30), nd = 1 + r.Next(30);
        unsigned longest = 10 + r.Next(6);
        std::vector<unsigned> ll = RandomCompleteCode(r, nl, 2 + r.Next(nl - 1), longest, 256);
        std::vector<unsigned> dl = nd == 1 ? std::vector<unsigned>{1}
                                           : RandomCompleteCode(r, nd, 2 + r.Next(nd - 1),
                                                                1 + r.Next(15), 0);
        Codes c = MakeCodes(ll, dl);
        BitWriter w;
        PutStored(w, false, MakeData(2, r.Next(33000), round));
        PutDynamic(w, false, c, RandomSymbols(ll, dl, r, 3000));
        PutDynamic(w, r.Next(2) == 0, c, RandomSymbols(ll, dl, r, 500));
        PutFixed(w, true, Pieces{Lit('z')});
        Bytes stream = w.Finish();
        std::string what = "complete code up to " + std::to_string(longest) + " bits round " +
                           std::to_string(round);
        EXPECT_TRUE(Valid(stream)) << what;
        Same(stream, Fixed(IO_BLOCK_SIZE), what, Pattern);
        Same(stream, Fixed(1 + r.Next(8)), what + " tiny chunks");
        Same(stream, RandomChunks(r), what + " random chunks", Pattern);
        Bytes cut(stream.begin(), stream.begin() + (long)r.Next((unsigned)stream.size()));
        Same(cut, Fixed(1 + r.Next(5)), what + " cut at " + std::to_string(cut.size()));
    }
}

// A complete code spoilt at each position: one length longer (incomplete),
// shorter (over-subscribed), removed, or the only code; and code sets of
// one code of one bit, whose other pattern is invalid.
TEST(InflateDifferential, OneCodeIncompleteAndOverSubscribedSets)
{
    Lcg r{14};
    std::vector<CodeSet> sets = LiteralShareCodes();
    const CodeSet& base = sets[0];
    struct Spoilt {
        std::vector<unsigned> ll, dl;
        std::string what;
    };
    std::vector<Spoilt> cases;
    for (unsigned at = 0; at < 286 + 30; at++)
        for (int change : {1, -1, 0, 99}) {
            Spoilt s{base.ll, base.dl, ""};
            unsigned& l = at < 286 ? s.ll[at] : s.dl[at - 286];
            if (change == 99) {
                // The only code of its set, of one bit.
                std::vector<unsigned>& set = at < 286 ? s.ll : s.dl;
                std::fill(set.begin(), set.end(), 0);
                l = 1;
            } else if (change == 0) {
                l = 0;
            } else if (l + change >= 1 && l + change <= 15) {
                l += change;
            } else {
                continue;
            }
            s.what = "position " + std::to_string(at) + " change " + std::to_string(change);
            cases.push_back(s);
        }
    // One-bit sets the block can use: the end of the block alone, a
    // distance code alone (its other pattern then sent).
    {
        Spoilt s{std::vector<unsigned>(257, 0), std::vector<unsigned>{1}, "end of block alone"};
        s.ll[256] = 1;
        cases.push_back(s);
        Spoilt t{base.ll, std::vector<unsigned>(30, 0), "one distance code"};
        t.dl[r.Next(30)] = 1;
        cases.push_back(t);
    }
    for (size_t i = 0; i < cases.size(); i++) {
        const Spoilt& s = cases[i];
        Codes c = MakeCodes(s.ll, s.dl);
        BitWriter w;
        PutStored(w, false, MakeData(2, 300, 1));
        Pieces p;
        for (unsigned i = 0; i < 200; i++) {
            if (r.Next(3) == 0) {
                unsigned sym = 257 + r.Next(29);
                if (sym >= s.ll.size() || !s.ll[sym])
                    continue;
                p.push_back(Sym(sym));
                p.push_back(RawBits(r.Next(32), sym < 265 ? 0 : sym < 285 ? (sym - 261) / 4 : 0));
                // The distance pattern sent as raw bits: a spare one too.
                p.push_back(RawBits(r.Next(1u << 15), 15));
            } else {
                unsigned char lit = (unsigned char)r.Next(256);
                if (s.ll[lit])
                    p.push_back(Lit(lit));
            }
        }
        if (!s.ll[256])
            p.push_back(RawBits(r.Next(1u << 15), 15));
        PutDynamic(w, false, c, p, s.ll[256] != 0);
        PutFixed(w, true, Pieces{Lit('z')});
        Bytes stream = w.Finish();
        Same(stream, Fixed(IO_BLOCK_SIZE), s.what, Pattern);
        // Chunks of a few bytes for some (each chunk costs the harness a
        // buffer's fill), of a few dozen for the others.
        Same(stream, Fixed(i % 8 == 0 ? 1 + r.Next(7) : 17 + r.Next(48)), s.what + " small chunks");
    }
}

// Out of memory at each table allocation of streams with many sub-tables
// (long codes), paired and unpaired: nothing may be left allocated.
TEST(InflateDifferential, AllocationFailuresWithLongCodes)
{
    Lcg r{15};
    std::vector<CodeSet> sets = LiteralShareCodes();
    for (unsigned round = 0; round < 6; round++) {
        BitWriter w;
        for (unsigned block = 0; block < 4; block++) {
            std::vector<unsigned> ll = RandomCompleteCode(r, 286, 200 + r.Next(87), 15, 256);
            std::vector<unsigned> dl = RandomCompleteCode(r, 30, 30, 15, 0);
            PutDynamic(w, false, MakeCodes(ll, dl), RandomSymbols(ll, dl, r, 300));
            const CodeSet& set = sets[block % sets.size()];
            PutDynamic(w, false, MakeCodes(set.ll, set.dl),
                       LongestDistancesAfterLiterals(set.ll, r, 20));
            PutFixed(w, false, Pieces{Lit('f'), Ref(10, 1)});
        }
        PutFixed(w, true, Pieces{Lit('z')});
        Bytes stream = w.Finish();
        Trace all = Decode(::Inflate, stream, Fixed(IO_BLOCK_SIZE), Zeros, 0);
        unsigned long allocations = HuffmanAllocCount;
        ASSERT_GT(allocations, 20u);
        long live = HuffmanTablesLive;
        for (unsigned long failAt = 1; failAt <= allocations + 1; failAt++) {
            std::string what = "long codes round " + std::to_string(round) + " out of memory at " +
                               std::to_string(failAt);
            Same(stream, failAt % 2 ? Fixed(IO_BLOCK_SIZE) : Fixed(1 + r.Next(16)), what, Pattern,
                 failAt);
            ASSERT_EQ(live, HuffmanTablesLive) << what;
        }
        (void)all;
    }
}

// Code-length sections at their edges: a repeat of the previous length
// first of all, repeats across the literal/distance boundary and past the
// end, the longest zero run, invalid and one-code code-length codes; each
// with the chunk boundary at every byte and cut at every byte.
TEST(InflateDifferential, CodeLengthSectionEdges)
{
    std::vector<CodeSet> sets = LiteralShareCodes();
    const CodeSet& base = sets[3];  // balanced: every symbol has a code
    std::vector<unsigned> all = base.ll;
    all.insert(all.end(), base.dl.begin(), base.dl.end());
    struct Header {
        std::string what;
        std::vector<unsigned> codeLengthCode;
        std::vector<LengthCode> symbols;
        unsigned hclen;
        unsigned hlit = 29, hdist = 29;
    };
    std::vector<Header> rows;
    const std::vector<unsigned> plain = PlainCodeLengthCode();
    rows.push_back(Header{"plain lengths", plain, PlainLengthCodes(all), 15});
    rows.push_back(Header{"runs", plain, RunLengthCodes(all), 15});
    {
        // 16 first: repeats length 0 six times, then the lengths from 6.
        std::vector<LengthCode> s{{16, 3}};
        std::vector<unsigned> rest(all.begin() + 6, all.end());
        for (const LengthCode& c : RunLengthCodes(rest))
            s.push_back(c);
        rows.push_back(Header{"16 first", plain, s, 15});
    }
    {
        // 16 after 17: it repeats the zero.
        std::vector<LengthCode> s{{17, 0}, {16, 0}};
        std::vector<unsigned> rest(all.begin() + 6, all.end());
        for (const LengthCode& c : RunLengthCodes(rest))
            s.push_back(c);
        rows.push_back(Header{"16 after 17", plain, s, 15});
    }
    {
        // A repeat of 16 from the last literal/length lengths into the
        // distance lengths: the last 4 literal lengths and first 2
        // distance lengths all 9... the balanced set has 9 at 282..285 and
        // 4 at the first distances, so the repeat gives those the wrong
        // lengths: a code of other lengths, still decoded by both.
        std::vector<LengthCode> s = PlainLengthCodes(std::vector<unsigned>(all.begin(), all.begin() + 283));
        s.push_back(LengthCode{16, 3});
        for (unsigned i = 289; i < all.size(); i++)
            s.push_back(LengthCode{all[i], 0});
        rows.push_back(Header{"16 across the boundary", plain, s, 15});
    }
    for (unsigned over = 0; over < 3; over++) {
        // A zero run of 18 at the very end, over by `over`.
        std::vector<LengthCode> s = PlainLengthCodes(std::vector<unsigned>(all.begin(), all.begin() + 305));
        s.push_back(LengthCode{18, over});
        rows.push_back(Header{"18 at the end over by " + std::to_string(over), plain, s, 15});
        std::vector<LengthCode> t = PlainLengthCodes(std::vector<unsigned>(all.begin(), all.begin() + 313));
        t.push_back(LengthCode{16, over});
        rows.push_back(Header{"16 at the end over by " + std::to_string(over), plain, t, 15});
    }
    {
        // 138 zeros then the rest: the literals 0..137 without codes.
        std::vector<LengthCode> s{{18, 127}};
        std::vector<unsigned> rest(all.begin() + 138, all.end());
        for (const LengthCode& c : RunLengthCodes(rest))
            s.push_back(c);
        rows.push_back(Header{"18 longest first", plain, s, 15});
    }
    {
        // A code-length code with room left: symbol 18 missing, and its
        // spare pattern sent.
        std::vector<unsigned> cl = plain;
        cl[18] = 0;
        std::vector<LengthCode> s = PlainLengthCodes(std::vector<unsigned>(all.begin(), all.begin() + 100));
        rows.push_back(Header{"incomplete code-length code", cl, s, 15});
        // Over-subscribed: one more 4-bit code.
        std::vector<unsigned> over = plain;
        over[12] = 4;
        rows.push_back(Header{"over-subscribed code-length code", over, PlainLengthCodes(all), 15});
        // One code of one bit: only zeros can be sent.
        std::vector<unsigned> one(19, 0);
        one[18] = 1;
        rows.push_back(Header{"one-bit code-length code", one,
                              std::vector<LengthCode>{{18, 127}, {18, 127}, {18, 29}}, 0});
        // Only four lengths sent (16, 17, 18, 0): nothing but zeros.
        std::vector<unsigned> four(19, 0);
        four[16] = four[17] = four[18] = four[0] = 2;
        rows.push_back(Header{"four code-length codes", four, RunLengthCodes(std::vector<unsigned>(316, 0)), 0});
    }
    // No code-length code at all; counts past the largest.
    rows.push_back(Header{"no code-length code", std::vector<unsigned>(19, 0), {}, 15});
    for (unsigned hlit : {30u, 31u})
        rows.push_back(Header{"HLIT " + std::to_string(hlit), plain, PlainLengthCodes(all), 15, hlit, 29});
    for (unsigned hdist : {30u, 31u})
        rows.push_back(Header{"HDIST " + std::to_string(hdist), plain, PlainLengthCodes(all), 15, 29, hdist});
    for (const Header& h : rows) {
        BitWriter w;
        PutStored(w, false, MakeData(2, 40, 2));
        PutDynamicHeader(w, false, h.hlit, h.hdist, h.hclen, h.codeLengthCode, h.symbols);
        // When the lengths came through whole, a block under the real code.
        Pieces p;
        AddText(p, "code lengths at their edges");
        p.push_back(Ref(30, 5));
        PutPieces(w, MakeCodes(base.ll, base.dl), p);
        PutFixed(w, true, Pieces{Lit('z')});
        Bytes stream = w.Finish();
        for (size_t first = 1; first <= stream.size(); first++)
            if (!Same(stream, std::vector<size_t>{first, IO_BLOCK_SIZE},
                      h.what + " first chunk " + std::to_string(first)))
                break;
        for (size_t chunk : {1u, 2u, 3u, 5u})
            for (size_t cut = 0; cut < stream.size(); cut++) {
                Bytes t(stream.begin(), stream.begin() + (long)cut);
                if (!Same(t, Fixed(chunk), h.what + " cut at " + std::to_string(cut) + " chunk " +
                                               std::to_string(chunk)))
                    break;
            }
    }
}

// A code set whose literals 'w'..'{' have codes of 12 to 15 bits, longer
// than the fast tables reach, beside 5-bit literals that pair: such a
// literal hands a step to the careful path.
CodeSet LongLiteralCodes()
{
    // 'a'..'p' 1/2, the lengths 30/64.
    std::vector<unsigned> ll = LiteralLengths({{'a', 'p' + 1, 5}, {256, 286, 6}});
    // The last 1/32: 'q' at 6 bits, each next literal one bit longer, two at 15.
    for (unsigned s = 'q', len = 6; s <= 'z'; s++, len++)
        ll[s] = len;
    ll['{'] = 15;
    return CodeSet{"long literal codes", ll, CompleteDistanceLengths()};
}

// A literal of the code set: any of those it has, or one near a random byte.
unsigned char AnyCodedLiteral(const std::vector<unsigned>& ll, Lcg& r)
{
    if (r.Next(2))
        return CodedLiteral(ll, r.Next(256));
    std::vector<unsigned char> coded;
    for (unsigned s = 0; s < 256; s++)
        if (ll[s])
            coded.push_back((unsigned char)s);
    return coded[r.Next((unsigned)coded.size())];
}

// Chains of 1..4 short back-references (3..15 bytes; runs of one byte of
// 3..20; copies from the window's older history whose source starts 16..31
// bytes past the bytes the copy's word moves may run over) with 0..3
// literals between, each chain ended by a back-reference of 32,753..32,768
// bytes, every value in turn, which reads the bytes the chain's last copy
// ran over at every position relative to its end. With `split`, a block
// often ends right after a chain's last short copy, the far reference
// coming first in the next block (the same code, the fixed code, or after
// a stored block of 0..3 bytes). The blocks in turn; the last is not final.
std::vector<Pieces> ShortCopyChains(const std::vector<unsigned>& ll, Lcg& r, unsigned chains,
                                    bool split)
{
    std::vector<Pieces> blocks(1);
    unsigned far = 0;
    for (unsigned c = 0; c < chains; c++) {
        for (unsigned n = 1 + r.Next(4); n > 0; n--) {
            for (unsigned k = r.Next(4); k > 0; k--)
                blocks.back().push_back(Lit(AnyCodedLiteral(ll, r)));
            unsigned kind = r.Next(6), length, distance;
            if (kind == 0) {
                length = 3 + r.Next(18);
                distance = 1;
            } else if (kind == 1) {
                length = 3 + r.Next(13);
                distance = 32768 - length - 16 - r.Next(16);
            } else {
                length = 3 + r.Next(13);
                distance = 2 + r.Next(kind == 2 ? 14 : 400);
            }
            blocks.back().push_back(Ref(length, distance));
        }
        if (split && r.Next(3) == 0)
            blocks.emplace_back();
        for (unsigned k = r.Next(4); k > 0; k--)
            blocks.back().push_back(Lit(AnyCodedLiteral(ll, r)));
        blocks.back().push_back(Ref(r.Next(8) ? 3 + r.Next(18) : 258, 32753 + far++ % 16));
    }
    return blocks;
}

// Puts the chains' blocks: the first with `set`, each later one with
// `set`, the fixed code, or after a short stored block.
void PutChainBlocks(BitWriter& w, const CodeSet* set, const std::vector<Pieces>& blocks, Lcg& r)
{
    for (size_t i = 0; i < blocks.size(); i++) {
        unsigned kind = i == 0 ? 0 : r.Next(3);
        if (kind == 2) {
            Bytes stored;
            for (unsigned k = r.Next(4); k > 0; k--)
                stored.push_back((unsigned char)r.Next(256));
            PutStored(w, false, stored);
        }
        PutBlock(w, false, kind == 1 ? nullptr : set, blocks[i]);
    }
}

// Stored bytes that put the window position at `offset` (past the window's
// end for the larger offsets).
void PutStoredUpTo(BitWriter& w, size_t offset)
{
    for (size_t at = 0; at < offset; at += 65535) {
        size_t n = offset - at < 65535 ? offset - at : 65535;
        PutStored(w, false, MakeData(2, n, (unsigned)(offset + at)));
    }
}

// The code sets of the chain tests: those of the literal share, the long
// literal codes and the fixed code (null).
std::vector<const CodeSet*> ChainCodeSets(const std::vector<CodeSet>& sets)
{
    std::vector<const CodeSet*> rows;
    for (const CodeSet& s : sets)
        rows.push_back(&s);
    rows.push_back(nullptr);
    return rows;
}

// The x86-64 BMI2 fast loop leaves the bytes a copy's word moves run over
// as they are and keeps their history in a register, which it must put
// back before anything reads them: a back-reference of more than 32,752
// bytes, the careful path, the next block. Short copies one after another
// keep moving those bytes; the chains read them at every window position
// near the window's end (where the fast loop stops: before and after the
// window wraps) and elsewhere, with chunks so small that the loop stops
// for input after a step or two.
TEST(InflateDifferential, ShortCopiesThenTheLongestDistances)
{
    Lcg r{23};
    std::vector<CodeSet> sets = LiteralShareCodes();
    sets.push_back(LongLiteralCodes());
    static const size_t offsets[] = {0, 1, 3, 17, 4000, 32380, 32393, 32406, 32419, 32432, 32445,
                                     32458, 32471, 32484, 32497, 32510, 32768 + 32390,
                                     32768 + 32431, 32768 + 32472, 65536 + 32455};
    for (const CodeSet* set : ChainCodeSets(sets))
        for (size_t offset : offsets) {
            const std::vector<unsigned> fixedLl = FixedCodes().literalLengths;
            const std::vector<unsigned>& ll = set ? set->ll : fixedLl;
            BitWriter w;
            PutStoredUpTo(w, offset);
            PutChainBlocks(w, set, ShortCopyChains(ll, r, 60 * Rounds(), offset % 2 == 1), r);
            PutFixed(w, true, Pieces{Lit('z'), Ref(40, 32768)});
            Bytes stream = w.Finish();
            std::string what = std::string(set ? set->name : "fixed") + " offset " +
                               std::to_string(offset);
            EXPECT_TRUE(Valid(stream)) << what;
            Same(stream, Fixed(IO_BLOCK_SIZE), what, Pattern);
            Same(stream, Fixed(24 + r.Next(24)), what + " chunks of a step or two", Pattern);
            Same(stream, Fixed(1 + r.Next(23)), what + " tiny chunks", Pattern);
            Same(stream, RandomChunks(r), what + " random chunks", Zeros);
        }
}

// Both decoders on two members in turn, the second starting with the
// window the first left (as the engine decodes one member after another).
bool SameAcrossMembers(const Bytes& first, const Bytes& second, const std::vector<size_t>& chunks,
                       const std::string& what)
{
    Trace a1 = Decode(Previous::Inflate, first, chunks, Pattern, 0);
    Trace a2 = Decode(Previous::Inflate, second, chunks, Kept, 0);
    Trace b1 = Decode(::Inflate, first, chunks, Pattern, 0);
    Trace b2 = Decode(::Inflate, second, chunks, Kept, 0);
    InflateFastLoop = FAST_LOOP_PLAIN;
    Trace p1 = Decode(::Inflate, first, chunks, Pattern, 0);
    Trace p2 = Decode(::Inflate, second, chunks, Kept, 0);
    InflateFastLoop = FAST_LOOP_BY_PROCESSOR;
    auto same = [](const Trace& x, const Trace& y) {
        return x.result == y.result && x.output == y.output && x.events == y.events &&
               x.tablesLive == y.tablesLive;
    };
    EXPECT_TRUE(same(a1, b1)) << what << ": first member, results " << a1.result << "/" << b1.result;
    EXPECT_TRUE(same(a1, p1)) << what << ": first member, plain fast loop";
    EXPECT_TRUE(same(a2, b2)) << what << ": second member, results " << a2.result << "/" << b2.result;
    EXPECT_TRUE(same(a2, p2)) << what << ": second member, plain fast loop";
    return same(a1, b1) && same(a1, p1) && same(a2, b2) && same(a2, p2);
}

// A first member that stops right after a short copy, in the fast loop
// (more than a step's input follows), then a second member whose first
// back-references read the window where the first one stopped: its last
// bytes and the 16 after them, which the copy's word moves ran over. The
// first member stops at the end of its last block, at an invalid distance
// code, at a literal code longer than the fast tables, or cut short.
TEST(InflateDifferential, MembersReadThePreviousMembersLastBytes)
{
    enum Stop { EndOfLastBlock, InvalidDistance, LongLiteral, CutShort };
    static const struct {
        const char* name;
        Stop stop;
    } stops[] = {{"end of the last block", EndOfLastBlock},
                 {"invalid distance code", InvalidDistance},
                 {"literal longer than the fast tables", LongLiteral},
                 {"cut short", CutShort}};
    static const size_t offsets[] = {0, 9, 5000, 32300, 32460, 32768 + 1000, 32768 + 32440};
    Lcg r{24};
    const CodeSet longCodes = LongLiteralCodes();
    const std::vector<unsigned>& ll = longCodes.ll;
    for (const auto& stop : stops)
        for (size_t offset : offsets)
            for (unsigned round = 0; round < 6 * Rounds(); round++) {
                // The first member: chains, then a short copy as its last
                // symbol, and input after it, so that the fast loop decodes it.
                BitWriter w;
                PutStoredUpTo(w, offset);
                std::vector<Pieces> blocks = ShortCopyChains(ll, r, 12, false);
                Pieces& p = blocks.back();
                for (unsigned k = r.Next(4); k > 0; k--)
                    p.push_back(Lit(AnyCodedLiteral(ll, r)));
                unsigned length = 3 + r.Next(13);
                unsigned distance = r.Next(3) == 0 ? 1 : 2 + r.Next(r.Next(2) ? 14 : 400);
                p.push_back(Ref(length, distance));
                size_t end = offset;  // the first member's output
                for (const Pieces& b : blocks)
                    for (const Piece& q : b)
                        end += q.kind == Piece::Literal ? 1 : q.kind == Piece::Match ? q.a : 0;
                Pieces after;  // what follows the stop, at least a step's input
                for (int k = 0; k < 40; k++)
                    after.push_back(Lit(AnyCodedLiteral(ll, r)));
                Codes codes = MakeCodes(longCodes.ll, longCodes.dl);
                if (stop.stop == EndOfLastBlock) {
                    PutDynamic(w, true, codes, p);
                    BitWriter tail;
                    PutFixed(tail, true, after);
                    w.Align();
                    for (unsigned char b : tail.Finish())
                        w.bytes.push_back(b);
                } else if (stop.stop == InvalidDistance) {
                    // In a fixed block, where distance codes 30 and 31 exist.
                    p.push_back(Sym(257));
                    p.push_back(Dist(30 + r.Next(2)));
                    p.insert(p.end(), after.begin(), after.end());
                    PutFixed(w, true, p);
                } else {
                    p.push_back(Lit(stop.stop == LongLiteral ? (unsigned char)('w' + r.Next(5))
                                                             : (unsigned char)'a'));
                    p.insert(p.end(), after.begin(), after.end());
                    PutDynamic(w, true, codes, p);
                }
                Bytes first = w.Finish();
                if (stop.stop == CutShort)
                    first.resize(first.size() - 1 - r.Next(28));
                // The second member: references to the window positions
                // from 16 before the first member's end to 16 after it.
                unsigned at = (unsigned)(end % 32768);
                Pieces q;
                unsigned pos = 0;
                for (int k = -16; k < 16; k += 1 + (int)r.Next(3)) {
                    for (unsigned n = r.Next(3); n > 0; n--, pos++)
                        q.push_back(Lit((unsigned char)r.Next(256)));
                    unsigned target = (at + 32768 + (unsigned)k) % 32768;
                    unsigned d = (pos + 32768 - target) % 32768;
                    if (d == 0)
                        d = 32768;
                    unsigned n = 3 + r.Next(14);
                    q.push_back(Ref(n, d));
                    pos += n;
                }
                q.push_back(Ref(258, 32768));
                BitWriter w2;
                PutFixed(w2, true, q);
                Bytes second = w2.Finish();
                std::string what = std::string(stop.name) + " offset " + std::to_string(offset) +
                                   " round " + std::to_string(round);
                if (!SameAcrossMembers(first, second, Fixed(IO_BLOCK_SIZE), what))
                    return;
                SameAcrossMembers(first, second, Fixed(24 + r.Next(40)), what + " small chunks");
            }
}

// Last of all, since it leaves tables allocated for the rest of the run:
// decodes left from inside FlushOutput in the middle of dynamic blocks, as
// the engine leaves a run it cannot write, never free their blocks' tables,
// so that later blocks find the table storage taken and allocate elsewhere.
// Both decoders must still agree, allocation failures included.
TEST(InflateDifferential, TablesOfDecodesLeftFromFlushOutput)
{
    Lcg r{17};
    Bytes text = Zlib(MakeData(0, 300000, 21), 9, 15, 9, Z_DEFAULT_STRATEGY);
    long before = HuffmanTablesLive;
    // Five blocks' tables: most of the pool the tables come from, not all,
    // so that later blocks take some from it and some from the heap (and
    // none of the left ones is on the heap, where a leak check would see it).
    for (unsigned long at = 1; at <= 5; at++)
        ASSERT_TRUE(AbortedDecode(text, at)) << at;
    ASSERT_GT(HuffmanTablesLive, before);  // the left tables are still counted
    std::vector<CodeSet> sets = LiteralShareCodes();
    for (unsigned round = 0; round < 4; round++) {
        BitWriter w;
        for (unsigned block = 0; block < 3; block++) {
            std::vector<unsigned> ll = RandomCompleteCode(r, 286, 200 + r.Next(87), 15, 256);
            std::vector<unsigned> dl = RandomCompleteCode(r, 30, 30, 15, 0);
            PutDynamic(w, false, MakeCodes(ll, dl), RandomSymbols(ll, dl, r, 2000));
            const CodeSet& set = sets[(round + block) % sets.size()];
            PutDynamic(w, false, MakeCodes(set.ll, set.dl),
                       LongestDistancesAfterLiterals(set.ll, r, 100));
        }
        PutFixed(w, true, Pieces{Lit('z')});
        Bytes stream = w.Finish();
        std::string what = "after left decodes round " + std::to_string(round);
        EXPECT_TRUE(Valid(stream)) << what;
        Same(stream, Fixed(IO_BLOCK_SIZE), what, Pattern);
        Same(stream, RandomChunks(r), what + " random chunks");
        Decode(::Inflate, stream, Fixed(IO_BLOCK_SIZE), Zeros, 0);
        unsigned long allocations = HuffmanAllocCount;
        for (unsigned long failAt = 1; failAt <= allocations + 1; failAt++)
            Same(stream, Fixed(IO_BLOCK_SIZE), what + " out of memory", Pattern, failAt);
    }
    Same(text, Fixed(IO_BLOCK_SIZE), "zlib text after left decodes");
}

}  // namespace

// The decoder against zlib: raw deflate streams that zlib writes, at every
// level and with its strategies and flushes, over several kinds of data and
// around the window and buffer sizes. The output and its CRC-32 must equal
// the original's.
#include "decode.h"
#include "testrandom.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

// Word-like text with lines.
Bytes MakeText(size_t size, unsigned seed)
{
    static const char* words[] = {"the", "window", "of", "a", "decoder", "holds", "bytes",
                                  "Huffman", "codes", "length", "distance", "block", "stored",
                                  "and", "to", "in", "setup", "archive", "member", "Kestal"};
    Lcg r{seed};
    Bytes out;
    while (out.size() < size) {
        const char* w = words[r.Next(20)];
        out.insert(out.end(), w, w + strlen(w));
        out.push_back(r.Next(12) == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

// Structured binary: records of counters, small numbers and noise.
Bytes MakeBinary(size_t size, unsigned seed)
{
    Lcg r{seed};
    Bytes out;
    for (unsigned i = 0; out.size() < size; i++) {
        unsigned v = i * 4 + r.Next(3);
        unsigned char rec[8] = {(unsigned char)v, (unsigned char)(v >> 8), 0, 0,
                                (unsigned char)r.Next(256), (unsigned char)r.Next(4), 0x90, 0xe8};
        out.insert(out.end(), rec, rec + 8);
    }
    out.resize(size);
    return out;
}

Bytes MakeRandom(size_t size, unsigned seed)
{
    Lcg r{seed};
    Bytes out(size);
    for (auto& c : out)
        c = (unsigned char)r.Next(256);
    return out;
}

Bytes MakeRepetitive(size_t size, unsigned seed)
{
    Bytes out;
    const char* unit = seed % 2 ? "abcabcabd" : "\0\0\0\0\0\0\0\0\0\0\0\0";
    while (out.size() < size)
        out.insert(out.end(), unit, unit + 9);
    out.resize(size);
    return out;
}

// A raw deflate stream of `data` from zlib; `flushEvery` nonzero issues a
// full flush (an empty stored block) after each that many input bytes.
Bytes Compress(const Bytes& data, int level, int strategy, size_t flushEvery = 0)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, data.size()) + 1024 + (flushEvery ? data.size() / flushEvery * 16 : 0));
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    size_t at = 0;
    size_t step = flushEvery ? flushEvery : data.size();
    do {
        size_t n = std::min(step, data.size() - at);
        z.next_in = const_cast<unsigned char*>(data.data() + at);
        z.avail_in = (uInt)n;
        at += n;
        int flush = at == data.size() ? Z_FINISH : Z_FULL_FLUSH;
        int r = deflate(&z, flush);
        EXPECT_TRUE(r == Z_OK || r == Z_STREAM_END);
    } while (at < data.size());
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void CheckRoundTrip(const Bytes& data, const Bytes& stream, size_t chunk = IO_BLOCK_SIZE)
{
    Decoded d = Decode(stream, chunk);
    ASSERT_EQ(d.result, 0);
    ASSERT_EQ(d.output.size(), data.size());
    EXPECT_TRUE(d.output == data) << "output differs";
    EXPECT_EQ(crc32(0, d.output.data(), (uInt)d.output.size()),
              crc32(0, data.data(), (uInt)data.size()));
    EXPECT_FALSE(d.partialFlush);
    EXPECT_FALSE(d.overflow);
}

typedef Bytes (*Maker)(size_t, unsigned);
struct Kind {
    const char* name;
    Maker make;
} kinds[] = {{"text", MakeText},
             {"binary", MakeBinary},
             {"random", MakeRandom},
             {"repetitive", MakeRepetitive}};

// The kind in the test log by its name, not as a byte dump.
static void PrintTo(const Kind& k, std::ostream* out)
{
    *out << k.name;
}
const size_t sizes[] = {0, 1, 1000, 28672, 32767, 32768, 32769, 300000};

class ZlibStreams : public testing::TestWithParam<Kind> {};

TEST_P(ZlibStreams, EveryLevel)
{
    for (size_t size : sizes) {
        Bytes data = GetParam().make(size, (unsigned)size);
        for (int level = 0; level <= 9; level++) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", level " << level);
            CheckRoundTrip(data, Compress(data, level, Z_DEFAULT_STRATEGY));
        }
    }
}

TEST_P(ZlibStreams, Strategies)
{
    const struct {
        const char* name;
        int strategy;
    } strategies[] = {{"fixed", Z_FIXED}, {"huffman only", Z_HUFFMAN_ONLY}, {"rle", Z_RLE},
                      {"filtered", Z_FILTERED}};
    for (size_t size : sizes) {
        Bytes data = GetParam().make(size, (unsigned)size + 1);
        for (const auto& s : strategies) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", " << s.name);
            CheckRoundTrip(data, Compress(data, 6, s.strategy));
        }
    }
}

TEST_P(ZlibStreams, FullFlushes)
{
    for (size_t size : sizes) {
        Bytes data = GetParam().make(size, (unsigned)size + 2);
        for (size_t every : {size_t(1), size_t(777), size_t(10000)}) {
            if (every == 1 && size > 1000)
                continue;
            SCOPED_TRACE(testing::Message() << "size " << size << ", flush every " << every);
            CheckRoundTrip(data, Compress(data, 6, Z_DEFAULT_STRATEGY, every));
        }
    }
}

// Chunk boundaries anywhere: the byte reader refills after every byte.
TEST_P(ZlibStreams, SmallInputChunks)
{
    Bytes data = GetParam().make(70000, 3);
    for (int level : {0, 1, 9}) {
        Bytes stream = Compress(data, level, Z_DEFAULT_STRATEGY);
        for (size_t chunk : {size_t(1), size_t(2), size_t(5), size_t(1000)}) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", chunk " << chunk);
            CheckRoundTrip(data, stream, chunk);
        }
    }
}

// The fast loop reads ahead of the careful path but hands over where the
// careful path would stand: a stream decoded in chunks where the fast loop
// runs gives what chunks too small for it give (every symbol through
// ReadByte), down to the input taken at each FlushOutput and at the end.
// Whole, cut short and with a flipped bit, so that the handover at an
// invalid code and at the end of the data is compared too.
TEST_P(ZlibStreams, FastLoopTakesInputAsTheCarefulPath)
{
    Bytes data = GetParam().make(200000, 5);
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
        for (int level : {1, 6, 9}) {
            Bytes whole = Compress(data, level, strategy);
            Bytes cut(whole.begin(), whole.begin() + (long)whole.size() / 2);
            Bytes flipped = whole;
            flipped[flipped.size() / 3] ^= 0x10;
            for (const Bytes* stream : {&whole, &cut, &flipped}) {
                Decoded careful = Decode(*stream, 7);
                unsigned long long trace = MemIoTakenTrace;
                size_t taken = MemIoTakenAtEnd;
                unsigned long endReads = MemIoEndReads;
                for (size_t chunk : {size_t(16), size_t(17), size_t(250), size_t(4099),
                                     size_t(IO_BLOCK_SIZE)}) {
                    SCOPED_TRACE(testing::Message() << "strategy " << strategy << ", level "
                                                    << level << ", stream "
                                                    << (stream == &whole ? "whole" : stream == &cut ? "cut" : "flipped")
                                                    << ", chunk " << chunk);
                    Decoded fast = Decode(*stream, chunk);
                    EXPECT_EQ(careful.result, fast.result);
                    EXPECT_TRUE(careful.output == fast.output);
                    EXPECT_EQ(trace, MemIoTakenTrace);
                    EXPECT_EQ(taken, MemIoTakenAtEnd);
                    EXPECT_EQ(endReads, MemIoEndReads);
                }
            }
        }
    }
}

// What the decoder took of the member but the stream did not use: a
// stream followed by bytes of something else (as a data descriptor follows
// a streamed member's data) ends exactly where zlib says it ends, whatever
// the chunks, the level and the bits left over in its last byte; bytes the
// bit input added past the member's end do not count.
TEST_P(ZlibStreams, UnusedInputEndsWhereTheStreamEnds)
{
    for (size_t size : {size_t(0), size_t(1), size_t(1000), size_t(70000)}) {
        Bytes data = GetParam().make(size, (unsigned)size + 7);
        for (int level : {0, 1, 9}) {
            Bytes stream = Compress(data, level, Z_DEFAULT_STRATEGY);
            for (size_t trailer : {size_t(0), size_t(1), size_t(2), size_t(16)}) {
                Bytes member = stream;
                for (size_t i = 0; i < trailer; i++)
                    member.push_back((unsigned char)(0x50 + i));
                for (size_t chunk : {size_t(1), size_t(17), size_t(IO_BLOCK_SIZE)}) {
                    SCOPED_TRACE(testing::Message() << "size " << size << ", level " << level
                                                    << ", trailer " << trailer << ", chunk "
                                                    << chunk);
                    Decoded d = Decode(member, chunk);
                    ASSERT_EQ(0, d.result);
                    EXPECT_TRUE(d.output == data);
                    EXPECT_EQ(stream.size(), MemIoTakenAtEnd - UnusedInputBytes());
                }
            }
        }
    }
}

// A stream whose last code is short, after which the bit input's lookup
// reaches past the member's end and adds filler: the filler is no byte of
// the member. The end-of-block code is 1 bit long, the literals 2 to 9.
TEST(UnusedInput, FillerIsNotCounted)
{
    std::vector<unsigned> lit(257, 0), dist(1, 1);
    lit[256] = 1;
    for (unsigned i = 0; i < 8; i++)
        lit['a' + i] = 2 + i;
    lit['i'] = 9;
    Pieces pieces;
    AddText(pieces, "ab");
    BitWriter w;
    PutDynamic(w, true, MakeCodes(lit, dist), pieces);
    Bytes stream = w.Finish();
    for (size_t trailer : {size_t(0), size_t(1), size_t(3)}) {
        Bytes member = stream;
        member.insert(member.end(), trailer, 0x5A);
        SCOPED_TRACE(testing::Message() << "trailer " << trailer);
        Decoded d = Decode(member, 1);
        ASSERT_EQ(0, d.result);
        EXPECT_EQ(Bytes({'a', 'b'}), d.output);
        EXPECT_EQ(stream.size(), MemIoTakenAtEnd - UnusedInputBytes());
    }
}

INSTANTIATE_TEST_SUITE_P(Data, ZlibStreams, testing::ValuesIn(kinds),
                         [](const testing::TestParamInfo<Kind>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace

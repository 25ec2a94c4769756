// The decoder on hand-built streams: every failure of the result table, the
// edge cases of the format and of the window and output buffer, truncation,
// and out-of-memory inside a block. These need no zlib and run in both
// builds (under Wine for the Windows one).
#include "decode.h"
#include "testrandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

Bytes Text(const char* s) { return Bytes(s, s + strlen(s)); }

// Code lengths for a dynamic block: every symbol 0 except those listed.
std::vector<unsigned> Lengths(unsigned n, std::initializer_list<std::pair<unsigned, unsigned>> set)
{
    std::vector<unsigned> l(n, 0);
    for (auto& p : set)
        l[p.first] = p.second;
    return l;
}

// A dynamic block header whose code lengths are given symbol by symbol.
Bytes DynamicHeaderOnly(unsigned hlit, unsigned hdist, const std::vector<unsigned>& codeLengthCode,
                        const std::vector<LengthCode>& symbols, Pieces tail = Pieces())
{
    BitWriter w;
    PutDynamicHeader(w, true, hlit, hdist, 15, codeLengthCode, symbols);
    for (const Piece& p : tail)
        w.Put(p.a, p.extraBits);
    return w.Finish();
}

Bytes Dynamic(const std::vector<unsigned>& lit, const std::vector<unsigned>& dist,
              const Pieces& pieces, bool endOfBlock = true)
{
    BitWriter w;
    PutDynamic(w, true, MakeCodes(lit, dist), pieces, endOfBlock);
    return w.Finish();
}

Bytes Fixed(const Pieces& pieces, bool endOfBlock = true)
{
    BitWriter w;
    PutFixed(w, true, pieces, endOfBlock);
    return w.Finish();
}

Pieces Repeat(unsigned char c, unsigned count)
{
    return Pieces(count, Lit(c));
}

struct StreamCase {
    const char* name;
    Bytes stream;
    int result;
    Bytes output;  // checked when the result is 0
};

class InflateStreams : public testing::Test {
protected:
    void SetUp() override
    {
        HuffmanFailAllocAt = 0;
        HuffmanTablesLive = 0;
    }
    void TearDown() override
    {
        HuffmanFailAllocAt = 0;
        EXPECT_EQ(HuffmanTablesLive, 0) << "tables left allocated";
    }
};

// Literals 'a' and end of block, one bit each.
const std::vector<unsigned> kTwoLiterals = Lengths(257, {{'a', 1}, {256, 1}});
// 'a', end of block, lengths 3 and 4: two bits each.
const std::vector<unsigned> kLitAndLengths = Lengths(259, {{'a', 2}, {256, 2}, {257, 2}, {258, 2}});

std::vector<StreamCase> FailureCases()
{
    std::vector<StreamCase> cases;
    const std::vector<unsigned> clc = PlainCodeLengthCode();
    auto add = [&](const char* name, Bytes stream, int result, Bytes output = Bytes()) {
        cases.push_back(StreamCase{name, stream, result, output});
    };

    {
        BitWriter w;
        PutStored(w, false, Bytes());
        PutFixed(w, true, Pieces{Lit('a')});
        add("stored LEN 0 then next block", w.Finish(), 0, Text("a"));
    }
    {
        BitWriter w;
        w.Put(1, 1);
        w.Put(0, 2);
        w.Align();
        w.Put(5, 16);
        w.Put((~5u & 0xffff) ^ 1, 16);
        w.Put(0x41414141, 32);
        w.Put(0x41, 8);
        add("stored LEN/NLEN mismatch", w.Finish(), 1);
    }
    {
        BitWriter w;
        w.Put(1, 1);
        w.Put(3, 2);
        add("block type 3", w.Finish(), 2);
    }
    {
        BitWriter w;
        PutStored(w, false, Text("ok"));
        w.Put(1, 1);
        w.Put(3, 2);
        add("block type 3 after a block", w.Finish(), 2);
    }
    add("287 literal/length codes", DynamicHeaderOnly(30, 0, clc, {}), 1);
    add("288 literal/length codes", DynamicHeaderOnly(31, 0, clc, {}), 1);
    add("31 distance codes", DynamicHeaderOnly(0, 30, clc, {}), 1);
    add("32 distance codes", DynamicHeaderOnly(0, 31, clc, {}), 1);
    // Whole blocks that would decode if the limit were not checked: each
    // breaks exactly one of them, by one code, and uses no symbol beyond it.
    add("287 literal/length codes in a whole block",
        Dynamic(Lengths(287, {{'a', 1}, {256, 1}}), Lengths(30, {{0, 1}}), Pieces{Lit('a')}), 1);
    add("31 distance codes in a whole block",
        Dynamic(Lengths(286, {{'a', 1}, {256, 1}}), Lengths(31, {{0, 1}}), Pieces{Lit('a')}), 1);
    add("286 literal/length and 30 distance codes are allowed",
        Dynamic(Lengths(286, {{'a', 1}, {256, 1}}), Lengths(30, {{0, 1}}), Pieces{Lit('a')}), 0,
        Text("a"));
    {
        // 257 + 1 lengths, but two repeats of 138 zeros.
        add("repeat past the end", DynamicHeaderOnly(0, 0, clc, {{18, 127}, {18, 127}}), 1);
        std::vector<LengthCode> s = RunLengthCodes(kTwoLiterals);
        s.push_back(LengthCode{16, 0});  // previous (1) three times: one too many
        add("repeat 16 past the last distance length", DynamicHeaderOnly(0, 0, clc, s), 1);
    }
    {
        // 257 + 1 lengths: symbols 0 to 254 zero, 255 one, then a repeat of
        // three ones for 256, the distance code and one length more. Were
        // the last one let through, the block would be whole: literal 255
        // and end of block of one bit each, one one-bit distance code.
        std::vector<unsigned> lit = Lengths(257, {{255, 1}, {256, 1}});
        std::vector<LengthCode> s = RunLengthCodes(std::vector<unsigned>(lit.begin(), lit.begin() + 256));
        s.push_back(LengthCode{16, 0});
        BitWriter w;
        PutDynamicHeader(w, true, 0, 0, 15, clc, s);
        PutPieces(w, MakeCodes(lit, {1}), Pieces{Lit(255)});
        add("repeat 16 ending one past the last distance length", w.Finish(), 1);
    }
    {
        // Repeat 16 first: three zeros for symbols 0 to 2.
        std::vector<unsigned> rest(kTwoLiterals.begin() + 3, kTwoLiterals.end());
        rest.push_back(1);  // the distance code
        std::vector<LengthCode> s{{16, 0}};
        for (const LengthCode& c : RunLengthCodes(rest))
            s.push_back(c);
        BitWriter w;
        PutDynamicHeader(w, true, 0, 0, 15, clc, s);
        PutPieces(w, MakeCodes(kTwoLiterals, {1}), Repeat('a', 3));
        add("repeat 16 first repeats length 0", w.Finish(), 0, Text("aaa"));
    }
    {
        // 258 literal/length lengths and 30 distance lengths: one run of 30
        // zeros covers symbol 257 and distance symbols 0 to 28.
        std::vector<unsigned> lit = Lengths(258, {{'a', 1}, {256, 1}});
        std::vector<unsigned> dist = Lengths(30, {{29, 1}});
        std::vector<unsigned> all = lit;
        all.insert(all.end(), dist.begin(), dist.end());
        BitWriter w;
        PutDynamicHeader(w, true, 1, 29, 15, clc, RunLengthCodes(all));
        PutPieces(w, MakeCodes(lit, dist), Pieces{Lit('a'), Lit('a')});
        add("repeat from literal into distance lengths", w.Finish(), 0, Text("aa"));
    }
    {
        std::vector<unsigned> incomplete = Lengths(19, {{0, 2}, {1, 2}, {18, 2}});
        add("incomplete code-length code", DynamicHeaderOnly(0, 0, incomplete, {}), 1);
        std::vector<unsigned> over = Lengths(19, {{0, 2}, {1, 2}, {2, 2}, {17, 2}, {18, 2}});
        add("over-subscribed code-length code", DynamicHeaderOnly(0, 0, over, {}), 2);
        std::vector<unsigned> none(19, 0);
        add("code-length code without codes", DynamicHeaderOnly(0, 0, none, {}), 1);
        // One one-bit code-length code (symbol 0 is pattern 0); pattern 1 is
        // the invalid code.
        std::vector<unsigned> single = Lengths(19, {{0, 1}});
        add("invalid code-length symbol",
            DynamicHeaderOnly(0, 0, single, {{0, 0}, {0, 0}}, Pieces{RawBits(1, 1)}), 1);
    }
    add("incomplete literal/length code",
        Dynamic(Lengths(257, {{'a', 2}, {'b', 2}, {256, 2}}), {1}, Pieces{Lit('a')}), 1);
    add("over-subscribed literal/length code",
        Dynamic(Lengths(257, {{'a', 1}, {'b', 1}, {256, 1}}), {1}, Pieces()), 2);
    add("incomplete distance code",
        Dynamic(kTwoLiterals, Lengths(3, {{0, 2}, {1, 2}, {2, 2}}), Pieces{Lit('a')}), 1);
    add("over-subscribed distance code",
        Dynamic(kTwoLiterals, Lengths(3, {{0, 1}, {1, 1}, {2, 1}}), Pieces()), 2);
    add("literal/length code without codes", Dynamic(std::vector<unsigned>(257, 0), {1}, Pieces(), false),
        1);
    {
        // Distance code: a single one-bit code for distance 1 (pattern 0).
        Pieces p{Lit('a'), Ref(3, 1), Ref(4, 1)};
        add("single one-bit distance code", Dynamic(kLitAndLengths, {1}, p), 0, Text("aaaaaaaa"));
        Pieces bad{Lit('a'), Sym(257), RawBits(1, 1)};
        add("other one-bit distance pattern", Dynamic(kLitAndLengths, {1}, bad, false), 1);
    }
    add("literal/length code of only end of block",
        Dynamic(Lengths(257, {{256, 1}}), {0}, Pieces()), 0, Bytes());
    add("no distance codes, literals only", Dynamic(kTwoLiterals, {0}, Repeat('a', 2)), 0,
        Text("aa"));
    add("no distance codes, a length", Dynamic(kLitAndLengths, {0}, Pieces{Lit('a'), Sym(257)}, false),
        1);
    add("fixed symbol 286", Fixed(Pieces{Lit('a'), Sym(286)}, false), 1);
    add("fixed symbol 287", Fixed(Pieces{Lit('a'), Sym(287)}, false), 1);
    add("fixed distance 30", Fixed(Pieces{Lit('a'), Sym(257), Dist(30)}, false), 1);
    add("fixed distance 31", Fixed(Pieces{Lit('a'), Sym(257), Dist(31)}, false), 1);
    add("length 258 distance 1", Fixed(Pieces{Lit('x'), Ref(258, 1)}), 0, Bytes(259, 'x'));
    add("symbol 284 with all extra bits is 258",
        Fixed(Pieces{Lit('x'), Sym(284), RawBits(31, 5), Dist(0)}), 0, Bytes(259, 'x'));
    add("symbol 285 is 258", Fixed(Pieces{Lit('y'), Sym(285), Dist(0)}), 0, Bytes(259, 'y'));
    {
        // A distance reaching past the member's first byte reads the
        // zero-filled window.
        Bytes expect(4, 0);
        expect.push_back('z');
        add("distance before the first byte", Fixed(Pieces{Ref(4, 100), Lit('z')}), 0, expect);
    }
    {
        Bytes s = Fixed(Pieces{Lit('o'), Lit('k')});
        Bytes garbage = {0xff, 0x07, 0x00, 0x13};
        s.insert(s.end(), garbage.begin(), garbage.end());
        add("data after the last block is ignored", s, 0, Text("ok"));
    }
    add("empty output", Fixed(Pieces()), 0, Bytes());
    add("empty input", Bytes(), 1);
    add("no last block: runs into the filler", Bytes{0x02}, 1);
    {
        BitWriter w;
        PutStored(w, true, Text("hello"));
        Bytes s = w.Finish();
        s.resize(s.size() - 2);
        add("stored block cut short", s, 1);
        BitWriter l;
        l.Put(1, 1);
        l.Put(0, 2);
        l.Align();
        l.Put(0xffff, 16);
        l.Put(0, 16);
        add("stored block of 65535 bytes with none there", l.Finish(), 1);
    }
    return cases;
}

TEST_F(InflateStreams, FailureAndEdgeCases)
{
    for (const StreamCase& c : FailureCases()) {
        for (size_t chunk : {size_t(IO_BLOCK_SIZE), size_t(1), size_t(3)}) {
            SCOPED_TRACE(testing::Message() << c.name << ", chunk " << chunk);
            Decoded d = Decode(c.stream, chunk);
            EXPECT_EQ(d.result, c.result);
            if (c.result == 0 && d.result == 0) {
                EXPECT_EQ(d.output, c.output);
            }
            if (c.result != 0) {
                EXPECT_TRUE(d.output.empty()) << "a failed short member passed bytes on";
            }
            EXPECT_FALSE(d.overflow);
        }
    }
}

Bytes RandomBytes(unsigned seed, size_t count)
{
    Lcg r{seed};
    Bytes bytes;
    for (size_t i = 0; i < count; i++)
        bytes.push_back((unsigned char)r.Next(256));
    return bytes;
}

// head in stored blocks, then the pieces in a fixed block: the stream must
// decode to head and the pieces' expansion over it.
void ExpectDecodedAfterHistory(const Bytes& head, const Pieces& p)
{
    Bytes expect = head;
    Bytes tail = Expand(p, head);
    expect.insert(expect.end(), tail.begin(), tail.end());
    BitWriter w;
    for (size_t at = 0; at < head.size(); at += 65535)
        PutStored(w, false, Bytes(head.begin() + (long)at,
                                  head.begin() + (long)std::min(head.size(), at + 65535)));
    PutFixed(w, true, p);
    Decoded d = Decode(w.Finish());
    ASSERT_EQ(d.result, 0);
    EXPECT_TRUE(d.output == expect);
}

Pieces RandomPieces(Lcg& r, size_t outputSize, unsigned maxDistance, size_t history = 0)
{
    Pieces p;
    size_t made = 0;
    while (made < outputSize) {
        size_t left = outputSize - made;
        size_t have = history + made;
        if (have >= 1 && left >= 3 && r.Next(3) == 0) {
            unsigned length = 3 + r.Next(r.Next(4) == 0 ? 256 : 16);
            if (length > left)
                length = (unsigned)left;
            unsigned limit = (unsigned)(have < maxDistance ? have : maxDistance);
            unsigned distance = 1 + (r.Next(2) ? r.Next(limit) : r.Next(limit < 16 ? limit : 16));
            p.push_back(Ref(length, distance));
            made += length;
        } else {
            p.push_back(Lit((unsigned char)("etaoin shrdlu\n\x00\xff"[r.Next(16)])));
            made++;
        }
    }
    return p;
}

// A stream of fixed, stored and dynamic blocks with the given output size.
Bytes MixedStream(const Pieces& pieces, Bytes* expect, unsigned seed)
{
    *expect = Expand(pieces);
    Lcg r{seed};
    BitWriter w;
    // The fixed code's lengths without symbols 286 and 287, made complete
    // again, and 30 distance codes.
    std::vector<unsigned> lit = FixedCodes().literalLengths;
    lit.resize(286);
    lit[280] = lit[281] = 7;
    std::vector<unsigned> dist(30, 5);
    dist[0] = dist[1] = 4;
    Codes dynamic = MakeCodes(lit, dist);
    size_t i = 0, out = 0;
    int kind = 0;
    while (i < pieces.size() || kind == 0) {
        size_t count = 1 + r.Next(3000);
        if (count > pieces.size() - i)
            count = pieces.size() - i;
        Pieces block(pieces.begin() + (long)i, pieces.begin() + (long)(i + count));
        bool last = i + count == pieces.size();
        size_t blockOut = Expand(block, Bytes(expect->begin(), expect->begin() + (long)out)).size();
        switch (kind++ % 3) {
        case 0:
            PutFixed(w, last, block);
            break;
        case 1:
            if (blockOut <= 65535) {
                PutStored(w, last, Bytes(expect->begin() + (long)out,
                                         expect->begin() + (long)(out + blockOut)));
                break;
            }
            // fall through
        default:
            PutDynamic(w, last, dynamic, block);
            break;
        }
        i += count;
        out += blockOut;
        if (last)
            break;
    }
    return w.Finish();
}

// Outputs around the window and buffer sizes, through all three block
// types, in chunks of several sizes.
TEST_F(InflateStreams, OutputsAroundWindowAndBufferSizes)
{
    const size_t sizes[] = {0,     1,     2,     28671, 28672, 28673, 32767,
                            32768, 32769, 57344, 65536, 65537, 200000};
    for (size_t size : sizes) {
        Lcg r{size + 1};
        Pieces pieces = RandomPieces(r, size, 32768);
        Bytes expect;
        Bytes stream = MixedStream(pieces, &expect, (unsigned)size);
        ASSERT_EQ(expect.size(), size);
        for (size_t chunk : {size_t(IO_BLOCK_SIZE), size_t(1), size_t(7), size_t(4096)}) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", chunk " << chunk);
            Decoded d = Decode(stream, chunk);
            ASSERT_EQ(d.result, 0);
            EXPECT_TRUE(d.output == expect) << "output differs";
            EXPECT_FALSE(d.partialFlush);
            EXPECT_FALSE(d.overflow);
            EXPECT_EQ(d.flushes, size / IO_BLOCK_SIZE);
        }
    }
}

// Copies that meet the end of the window: the destination, the source, and
// a source above the write position that overlaps it.
TEST_F(InflateStreams, CopiesAcrossTheWindowEnd)
{
    struct Case {
        const char* name;
        size_t before;  // output before the reference
        unsigned length, distance;
    } cases[] = {
        {"destination crosses the end", 32760, 20, 100},
        {"destination crosses, overlapping", 32766, 258, 3},
        {"source crosses the end", 32768 + 10, 30, 20},
        {"distance 32768", 40000, 258, 32768},
        {"source above, overlapping", 32868, 258, 32718},
        {"source above, far", 32768 + 1000, 258, 32000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pieces p{Ref(c.length, c.distance), Lit('!'), Ref(c.length, c.distance)};
        ExpectDecodedAfterHistory(RandomBytes(7, c.before), p);
    }
}

// A block copy may move a few bytes past its end and put them back; a
// reference reaching back nearly 32 KB reads exactly those bytes next.
TEST_F(InflateStreams, HistoryJustPastACopyStaysIntact)
{
    Pieces p{Ref(3, 50),  Ref(8, 32765), Ref(4, 9),    Ref(10, 32766), Lit('#'),
             Ref(3, 32768), Ref(9, 8),   Ref(12, 32760), Ref(3, 1),    Ref(20, 32767)};
    ExpectDecodedAfterHistory(RandomBytes(17, 40000), p);
}

// Longer codes than the first-level widths: literal/length codes of 12 and
// 13 bits, distance codes of up to 15 bits.
TEST_F(InflateStreams, CodesThatNeedSubTables)
{
    std::vector<unsigned> lit(286, 0);
    lit['e'] = 1;
    lit['t'] = 2;
    lit['a'] = 3;
    lit['o'] = 4;
    unsigned twelve = 0;
    for (unsigned v = 0; v < 286; v++) {
        if (lit[v])
            continue;
        lit[v] = twelve < 230 ? 12 : 13;
        twelve++;
    }
    std::vector<unsigned> dist(30, 0);
    for (unsigned v = 0; v < 14; v++)
        dist[v] = v + 1;
    dist[14] = dist[15] = 15;
    Lcg r{99};
    Pieces p = RandomPieces(r, 50000, 256);
    BitWriter w;
    PutDynamic(w, true, MakeCodes(lit, dist), p);
    Decoded d = Decode(w.Finish());
    ASSERT_EQ(d.result, 0);
    EXPECT_TRUE(d.output == Expand(p));
}

// Every proper prefix of a valid stream ends with result 1, without
// passing on more than the full stream's output.
TEST_F(InflateStreams, TruncationAtEveryByteOffset)
{
    Lcg r{5};
    Pieces pieces = RandomPieces(r, 3000, 32768);
    Bytes expect;
    Bytes stream = MixedStream(pieces, &expect, 11);
    ASSERT_EQ(Decode(stream).result, 0);
    for (size_t n = 0; n < stream.size(); n++) {
        Bytes cut(stream.begin(), stream.begin() + (long)n);
        Decoded d = Decode(cut, n % 2 ? 1 : IO_BLOCK_SIZE);
        EXPECT_EQ(d.result, 1) << "prefix of " << n << " bytes";
        EXPECT_LE(d.output.size(), expect.size());
    }
}

// The window persists from member to member within one extraction.
TEST_F(InflateStreams, WindowCarriesOverBetweenMembers)
{
    Bytes first = RandomBytes(3, 32770);
    BitWriter w;
    PutStored(w, false, Bytes(first.begin(), first.begin() + 30000));
    PutStored(w, true, Bytes(first.begin() + 30000, first.end()));
    Decoded one = Decode(w.Finish(), IO_BLOCK_SIZE, true);
    ASSERT_EQ(one.result, 0);
    ASSERT_TRUE(one.output == first);

    // The second member starts at window position 0; distance 5 reaches the
    // first member's bytes at positions 32763 to 32765.
    Decoded two = Decode(Fixed(Pieces{Ref(3, 5)}), IO_BLOCK_SIZE, false);
    ASSERT_EQ(two.result, 0);
    EXPECT_EQ(two.output, Bytes(first.begin() + 32763, first.begin() + 32766));
}

// Out of memory while building a block's tables: result 3, nothing left
// allocated, nothing of the block passed on.
TEST_F(InflateStreams, OutOfMemoryInABlock)
{
    std::vector<unsigned> lit(286, 0);
    for (unsigned v = 0; v < 286; v++)
        lit[v] = v < 254 ? 8 : 12;  // needs sub-tables: more than one allocation
    Bytes fixed = Fixed(Pieces{Lit('a')});
    Bytes dynamic = Dynamic(lit, {1}, Pieces{Lit('a')});
    struct Case {
        const char* name;
        const Bytes* stream;
    } cases[] = {{"fixed", &fixed}, {"dynamic", &dynamic}};
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        HuffmanFailAllocAt = 0;
        HuffmanAllocCount = 0;
        ASSERT_EQ(Decode(*c.stream).result, 0) << c.name;
        unsigned long allocations = HuffmanAllocCount;
        ASSERT_GE(allocations, 2u);
        for (unsigned long n = 1; n <= allocations; n++) {
            SCOPED_TRACE(testing::Message() << c.name << ", failing allocation " << n);
            HuffmanAllocCount = 0;
            HuffmanFailAllocAt = n;
            Decoded d = Decode(*c.stream);
            EXPECT_EQ(d.result, 3);
            EXPECT_EQ(HuffmanTablesLive, 0);
            EXPECT_TRUE(d.output.empty());
        }
    }
    HuffmanFailAllocAt = 0;
    testing::internal::GetCapturedStderr();
}

}  // namespace

// The table builder on its own: results, widths, the decode of every code
// through the levels, and clean failure (over-subscription, out of memory).
#include "inflate.h"
#include "streamwriter.h"

#include <gtest/gtest.h>

#include <stdint.h>

namespace {

struct Built {
    int result;
    HuffmanEntry* table;
    int width;
};

Built Build(const std::vector<unsigned>& lengths, unsigned s, const unsigned short* base,
            const unsigned short* extra, int width)
{
    Built b;
    b.table = reinterpret_cast<HuffmanEntry*>(uintptr_t(1));  // sentinel: "not written"
    b.width = width;
    b.result = BuildHuffmanTable(lengths.data(), (unsigned)lengths.size(), s, base, extra,
                                 &b.table, &b.width);
    return b;
}

// What one walk through the tables found for a bit pattern.
struct Walk {
    const HuffmanEntry* entry;  // the final (symbol or invalid) entry
    unsigned bits;              // Bits summed over the levels
    unsigned levels;
};

// Looks `pattern` (stream bits, first bit in bit 0) up as the decoder does.
Walk Lookup(const HuffmanEntry* table, int width, unsigned pattern)
{
    Walk w{nullptr, 0, 1};
    const HuffmanEntry* e = &table[pattern & MaskBits[width]];
    while (e->Op > OP_SIMPLE && e->Op != OP_INVALID) {
        w.bits += e->Bits;
        unsigned sub = e->Op - OP_SIMPLE;
        e = &e->Next[(pattern >> w.bits) & MaskBits[sub]];
        w.levels++;
    }
    w.bits += e->Bits;
    w.entry = e;
    return w;
}

unsigned Reverse(unsigned code, unsigned length)
{
    unsigned r = 0;
    for (unsigned i = 0; i < length; i++)
        r |= ((code >> i) & 1u) << (length - 1 - i);
    return r;
}

std::vector<unsigned> FixedLiteralLengths()
{
    std::vector<unsigned> l(288);
    for (unsigned i = 0; i < 288; i++)
        l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    return l;
}

// Every symbol with a code decodes to itself (simple symbols) through one
// entry per level, with Bits summing to its length; every pattern that no
// code takes is invalid.
void CheckEverySymbol(const std::vector<unsigned>& lengths, int width, unsigned longest)
{
    SCOPED_TRACE(testing::Message() << "width " << width);
    Built b = Build(lengths, (unsigned)lengths.size(), nullptr, nullptr, width);
    ASSERT_LE(b.result, 1);
    std::vector<unsigned> codes = CanonicalCodes(lengths);
    for (size_t v = 0; v < lengths.size(); v++) {
        if (!lengths[v])
            continue;
        unsigned pattern = Reverse(codes[v], lengths[v]);
        // Higher bits beyond the code must not matter.
        for (unsigned junk : {0u, 0xffffu << lengths[v]}) {
            Walk w = Lookup(b.table, b.width, pattern | (junk & 0xffff));
            ASSERT_EQ(w.entry->Op, v < 256 ? OP_SIMPLE : OP_END_OF_BLOCK) << "symbol " << v;
            EXPECT_EQ(w.entry->Value, v);
            EXPECT_EQ(w.bits, lengths[v]) << "symbol " << v;
            EXPECT_LE(w.levels, 1 + (lengths[v] > (unsigned)b.width
                                         ? (lengths[v] - b.width + b.width - 1) / b.width : 0));
        }
    }
    // Exhaustively: every pattern of `longest` bits either is some code's
    // pattern followed by anything, or invalid.
    unsigned valid = 0;
    for (unsigned p = 0; p < (1u << longest); p++) {
        Walk w = Lookup(b.table, b.width, p);
        if (w.entry->Op == OP_INVALID)
            continue;
        unsigned v = w.entry->Value;
        ASSERT_EQ(Reverse(codes[v], lengths[v]), p & MaskBits[lengths[v]]);
        valid++;
    }
    unsigned taken = 0;
    for (unsigned l : lengths)
        if (l)
            taken += 1u << (longest - l);
    EXPECT_EQ(valid, taken);
    FreeHuffmanTable(b.table);
    EXPECT_EQ(HuffmanTablesLive, 0);
}

class HuffmanTest : public testing::Test {
protected:
    void SetUp() override
    {
        HuffmanFailAllocAt = 0;
        HuffmanAllocCount = 0;
        HuffmanTablesLive = 0;
    }
    void TearDown() override
    {
        HuffmanFailAllocAt = 0;
        EXPECT_EQ(HuffmanTablesLive, 0) << "tables left allocated";
    }
};

TEST_F(HuffmanTest, FixedLiteralSetIsCompleteWith286And287Invalid)
{
    Built b = Build(FixedLiteralLengths(), 257, LengthBase, LengthExtra, 7);
    ASSERT_EQ(b.result, 0);
    EXPECT_EQ(b.width, 7);
    std::vector<unsigned> codes = CanonicalCodes(FixedLiteralLengths());
    for (unsigned v : {0u, 143u, 144u, 255u, 256u, 257u, 264u, 265u, 284u, 285u, 286u, 287u}) {
        unsigned len = FixedLiteralLengths()[v];
        Walk w = Lookup(b.table, b.width, Reverse(codes[v], len));
        EXPECT_EQ(w.bits, len) << v;
        if (v < 256) {
            EXPECT_EQ(w.entry->Op, OP_SIMPLE);
            EXPECT_EQ(w.entry->Value, v);
        } else if (v == 256) {
            EXPECT_EQ(w.entry->Op, OP_END_OF_BLOCK);
        } else if (v >= 286) {
            EXPECT_EQ(w.entry->Op, OP_INVALID) << v;
        } else {
            EXPECT_EQ(w.entry->Op, LengthExtra[v - 257]) << v;
            EXPECT_EQ(w.entry->Value, LengthBase[v - 257]) << v;
        }
    }
    FreeHuffmanTable(b.table);
}

TEST_F(HuffmanTest, FixedDistanceSetIsIncompleteWith30And31Invalid)
{
    std::vector<unsigned> lengths(30, 5);
    Built b = Build(lengths, 0, DistanceBase, DistanceExtra, 5);
    ASSERT_EQ(b.result, 1);
    EXPECT_EQ(b.width, 5);
    for (unsigned v = 0; v < 32; v++) {
        Walk w = Lookup(b.table, 5, Reverse(v, 5));
        EXPECT_EQ(w.bits, 5u);
        if (v < 30) {
            EXPECT_EQ(w.entry->Op, DistanceExtra[v]);
            EXPECT_EQ(w.entry->Value, DistanceBase[v]);
        } else {
            EXPECT_EQ(w.entry->Op, OP_INVALID) << v;
        }
    }
    FreeHuffmanTable(b.table);
}

TEST_F(HuffmanTest, AllLengthsZeroGivesNoTable)
{
    Built b = Build(std::vector<unsigned>(30, 0), 0, DistanceBase, DistanceExtra, 6);
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(b.table, nullptr);
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(HuffmanAllocCount, 0u);
}

TEST_F(HuffmanTest, SingleOneBitCode)
{
    std::vector<unsigned> lengths(30, 0);
    lengths[7] = 1;
    Built b = Build(lengths, 0, DistanceBase, DistanceExtra, 6);
    ASSERT_EQ(b.result, 0);
    EXPECT_EQ(b.width, 1);
    EXPECT_EQ(b.table[0].Op, DistanceExtra[7]);
    EXPECT_EQ(b.table[0].Value, DistanceBase[7]);
    EXPECT_EQ(b.table[0].Bits, 1);
    EXPECT_EQ(b.table[1].Op, OP_INVALID);
    FreeHuffmanTable(b.table);
}

// The requested width is clamped into [shortest, longest] both ways.
TEST_F(HuffmanTest, WidthIsClampedToTheCodeLengths)
{
    struct Case {
        std::vector<unsigned> lengths;
        int requested, expected;
    } cases[] = {
        {{2, 2, 2, 2}, 9, 2},                         // longest below request
        {{8, 8, 8, 8, 8, 8, 8, 8, 1}, 9, 8},          // 8-bit longest code
        {{3, 3, 3, 3, 3, 3, 3, 3}, 1, 3},             // shortest above request
        {{4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, 0, 4},
        {{1, 2, 3, 4, 5, 6, 7, 7}, 5, 5},             // in range: kept
    };
    for (const Case& c : cases) {
        std::vector<unsigned> lengths = c.lengths;
        Built b = Build(lengths, (unsigned)lengths.size(), nullptr, nullptr, c.requested);
        EXPECT_LE(b.result, 1);
        EXPECT_EQ(b.width, c.expected) << "requested " << c.requested;
        FreeHuffmanTable(b.table);
    }
}

// Sets whose codes are longer than the first level: every code decodes
// through one entry per level, at each width.
TEST_F(HuffmanTest, SubTablesDecodeEveryCode)
{
    // Skewed: lengths 1..15 and two of 15 (complete), the deepest a dynamic
    // block can send.
    std::vector<unsigned> skewed;
    for (unsigned l = 1; l <= 15; l++)
        skewed.push_back(l);
    skewed.push_back(15);
    // Lengths up to 16, the builder's limit.
    std::vector<unsigned> deepest;
    for (unsigned l = 1; l <= 16; l++)
        deepest.push_back(l);
    deepest.push_back(16);
    // A broad literal-like set: 8, 9, 10, 11 and 12 bits mixed.
    std::vector<unsigned> broad;
    for (unsigned i = 0; i < 128; i++)
        broad.push_back(8);   // 128/256
    for (unsigned i = 0; i < 160; i++)
        broad.push_back(9);   // 160/512
    for (unsigned i = 0; i < 100; i++)
        broad.push_back(10);  // 100/1024
    for (unsigned i = 0; i < 200; i++)
        broad.push_back(12);  // 200/4096  -> total 3992/4096: incomplete
    for (int width : {1, 3, 6, 7, 9, 12}) {
        CheckEverySymbol(skewed, width, 15);
        CheckEverySymbol(deepest, width, 16);
    }
    std::vector<unsigned> broadSet(broad.begin(), broad.begin() + 288);
    for (int width : {7, 9, 10})
        CheckEverySymbol(broadSet, width, 12);
}

TEST_F(HuffmanTest, IncompleteSetsReturnOneAndDecodeSparePatternsAsInvalid)
{
    struct Case {
        std::vector<unsigned> lengths;
        int result;
    } cases[] = {
        {{2, 2, 2}, 1},              // one 2-bit pattern spare
        {{1, 0, 0}, 0},              // longest code 1 bit: accepted
        {{3, 3, 3, 3, 3, 3, 3}, 1},
        {{1, 16}, 1},                // 32767 spare 16-bit patterns
    };
    for (const Case& c : cases) {
        Built b = Build(c.lengths, (unsigned)c.lengths.size(), nullptr, nullptr, 7);
        EXPECT_EQ(b.result, c.result);
        unsigned longest = 0;
        for (unsigned l : c.lengths)
            longest = l > longest ? l : longest;
        FreeHuffmanTable(b.table);
        CheckEverySymbol(c.lengths, 7, longest);
    }
}

TEST_F(HuffmanTest, OverSubscribedSetsAllocateNothing)
{
    const std::vector<unsigned> cases[] = {
        {1, 1, 1},
        {2, 2, 2, 2, 2},
        {1, 2, 2, 3},
        {3, 3, 3, 3, 3, 3, 3, 3, 4},
    };
    for (const std::vector<unsigned>& lengths : cases) {
        Built b = Build(lengths, (unsigned)lengths.size(), nullptr, nullptr, 7);
        EXPECT_EQ(b.result, 2);
        EXPECT_EQ(b.table, reinterpret_cast<HuffmanEntry*>(uintptr_t(1))) << "table written";
        EXPECT_EQ(HuffmanAllocCount, 0u);
    }
}

// Each allocation of a set that needs several tables fails in turn; the
// builder then returns 3 and leaves nothing allocated.
TEST_F(HuffmanTest, AllocationFailureFreesWhatWasMade)
{
    std::vector<unsigned> lengths;
    for (unsigned l = 1; l <= 15; l++)
        lengths.push_back(l);
    lengths.push_back(15);
    Built whole = Build(lengths, (unsigned)lengths.size(), nullptr, nullptr, 3);
    ASSERT_EQ(whole.result, 0);
    unsigned long tables = HuffmanAllocCount;
    ASSERT_GE(tables, 3u);
    FreeHuffmanTable(whole.table);
    testing::internal::CaptureStderr();
    for (unsigned long n = 1; n <= tables; n++) {
        HuffmanAllocCount = 0;
        HuffmanFailAllocAt = n;
        Built b = Build(lengths, (unsigned)lengths.size(), nullptr, nullptr, 3);
        EXPECT_EQ(b.result, 3) << "failing allocation " << n;
        EXPECT_EQ(HuffmanTablesLive, 0) << "failing allocation " << n;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\n*** inflate out of memory *** "), std::string::npos);
}

// Freeing no table frees nothing: the count of live tables stays, beside a
// table that is still allocated and then freed as usual.
TEST_F(HuffmanTest, FreeOfNullDoesNothing)
{
    std::vector<unsigned> lengths = {1, 2, 3, 3};
    HuffmanEntry* table = nullptr;
    int width = 0;
    ASSERT_EQ(BuildHuffmanTable(lengths.data(), 4, 4, nullptr, nullptr, &table, &width), 0);
    long live = HuffmanTablesLive;
    ASSERT_GT(live, 0);
    EXPECT_EQ(FreeHuffmanTable(nullptr), 0);
    EXPECT_EQ(HuffmanTablesLive, live);
    EXPECT_EQ(FreeHuffmanTable(table), 0);
    EXPECT_EQ(HuffmanTablesLive, 0);
    EXPECT_EQ(FreeHuffmanTable(nullptr), 0);
    EXPECT_EQ(HuffmanTablesLive, 0);
}

TEST_F(HuffmanTest, EntryHasNoGaps)
{
    EXPECT_EQ(sizeof(HuffmanEntry), 2 + sizeof(HuffmanEntry*));
}

}  // namespace

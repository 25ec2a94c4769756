// Huffman lookup tables for the DEFLATE decoder.
//
// A code set becomes a first-level table indexed by the next `width` input
// bits, whose entries either decode a symbol or link to a sub-table indexed
// by further bits. Bits arrive least significant first, so every index holds
// a code's bits reversed with respect to RFC 1951's canonical code.
//
// Each table is one allocation: a header entry whose Next links the tables
// of a set in order of creation, then the table itself. The first-level
// table heads the chain, so freeing a set is one walk.
#include "inflate.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Format note: 29 length codes from RFC 1951 3.2.5; symbol 285 is length 258
// with no extra bits. 286 and 287 only exist in the fixed code and carry
// the extra-bit count 99, which the decoder treats as an invalid code.
const unsigned short LengthBase[31] = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0, 0};
const unsigned short LengthExtra[31] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
const unsigned short DistanceBase[30] = {
    1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const unsigned short DistanceExtra[30] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

unsigned long HuffmanAllocCount;
unsigned long HuffmanFailAllocAt;
long HuffmanTablesLive;

#define MAX_CODE_LENGTH 16
#define MAX_SYMBOLS 288

// Storage that BuildFixedHuffmanTables carves its tables from instead of
// the heap, while it is set; they are never freed.
static HuffmanEntry* PermanentNext;
static HuffmanEntry* PermanentEnd;
static unsigned PermanentTables;

// Tables of the blocks' code sets come from this pool while it has room,
// else from the heap: most blocks then allocate nothing. Its top goes back
// to the start whenever no table carved from it is left, which is after
// every block, since a block frees all its sets.
#define POOL_ENTRIES 4096
static HuffmanEntry Pool[POOL_ENTRIES];
static unsigned PoolTop;
static unsigned PoolTables;

void ResetHuffmanPool(void)
{
    PoolTop = 0;
    PoolTables = 0;
}

// Allocates one table of `entries` entries plus its header; null on failure
// (real or injected by a test through HuffmanFailAllocAt).
static HuffmanEntry* AllocateHuffmanTable(unsigned entries)
{
    if (PermanentNext) {
        if ((unsigned long)(PermanentEnd - PermanentNext) < entries + 1)
            return 0;
        HuffmanEntry* header = PermanentNext;
        PermanentNext += entries + 1;
        PermanentTables++;
        return header;
    }
    if (++HuffmanAllocCount == HuffmanFailAllocAt && HuffmanFailAllocAt != 0)
        return 0;
    HuffmanEntry* header;
    if (POOL_ENTRIES - PoolTop >= entries + 1) {
        header = Pool + PoolTop;
        PoolTop += entries + 1;
        PoolTables++;
    } else {
        header = (HuffmanEntry*)malloc((entries + 1) * sizeof(HuffmanEntry));
    }
    if (header)
        HuffmanTablesLive++;
    return header;
}

// Releases the chain of tables that begins at table.
int FreeHuffmanTable(HuffmanEntry* table)
{
    while (table) {
        HuffmanEntry* header = table - 1;
        table = header->Next;
        if ((uintptr_t)header - (uintptr_t)Pool < sizeof Pool) {
            if (--PoolTables == 0)
                PoolTop = 0;
        } else {
            free(header);
        }
        HuffmanTablesLive--;
    }
    return 0;
}

// Widens a sub-table beyond the length k of its first code when the codes
// of that length leave room that longer codes of the group fill. `left` is
// the number of codes of length k still to be entered, this one included.
// A code that reaches more than one level further down passes through a
// table that only holds links, and such a table has the full width cap.
static unsigned SubTableWidth(const unsigned* count, unsigned k, unsigned j,
                              unsigned cap, unsigned left)
{
    if (j >= cap)
        return cap;
    if ((1ul << j) <= left)
        return j;
    unsigned long spare = (1ul << j) - left;
    unsigned length = k;
    while (++j < cap) {
        spare <<= 1;
        if (spare <= count[++length])
            break;
        spare -= count[length];
    }
    return j;
}

// Stores one entry as two whole words: Op and Bits, then Value or Next.
// A symbol's entry carries its Value zero-extended over the room of Next.
static inline void PutEntry(HuffmanEntry* at, unsigned head, uintptr_t value)
{
    uint16_t h = (uint16_t)head;
    memcpy(at, &h, sizeof h);
    memcpy((unsigned char*)at + sizeof h, &value, sizeof value);
}

// The fast-table entry of a code (see inflate.h); what the fast loop leaves
// to the careful path is FAST_LITERAL_SLOW in a literal/length table, 0 in
// a distance table.
static inline uint32_t FastEntryOf(unsigned op, unsigned value, unsigned bits, int literal)
{
    if (op == OP_SIMPLE)
        return literal ? FastLiteral(value, bits) : FAST_SLOW;
    if (op == OP_END_OF_BLOCK)
        return literal ? FastEnd(bits) : FAST_SLOW;
    if (op > OP_SIMPLE)
        return literal ? FAST_LITERAL_SLOW : FAST_SLOW;
    return FastEntry(value, bits, op);
}

// Counts the symbols of each code length into count[0..MAX_CODE_LENGTH],
// and those with a longer length, which no code has, into
// count[MAX_CODE_LENGTH + 1]. Four sets of counters take turns, without a
// test per symbol: a run of equal lengths (the symbols a text never uses,
// most of all) then waits on no single counter, as an increment in memory
// waits for the one before it.
static void CountCodeLengths(const unsigned* lengths, unsigned n, unsigned* count)
{
    unsigned part[4][MAX_CODE_LENGTH + 2];
    memset(part, 0, sizeof part);
    unsigned v = 0;
    for (; v + 4 <= n; v += 4)
        for (unsigned j = 0; j < 4; j++) {
            unsigned length = lengths[v + j];
            part[j][length <= MAX_CODE_LENGTH ? length : MAX_CODE_LENGTH + 1]++;
        }
    for (; v < n; v++)
        part[0][lengths[v] <= MAX_CODE_LENGTH ? lengths[v] : MAX_CODE_LENGTH + 1]++;
    for (unsigned k = 0; k <= MAX_CODE_LENGTH + 1; k++)
        count[k] = part[0][k] + part[1][k] + part[2][k] + part[3][k];
}

// Sorts the symbols with a code by code length and, within a length, by
// symbol, given where each length's symbols begin (offset[1..]). Symbols
// without a code come in runs, so the test that skips them is well
// predicted.
static void SortSymbols(const unsigned* lengths, unsigned n, const unsigned* offset,
                        unsigned real, unsigned short* sorted)
{
    unsigned at[MAX_CODE_LENGTH + 1];
    for (unsigned k = 1; k <= MAX_CODE_LENGTH; k++)
        at[k] = offset[k];
    // Four symbols at a time: a quarter without codes is skipped by one
    // test, well predicted where they come in runs; in the others each
    // symbol is stored without a test, those without a code into the
    // slot after the last real one (at[0]), which nothing reads.
    at[0] = real;
    unsigned v = 0;
    for (; v + 4 <= n; v += 4) {
        if ((lengths[v] | lengths[v + 1] | lengths[v + 2] | lengths[v + 3]) == 0)
            continue;
        for (unsigned j = 0; j < 4; j++) {
            unsigned k = lengths[v + j];
            unsigned slot = at[k];
            sorted[slot] = (unsigned short)(v + j);
            at[k] = slot + (k != 0);
        }
    }
    for (; v < n; v++)
        if (lengths[v] != 0)
            sorted[at[lengths[v]]++] = (unsigned short)v;
}

// Builds the table chain of one code set (see inflate.h for the results),
// and with it, when `fast` is not null, the decoder's fast table of the set.
int BuildHuffmanTables(const unsigned* lengths, unsigned n, unsigned s,
                       const unsigned short* base, const unsigned short* extra,
                       HuffmanEntry** table, int* width, uint32_t* fast, int fastWidth,
                       int literal, int rootFromFast, const unsigned* counted)
{
    const uint32_t slow = literal ? FAST_LITERAL_SLOW : FAST_SLOW;
    unsigned count[MAX_CODE_LENGTH + 2];
    unsigned offset[MAX_CODE_LENGTH + 2];
    unsigned short sorted[MAX_SYMBOLS];

    if (n > MAX_SYMBOLS)
        return 2;
    static_assert(sizeof count == HUFFMAN_COUNTS * sizeof(unsigned), "count layout");
    if (counted)
        memcpy(count, counted, sizeof count);
    else
        CountCodeLengths(lengths, n, count);
    if (count[MAX_CODE_LENGTH + 1] != 0)
        return 2;  // no such code; callers never pass one
    if (count[0] == n) {
        *table = 0;
        *width = 0;
        if (fast)
            for (unsigned i = 0; i < 1u << fastWidth; i++)
                fast[i] = slow;
        return 0;
    }

    unsigned shortest = 1;
    while (count[shortest] == 0)
        shortest++;
    unsigned longest = MAX_CODE_LENGTH;
    while (count[longest] == 0)
        longest--;
    int requested = *width;
    unsigned l = requested < (int)shortest ? shortest
               : requested > (int)longest ? longest : (unsigned)requested;
    *width = (int)l;

    // Over-subscription test; what room is left at the longest length
    // becomes extra codes that decode as invalid.
    long room = 1l << shortest;
    for (unsigned k = shortest; k < longest; k++) {
        room -= count[k];
        if (room < 0)
            return 2;
        room <<= 1;
    }
    room -= count[longest];
    if (room < 0)
        return 2;
    // Symbols with a code, by length and, within a length, by symbol.
    offset[1] = 0;
    for (unsigned k = 1; k < MAX_CODE_LENGTH; k++)
        offset[k + 1] = offset[k] + count[k];
    unsigned spare = (unsigned)room;
    count[longest] += spare;
    const unsigned real = n - count[0];
    SortSymbols(lengths, n, offset, real, sorted);

    HuffmanEntry* head = 0;
    HuffmanEntry* lastHeader = 0;
    HuffmanEntry* level[MAX_CODE_LENGTH + 1];   // open table per depth
    unsigned levelWidth[MAX_CODE_LENGTH + 1];
    unsigned prefix[MAX_CODE_LENGTH + 1];       // code bits that lead to it
    unsigned short reversed[MAX_SYMBOLS];        // each real code, bits reversed
    int h = -1;                                  // depth of the current table
    int w = -(int)l;                             // bits resolved above it
    unsigned code = 0;                           // next code, bits reversed
    unsigned entered = 0;                        // codes entered so far

    // Codes no longer than the first-level table go straight into it, by
    // doubling: once every code up to length k is in its first 2^k entries,
    // a copy of them is what the next 2^k entries need, and the codes of
    // length k + 1 go into the places no shorter code takes. The places
    // of longer codes get their links below.
    HuffmanEntry* root = AllocateHuffmanTable(1u << l);
    if (!root) {
        fputs("\n*** inflate out of memory *** ", stderr);
        return 3;
    }
    root->Op = 0;
    root->Bits = 0;
    root->Next = 0;
    root++;
    head = root;
    lastHeader = root - 1;
    h = 0;
    w = 0;
    level[0] = root;
    levelWidth[0] = l;
    prefix[0] = 0;
    // A complete code whose careful path reads its codes of at most l bits
    // from the fast table leaves their entries here unset: only the links
    // of the longer codes are read.
    const int rootLinksOnly = fast && rootFromFast && spare == 0 && l <= (unsigned)fastWidth;
    PutEntry(root, OP_INVALID, 0);
    PutEntry(root + 1, OP_INVALID, 0);
    unsigned filled = rootLinksOnly ? l : 1;  // bits of the first entries that are complete
    unsigned k = shortest;
    for (; k <= longest && k <= l; k++) {
        for (; filled < k; filled++)
            memcpy(root + (1u << filled), root, sizeof(HuffmanEntry) << filled);
        for (unsigned left = count[k]; left > 0; left--) {
            if (rootLinksOnly) {
                reversed[entered] = (unsigned short)code;
            } else if (entered >= real) {
                PutEntry(root + code, OP_INVALID | k << 8, 0);
            } else {
                unsigned v = sorted[entered];
                reversed[entered] = (unsigned short)code;
                if (v < s)
                    PutEntry(root + code, (v < 256 ? OP_SIMPLE : OP_END_OF_BLOCK) | k << 8, v);
                else
                    PutEntry(root + code, extra[v - s] | k << 8, base[v - s]);
            }
            entered++;
            unsigned bit = 1u << (k - 1);
            while (code & bit)
                bit >>= 1;
            code = bit ? (code & (bit - 1)) | bit : 0;
        }
    }
    for (; filled < l; filled++)
        memcpy(root + (1u << filled), root, sizeof(HuffmanEntry) << filled);

    for (; k <= longest; k++) {
        for (unsigned left = count[k]; left > 0; left--) {
            while ((int)k > w + (int)l) {
                h++;
                w += (int)l;
                unsigned cap = longest - (unsigned)w < l ? longest - (unsigned)w : l;
                unsigned j = SubTableWidth(count, k, k - (unsigned)w, cap, left);
                HuffmanEntry* header = AllocateHuffmanTable(1u << j);
                if (!header) {
                    FreeHuffmanTable(head);
                    fputs("\n*** inflate out of memory *** ", stderr);
                    return INFLATE_OUT_OF_MEMORY;
                }
                header->Op = 0;
                header->Bits = 0;
                header->Next = 0;
                HuffmanEntry* t = header + 1;
                lastHeader->Next = t;
                lastHeader = header;
                level[h] = t;
                levelWidth[h] = j;
                prefix[h] = code & MaskBits[w];
                HuffmanEntry* link = &level[h - 1][(code >> (w - (int)l)) & MaskBits[l]];
                link->Op = (unsigned char)(OP_SIMPLE + j);
                link->Bits = (unsigned char)l;
                link->Next = t;
            }

            unsigned op, value;
            if (entered >= real) {
                op = OP_INVALID;
                value = 0;
            } else {
                unsigned v = sorted[entered];
                reversed[entered] = (unsigned short)code;
                if (v < s) {
                    op = v < 256 ? OP_SIMPLE : OP_END_OF_BLOCK;
                    value = v;
                } else {
                    op = extra[v - s];
                    value = base[v - s];
                }
            }
            entered++;

            // A code shorter than its table fills every index it selects.
            unsigned step = 1u << (k - (unsigned)w);
            unsigned head16 = op | (k - (unsigned)w) << 8;
            HuffmanEntry* t = level[h];
            for (unsigned i = code >> w, size = 1u << levelWidth[h]; i < size; i += step)
                PutEntry(t + i, head16, value);

            // Next canonical code: add one at the code's last bit and carry
            // towards its first, in the reversed form.
            unsigned bit = 1u << (k - 1);
            while (code & bit)
                bit >>= 1;
            code = bit ? (code & (bit - 1)) | bit : 0;
            while (h > 0 && (code & MaskBits[w]) != prefix[h]) {
                h--;
                w -= (int)l;
            }
        }
    }

    // The fast table, by doubling as the first-level table: a code of at
    // most fastWidth bits fills every index its bits select; longer codes
    // and spare patterns leave 0.
    if (fast) {
        fast[0] = slow;
        fast[1] = slow;
        unsigned done = 1;
        for (unsigned i = 0; i < real; i++) {
            unsigned v = sorted[i];
            unsigned length = lengths[v];
            if (length > (unsigned)fastWidth)
                break;
            for (; done < length; done++)
                memcpy(fast + (1u << done), fast, sizeof(uint32_t) << done);
            fast[reversed[i]] = v < s ? FastEntryOf(v < 256 ? OP_SIMPLE : OP_END_OF_BLOCK, v, length, literal)
                                      : FastEntryOf(extra[v - s], base[v - s], length, literal);
        }
        for (; done < (unsigned)fastWidth; done++)
            memcpy(fast + (1u << done), fast, sizeof(uint32_t) << done);
    }

    *table = head;
    return spare > 0 && longest != 1 ? 1 : 0;
}

void PairFastLiterals(uint32_t* fast, int fastWidth)
{
    // From the last index down: the second code's entry, at a lower index
    // (the bits after the first code), is then still a single literal. No
    // branches: which entries pair is as unpredictable as the text.
    const unsigned width = (unsigned)fastWidth;
    for (unsigned i = 1u << width; i-- > 0;) {
        uint32_t first = fast[i];
        unsigned bits = first & 63;  // at most 16, so the shift below is defined
        uint32_t second = fast[i >> bits];
        // Two literals, the second one's code wholly inside the bits the
        // index holds after the first one's.
        uint32_t both = (first & second) >> 31;
        uint32_t fits = (second & 63) + bits <= width;
        uint32_t add = (second & 63) + FAST_IS_PAIR + ((second & 0xff00) << 8);
        fast[i] = first + (add & (0u - (both & fits)));
    }
}

int BuildHuffmanTable(const unsigned* lengths, unsigned n, unsigned s,
                      const unsigned short* base, const unsigned short* extra,
                      HuffmanEntry** table, int* width)
{
    return BuildHuffmanTables(lengths, n, s, base, extra, table, width, 0, 0, 0, 0, 0);
}

int BuildPermanentHuffmanTables(const unsigned* lengths, unsigned n, unsigned s,
                                const unsigned short* base, const unsigned short* extra,
                                HuffmanEntry** table, int* width, uint32_t* fast, int fastWidth,
                                int literal, HuffmanEntry* storage, unsigned entries,
                                unsigned* tables, unsigned* used)
{
    PermanentNext = storage;
    PermanentEnd = storage + entries;
    PermanentTables = 0;
    int r = BuildHuffmanTables(lengths, n, s, base, extra, table, width, fast, fastWidth, literal, 0, 0);
    *tables = PermanentTables;
    *used = (unsigned)(PermanentNext - storage);
    PermanentNext = 0;
    PermanentEnd = 0;
    return r;
}

int CountHuffmanTables(unsigned tables)
{
    for (unsigned i = 1; i <= tables; i++) {
        if (++HuffmanAllocCount == HuffmanFailAllocAt && HuffmanFailAllocAt != 0) {
            HuffmanTablesLive -= (long)(i - 1);
            fputs("\n*** inflate out of memory *** ", stderr);
            return 3;
        }
        HuffmanTablesLive++;
    }
    return 0;
}

void UncountHuffmanTables(unsigned tables)
{
    HuffmanTablesLive -= (long)tables;
}

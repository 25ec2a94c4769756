// The DEFLATE (RFC 1951) decoder of the extraction engine.
//
// It meets the engine only through engine_io.h: compressed bytes come in one
// at a time through ReadByte, decoded bytes go through the 32 KB Window into
// OutputBuffer, which FlushOutput empties whenever it is full.
#ifndef KESTAL_INFLATE_H
#define KESTAL_INFLATE_H

#include <stdint.h>

// One entry of a Huffman lookup table. The fields follow each other without
// gaps, so an entry is 6 bytes in the 32-bit product.
#pragma pack(push, 1)
struct HuffmanEntry {
    unsigned char Op;    // 0..13 extra bits, 15 end of block, 16 simple, 17..32 link, 99 invalid
    unsigned char Bits;  // input bits this entry accounts for at its level
    union {
        unsigned short Value;
        HuffmanEntry* Next;
    };
};
#pragma pack(pop)

// Operation codes of HuffmanEntry.Op besides the extra-bit counts 0..13.
#define OP_END_OF_BLOCK 15
#define OP_SIMPLE 16
#define OP_INVALID 99

#define LiteralLookupBits 9
#define DistanceLookupBits 6

// Base values and extra-bit counts of the length symbols 257..287 (the
// last two are the fixed code's unused symbols, which decode as invalid)
// and of the distance symbols 0..29.
extern const unsigned short LengthBase[31];
extern const unsigned short LengthExtra[31];
extern const unsigned short DistanceBase[30];
extern const unsigned short DistanceExtra[30];
// MaskBits[n] = 2^n - 1.
extern const unsigned short MaskBits[17];
// Order in which a dynamic block sends the code-length code's lengths.
extern const unsigned char CodeLengthOrder[19];

// The result of BuildHuffmanTable and Inflate when a table could not be
// allocated; the engine stops the run for it instead of reporting damage.
#define INFLATE_OUT_OF_MEMORY 3

// Builds the lookup tables of one code set: 0 complete (or no codes, or a
// one-bit code), 1 incomplete (tables built), 2 over-subscribed (nothing
// allocated), INFLATE_OUT_OF_MEMORY (nothing left allocated).
int BuildHuffmanTable(const unsigned* lengths, unsigned n, unsigned s,
                      const unsigned short* base, const unsigned short* extra,
                      HuffmanEntry** table, int* width);
// BuildHuffmanTable that also fills `fast` (2^fastWidth entries, when not
// null) with the decoder's fast entries of the set, below; `literal`: a
// literal/length set (else a distance set). `rootFromFast`: the careful
// path reads the codes that fit the first-level table from `fast`, so that
// a complete set's first-level table only gets the links to its sub-tables.
// `counted`, when not null, holds the number of symbols of each length
// (HUFFMAN_COUNTS entries: lengths 0..16, then those longer), as the caller
// counted them while it read the lengths.
#define HUFFMAN_COUNTS 18
int BuildHuffmanTables(const unsigned* lengths, unsigned n, unsigned s,
                       const unsigned short* base, const unsigned short* extra,
                       HuffmanEntry** table, int* width, uint32_t* fast, int fastWidth,
                       int literal, int rootFromFast, const unsigned* counted);
// BuildHuffmanTables into `storage` (`entries` entries) instead of the
// heap, for tables kept for the whole program: nothing is counted, *tables
// receives the number of tables the chain has (what a build on the heap
// allocates), *used the entries of storage taken. Result 3 when the storage
// is too small.
int BuildPermanentHuffmanTables(const unsigned* lengths, unsigned n, unsigned s,
                                const unsigned short* base, const unsigned short* extra,
                                HuffmanEntry** table, int* width, uint32_t* fast, int fastWidth,
                                int literal, HuffmanEntry* storage, unsigned entries,
                                unsigned* tables, unsigned* used);
// A block that uses permanent tables accounts for them as a build on the
// heap would: CountHuffmanTables counts `tables` allocations, one by one,
// through HuffmanAllocCount and HuffmanTablesLive, and fails as that build
// would (the out-of-memory line, result 3, nothing left counted) when one
// of them is the injected failure; UncountHuffmanTables is their release.
int CountHuffmanTables(unsigned tables);
void UncountHuffmanTables(unsigned tables);
// The decoder's fast entries, 32 bits. A length or a distance:
//   bits 0-5    bits the step consumes: the code and its extra bits
//   bits 8-12   the code's own length, below the extra bits
//   bits 16-30  the base length or the base distance
// One literal or two (bit 31 set):
//   bits 0-5    bits the step consumes: both codes of a pair
//   bits 8-15   the literal byte
//   bits 16-23  the second literal of a pair
//   bit 30      a pair
// The end of the block (in a literal/length table):
//   bits 0-5    the code's length, and again in bits 8-12
//   bits 28-29  set
// The fast loop leaves to the careful path the end of the block and what a
// literal/length table marks FAST_LITERAL_SLOW, a distance table 0
// (FAST_SLOW): an invalid code, a code longer than the table is wide.
#define FAST_SLOW 0u
#define FAST_EXCEPTION 0x20000000u
#define FAST_END 0x10000000u
#define FAST_LITERAL_SLOW FAST_EXCEPTION
#define FastEnd(codeBits) (FAST_EXCEPTION | FAST_END | (uint32_t)(codeBits) << 8 | (uint32_t)(codeBits))
#define FAST_IS_LITERAL 0x80000000u
#define FAST_IS_PAIR 0x40000000u
#define FastEntry(value, codeBits, extraBits) \
    ((uint32_t)(value) << 16 | (uint32_t)(codeBits) << 8 | (uint32_t)((codeBits) + (extraBits)))
#define FastLiteral(value, codeBits) \
    (FAST_IS_LITERAL | (uint32_t)(value) << 8 | (uint32_t)(codeBits))

// Turns the single literals of a literal/length fast table (2^fastWidth
// entries) into pairs wherever the bits after a literal's code, within
// the table's width, hold a whole second literal code.
void PairFastLiterals(uint32_t* fast, int fastWidth);

// Gives the pool that blocks' tables come from back whole. Inflate calls it
// as it starts: no table of an earlier decode is in use then, and one that
// the engine left from inside FlushOutput or FillInput is out of reach.
void ResetHuffmanPool(void);

// Releases every table of the chain that begins at table; null does nothing.
int FreeHuffmanTable(HuffmanEntry* table);

// Every table allocation goes through this counter: HuffmanAllocCount counts
// the allocations made, and when it reaches a nonzero HuffmanFailAllocAt the
// allocation fails. HuffmanTablesLive is the number of tables not yet freed.
// Tests use them to inject out-of-memory and to see that nothing leaks.
extern unsigned long HuffmanAllocCount;
extern unsigned long HuffmanFailAllocAt;
extern long HuffmanTablesLive;

// Decoder state, kept between blocks of one member.
extern unsigned BitBuffer;        // unconsumed input bits, next bit in bit 0
extern unsigned BitCount;         // valid bits in BitBuffer, at most 23
extern unsigned WindowPos;        // next write position in Window
extern unsigned short ByteSlot;   // last byte ReadByte delivered
extern unsigned FillerBytes;      // bytes added after the end of the data

// Which variant of the fast loop Inflate runs: by default the one for the
// processor (BMI2 where it has it); tests set the others.
#define FAST_LOOP_BY_PROCESSOR -1
#define FAST_LOOP_PLAIN 0
#define FAST_LOOP_BMI2 1
extern int InflateFastLoop;

// Decodes one member's deflate stream: 0 success, 1 damaged data,
// 2 invalid block, INFLATE_OUT_OF_MEMORY.
int Inflate(void);
// After Inflate has returned 0: how many of the bytes it took through
// ReadByte the stream did not use (whole bytes left in BitBuffer; the
// filler past the member's end does not count). They are the bytes just
// before the engine's own unread ones, so the stream ended that many bytes
// before the next byte ReadByte would deliver. After a failure, the same
// count from where the decoder stopped (0 when only filler is left).
unsigned UnusedInputBytes(void);
int DecodeBlock(int* last);
int DecodeStoredBlock(void);
int DecodeFixedBlock(void);
int DecodeDynamicBlock(void);
int DecodeCompressedData(const HuffmanEntry* literals, const HuffmanEntry* distances,
                         int literalBits, int distanceBits);
// Copies the first count bytes of Window to OutputBuffer, flushing it
// whenever it fills.
void FlushWindow(unsigned count);

#endif

// Block decoder and bit input of the DEFLATE decoder (RFC 1951).
//
// Input is pulled one byte at a time through the engine's ReadByte, and only
// when a request needs more bits; output goes into the engine's 32 KB Window,
// which is copied to OutputBuffer when it is full and once at the end. The
// hot loops keep the bit buffer, bit count, window position and byte slot in
// locals and store them back when a block ends. Inside a chunk, the decode
// loop of compressed blocks reads ahead a word at a time and gives back what
// it read ahead whenever it hands over to the byte-at-a-time path, so that
// the engine sees its bytes taken exactly as that path takes them.
//
// Format notes live where the code meets them; the rules this decoder adds
// to RFC 1951 are:
// - Past the end of the member's data the bit input still adds 8 filler
//   bits (the last byte again), so that the lookahead for the stream's last
//   code can complete. A valid stream never consumes them. A stream that
//   needs a third filler byte, or that has eaten into the filler when its
//   last block ends, is damaged (result 1): this is what bounds the decode
//   of a truncated member.
// - A code set without codes has no table; a lookup in it finds the invalid
//   code (result 1).
#include "inflate.h"

#include "../unzip/engine_io.h"

#include <stdint.h>
#include <string.h>

// GCC's BMI2 variant of the fast loop, where the compiler's cpuid.h gives
// the processor's features.
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#include <cpuid.h>
#define KESTAL_FAST_LOOP_BMI2 1
#else
#define KESTAL_FAST_LOOP_BMI2 0
#endif

const unsigned short MaskBits[17] = {
    0x0000, 0x0001, 0x0003, 0x0007, 0x000f, 0x001f, 0x003f, 0x007f, 0x00ff,
    0x01ff, 0x03ff, 0x07ff, 0x0fff, 0x1fff, 0x3fff, 0x7fff, 0xffff};

// Format note: the code-length code's lengths are sent in this order so that
// the ones most often zero come last and can be left out (RFC 1951 3.2.7).
const unsigned char CodeLengthOrder[19] = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

unsigned BitBuffer;
unsigned BitCount;
unsigned WindowPos;
unsigned short ByteSlot;
unsigned FillerBytes;

// A valid stream's lookahead never needs more than two filler bytes: a
// request asks for at most 16 bits, so the buffer never holds more than 23.
#define MAX_FILLER_BYTES 2

// Stands in for a code set without codes: a zero-width table whose only
// entry is the invalid code.
static const HuffmanEntry NoCodes[1] = {{OP_INVALID, 0, {0}}};

// The bit input works on the locals b (bits), k (count) and slot of the
// function that uses it; a function using NEEDBITS has a label Exhausted
// for a stream that has run far past its end.
#define NEEDBITS(m)                                                        \
    do {                                                                   \
        while (k < (unsigned)(m)) {                                        \
            if (ReadByte(&slot) == 0 && ++FillerBytes > MAX_FILLER_BYTES)  \
                goto Exhausted;                                            \
            b |= (unsigned)slot << k;                                      \
            k += 8;                                                        \
        }                                                                  \
    } while (0)
#define PEEKBITS(m) (b & MaskBits[m])
#define DUMPBITS(m)      \
    do {                 \
        b >>= (m);       \
        k -= (unsigned)(m); \
    } while (0)

// Copies the first count bytes of Window to OutputBuffer in pieces that fit
// its free space, flushing it as soon as it is full.
void FlushWindow(unsigned count)
{
    const unsigned char* from = Window;
    while (count > 0) {
        unsigned room = OutputCount < IO_BLOCK_SIZE ? (unsigned)(IO_BLOCK_SIZE - OutputCount) : 0;
        unsigned piece = count < room ? count : room;
        memcpy(OutputPos, from, piece);
        OutputPos += piece;
        OutputCount += piece;
        from += piece;
        count -= piece;
        if (OutputCount >= IO_BLOCK_SIZE)
            FlushOutput();
    }
}

// Copies a back-reference that lies inside the window on both sides and
// reaches back at least 8 bytes, in 8-byte moves. Each move reads only bytes
// that are final already, and the last move ends exactly at the copy's end
// (rewriting a few bytes with the same values), so the result is the one a
// byte-by-byte copy gives.
static inline __attribute__((always_inline)) void CopyFar(unsigned char* to, const unsigned char* from, unsigned length)
{
    if (length >= 8) {
        unsigned char* end = to + length - 8;
        const unsigned char* last = from + length - 8;
        while (to < end) {
            memcpy(to, from, 8);
            to += 8;
            from += 8;
        }
        memcpy(end, last, 8);
    } else if (length >= 4) {
        memcpy(to, from, 4);
        memcpy(to + length - 4, from + length - 4, 4);
    } else {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
    }
}

// Looks a code up, following links into sub-tables; leaves e at the final
// entry and op at its Op, or jumps to `invalid`. REFILL is the bit input.
#define LOOKUP(table, mask, REFILL, invalid)    \
    do {                                        \
        e = (table) + (b & (mask));             \
        op = e->Op;                             \
        while (op > OP_SIMPLE) {                \
            if (op == OP_INVALID)               \
                goto invalid;                   \
            DUMPBITS(e->Bits);                  \
            op -= OP_SIMPLE;                    \
            REFILL(op);                         \
            e = e->Next + PEEKBITS(op);         \
            op = e->Op;                         \
        }                                       \
    } while (0)

// The fast loop reads the chunk a machine word at a time and decodes from
// tables of its own, wider than the block's and with entries that carry
// everything one step needs (their form is in inflate.h). The table builder
// fills them in the same pass as the block's tables.
#define FAST_LITERAL_BITS 11
#define FAST_DISTANCE_BITS 8

static uint32_t FastLiterals[1 << FAST_LITERAL_BITS];
static uint32_t FastDistances[1 << FAST_DISTANCE_BITS];

// The fixed code is the same in every fixed block, so its tables, the
// block's chains and the fast tables, are built once, on the first fixed
// block, and kept for the program's life; each fixed block still accounts
// for the tables as if it built them (CountHuffmanTables), so that its
// results, an injected allocation failure included, are those of a block
// that builds them. A stream of many small fixed blocks (a flush after
// every few bytes) would otherwise spend most of its time building them.
// The chains need 497 entries for the literal/length code, 33 for the
// distance code.
#define FIXED_STORE_ENTRIES 640
static HuffmanEntry FixedStore[FIXED_STORE_ENTRIES];
static HuffmanEntry* FixedLiterals;
static HuffmanEntry* FixedDistances;
static int FixedLiteralBits;
static int FixedDistanceBits;
static unsigned FixedLiteralTables;
static unsigned FixedDistanceTables;
static uint32_t FixedFastLiterals[1 << FAST_LITERAL_BITS];
static uint32_t FixedFastDistances[1 << FAST_DISTANCE_BITS];

// Which tables the fast loop of the block being decoded reads: the kept
// fixed tables, or FastLiterals and FastDistances, with or without pairs.
#define FAST_TABLES_DYNAMIC 0
#define FAST_TABLES_FIXED 1
#define FAST_TABLES_PAIRED 2
static int FastTables;

// The fast loop's bit buffer: a machine word, refilled from the chunk a word
// at a time, so that one refill serves a whole step. The load is little-
// endian, as the x86 machines the product runs on are.
typedef uintptr_t FastBits;
#define FAST_WORD_BITS (8 * (unsigned)sizeof(FastBits))
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the fast loop loads the stream's bytes as a little-endian word"
#endif

// Tops the buffer up to at least FAST_WORD_BITS - 8 bits: the next word of
// the chunk goes in above the bits held, and `in` moves past the whole bytes
// that fitted. Bits above the count are the stream's next bits or zero, so
// putting the same bytes in again changes nothing.
//
// In the fast loop the count fk is exact only in its low byte (FAST_COUNT):
// a step subtracts its whole entry, whose low byte is the bits it takes,
// which leaves the bits above the low byte to whatever the entries' other
// fields make of them and saves the extraction of the low byte on every
// step. The count never falls below 0 and never exceeds the word's width
// minus 1, so the low byte never borrows from the bits above it.
#define FAST_COUNT (fk & (FAST_WORD_BITS - 1))
#define FAST_REFILL()                                  \
    do {                                               \
        FastBits word_;                                \
        memcpy(&word_, in, sizeof word_);              \
        fb |= word_ << FAST_COUNT;                     \
        in += (FAST_WORD_BITS - 1 - FAST_COUNT) >> 3;  \
        fk |= FAST_WORD_BITS - 8;                      \
    } while (0)
// Consumes the bits of the step whose entry is e.
#define FAST_CONSUME(e)                           \
    do {                                          \
        fb >>= (e) & (FAST_WORD_BITS - 1);        \
        fk -= (e);                                \
    } while (0)

// Bytes of the chunk that the fast loop needs before a step: a word for
// each of its two refills, and the bytes the careful path's next lookup may
// take when the loop hands over.
#define FAST_INPUT 24
// Literals one refill serves: each takes at most FAST_LITERAL_BITS, and
// every lookup needs that many in the buffer, which holds at least
// FAST_WORD_BITS - 8 after a refill (5 literals in 64 bits, 2 in 32).
#define FAST_LITERALS_PER_REFILL ((FAST_WORD_BITS - 8) / FAST_LITERAL_BITS)
// Output one step of the fast loop may make (a run of literals, in pairs,
// then a back-reference), and the bytes after it that a back-reference's
// copy may overwrite, and put back or leave pending (see Pending), which
// must stay inside the window's allocation (WINDOW_ALLOC, 8 bytes over its
// size). The pending bytes' loads reach no further than those 16 bytes, or
// than 32 bytes from where the step starts.
#define FAST_OUTPUT (2 * FAST_LITERALS_PER_REFILL + 258 + 8)

// Moves 8 bytes; the load comes before the store, so the two may overlap.
static inline __attribute__((always_inline)) void Move8(unsigned char* to, const unsigned char* from)
{
    uint64_t v;
    memcpy(&v, from, 8);
    memcpy(to, &v, 8);
}

// The fast loop's copy of a back-reference from `src`: either `distance`
// bytes back, wholly in the window below `out`, or, for a distance of at
// least 8, in the window's older history above the copy and the 16 bytes
// after it. Word moves in increasing order; a move that reads only final
// bytes gives what a byte-by-byte copy gives. A source 8 or more bytes away
// takes 8-byte moves that may run up to 15 bytes past the copy's end, over
// bytes saved first and put back after (`Keep`), or left to the loop's
// pending bytes (see Pending); a nearer one repeats with the period of
// the distance: after the first 8 bytes each move reads `step` bytes back,
// the smallest multiple of the distance of at least 8, and the last few
// bytes go one at a time.
template <int Keep>
static inline __attribute__((always_inline)) void CopyBack(unsigned char* out, const unsigned char* src,
                                                          unsigned distance, unsigned length)
{
    unsigned char* const last = out + length - 8;  // where the last 8-byte move goes
    if (distance >= 8) {
        // Most copies are short: two moves, whatever the length, and the
        // 16 bytes after the copy, which they may overwrite, saved and
        // put back (FAST_OUTPUT leaves room for them in the window).
        unsigned char* const end = out + length;
        uint64_t after[2];
        if (Keep)
            memcpy(after, end, 16);
        Move8(out, src);
        Move8(out + 8, src + 8);
        if (length > 16) {
            out += 16;
            src += 16;
            do {
                Move8(out, src);
                out += 8;
                src += 8;
            } while (out < end);
        }
        if (Keep)
            memcpy(end, after, 16);
    } else if (distance == 1) {
        // A run of one byte: word stores of it, which may run past the
        // copy's end over the 16 bytes saved first and put back after, as
        // above.
        const uintptr_t v = (uintptr_t)0x0101010101010101ull * src[0];
        unsigned char* const end = out + length;
        uint64_t after[2];
        if (Keep)
            memcpy(after, end, 16);
        do {
            memcpy(out, &v, sizeof v);
            out += sizeof v;
        } while (out < end);
        if (Keep)
            memcpy(end, after, 16);
    } else if (length >= 8) {
        // A move `step` back reads no further back than the distance's
        // first period, [out - distance, out): the rest after the moves
        // goes byte by byte.
        unsigned char* const end = out + length;
        for (unsigned i = 0; i < 8; i++)
            out[i] = src[i];
        unsigned step = distance * ((8 + distance - 1) / distance);
        for (out += 8; out <= last; out += 8)
            Move8(out, out - step);
        for (; out < end; out++)
            *out = out[-(int)distance];
    } else {
        for (unsigned i = 0; i < length; i++)
            out[i] = src[i];
    }
}

// The fast loop's copy of a back-reference that lies inside the window on
// both sides, its source below the destination or wholly above it: 8-byte
// moves in increasing order. A source at least 8 bytes below is read `step`
// = distance bytes back; a nearer one repeats with the period of the
// distance, so after its first 8 bytes, made one at a time, each move reads
// `step` bytes back, the smallest multiple of the distance of at least 8,
// where the bytes are final and the same. The last move may run up to 7
// bytes past the copy's end, into history bytes that are saved first and
// put back after; the window's 8 spare bytes (WINDOW_ALLOC) keep that
// inside the allocation.
static inline __attribute__((always_inline)) void CopyInWindow(unsigned char* window, unsigned to,
                                                              unsigned from, unsigned length)
{
    unsigned char* out = window + to;
    unsigned char* const end = out + length;
    uint64_t saved;
    memcpy(&saved, end, 8);
    if (from < to && to - from < 8) {
        unsigned distance = to - from;
        const unsigned char* src = window + from;
        for (unsigned i = 0; i < 8; i++)
            out[i] = src[i];
        unsigned step = distance * ((8 + distance - 1) / distance);
        for (out += 8; out < end; out += 8)
            Move8(out, out - step);
    } else {
        const unsigned char* src = window + from;
        do {
            Move8(out, src);
            out += 8;
            src += 8;
        } while (out < end);
    }
    memcpy(end, &saved, 8);
}

// Copies a back-reference that lies in one piece of the window, with the
// result of a byte-by-byte copy: block moves where the source is at least
// 8 bytes away from the destination, a fill for distance 1, else bytes.
static inline __attribute__((always_inline)) void CopyPiece(unsigned char* window, unsigned to,
                                                           unsigned from, unsigned length)
{
    unsigned gap = from < to ? to - from : from - to;
    if (gap >= 8) {
        CopyFar(window + to, window + from, length);
    } else if (gap == 1 && from < to) {
        memset(window + to, window[from], length);
    } else {
        for (unsigned i = 0; i < length; i++)
            window[to + i] = window[from + i];
    }
}

// The fast loop's copy of a back-reference that reaches back past the
// window's start into what the window holds from before: rare, and apart,
// so that the loop's registers are not spent on it.
static __attribute__((noinline)) void CopyFromOlderHistory(unsigned char* window, unsigned char* out,
                                                          unsigned distance, unsigned length)
{
    unsigned at = (unsigned)(out - window);
    unsigned from = (at - distance) & (WINDOW_SIZE - 1);
    if (from + length <= WINDOW_SIZE) {
        CopyInWindow(window, at, from, length);
    } else {
        // The source runs over the window's end: byte by byte round it.
        for (unsigned i = 0; i < length; i++) {
            out[i] = window[from];
            from = (from + 1) & (WINDOW_SIZE - 1);
        }
    }
}

// Stores the literal of a fast entry, or the two of a pair. The byte after
// a single literal is history a back-reference of 32,768 bytes may still
// read, so it is written back with the value it has.
static inline __attribute__((always_inline)) void PutLiterals(unsigned char* out, uint32_t f)
{
    // Both values at hand before the choice, so that it is a conditional
    // move, not a branch: pairs and single literals mix unpredictably.
    unsigned kept = out[1];
    unsigned second = (f & FAST_IS_PAIR) ? f >> 16 : kept;
    out[0] = (unsigned char)(f >> 8);
    out[1] = (unsigned char)second;
}

// The bits below the count in the low byte of `e` (at most
// FAST_WORD_BITS - 1). On i386 the BMI2 variant takes BZHI, one
// instruction and no register for the mask, where registers are scarce;
// on x86-64 the compiler's mask schedules better. An instruction of its
// own, as the compiler's intrinsic needs its caller compiled for BMI2 and
// the loop's body is shared with the plain variant.
template <int Bmi2>
static inline __attribute__((always_inline)) FastBits LowBits(FastBits bits, uint32_t e)
{
#if KESTAL_FAST_LOOP_BMI2 && defined(__i386__)
    if (Bmi2) {
        FastBits low;
        __asm__("bzhi %2, %1, %0" : "=r"(low) : "rm"(bits), "r"(e) : "cc");
        return low;
    }
#endif
    return bits & (((FastBits)1 << (e & (FAST_WORD_BITS - 1))) - 1);
}

// The bytes a copy's word moves run over, pending. Saving the 16 bytes
// after a copy and putting them back (CopyBack's `Keep`) loads bytes that
// the step before has just stored, which waits until those stores are done:
// where steps are short (short matches between a few literals) that wait
// is most of a step. The x86-64 variant with BMI2 (whose processors all
// have SSSE3's byte shuffle) instead leaves the bytes run over as they are
// and keeps what they were, in a register: `bytes` holds the history of the
// 16 window bytes from `at`, the end of the last copy. Of those, the ones
// from the output position on are the ones that may differ from it (the
// output has overwritten the rest), and only a back-reference of more
// than 32,752 bytes or the careful path would read them: the loop puts
// them back first. Before a copy ending at `end` runs over the next 16,
// their history is taken from the register and the bytes above it, which
// nothing has overwritten.
#if defined(__x86_64__)
#define KESTAL_PENDING_BYTES 1
typedef long long Bytes16 __attribute__((vector_size(16)));
struct Pending {
    unsigned char* at;
    Bytes16 bytes;
};

// Byte shifts by 0 to 16 places as shuffle masks: `low` moves byte i + t
// of the register to byte i, `high` byte i + t - 16 of the next 16 bytes
// (0x80: a zero). Aligned to 16 bytes: the compiler may hand a mask to
// PSHUFB as its memory operand, which must be aligned so (its legacy form
// faults otherwise), and bytes alone would leave the table's alignment to
// the compiler's habits.
struct alignas(16) PendingShift {
    unsigned char low[16];
    unsigned char high[16];
};
struct PendingShiftTable {
    PendingShift shift[17];
};
static constexpr PendingShiftTable MakePendingShifts()
{
    PendingShiftTable table{};
    for (int t = 0; t <= 16; t++)
        for (int i = 0; i < 16; i++) {
            table.shift[t].low[i] = (unsigned char)(i + t < 16 ? i + t : 0x80);
            table.shift[t].high[i] = (unsigned char)(i + t >= 16 ? i + t - 16 : 0x80);
        }
    return table;
}
static constexpr PendingShiftTable PendingShifts = MakePendingShifts();

static inline __attribute__((always_inline)) Bytes16 Load16(const unsigned char* from)
{
    Bytes16 v;
    memcpy(&v, from, sizeof v);
    return v;
}

// SSSE3's PSHUFB, an instruction of its own as LowBits' BZHI is.
static inline __attribute__((always_inline)) Bytes16 ShuffleBytes(Bytes16 v, Bytes16 mask)
{
    __asm__("pshufb %1, %0" : "+x"(v) : "xm"(mask));
    return v;
}

static inline __attribute__((always_inline)) void StartPending(Pending* pending, unsigned char* out)
{
    pending->at = out;
    pending->bytes = Load16(out);
}

// Before the stores of a copy ending at `end`: the history of the 16 bytes
// from `end`. An end 16 or more bytes past the register's takes them all
// from the window, where the output has not reached yet; a nearer one
// shifts the register by the difference and fills it up from the 16 window
// bytes after the register's, which the output has not reached either (it
// stands at most at the copy's start), rather than from `end` on, where
// the last copy has just stored.
static inline __attribute__((always_inline)) void FollowCopy(Pending* pending, unsigned char* end)
{
    size_t shift = (size_t)(end - pending->at);
    if (__builtin_expect(shift >= 16, 1)) {
        pending->bytes = Load16(end);
    } else {
        const PendingShift& masks = PendingShifts.shift[shift];
        pending->bytes = ShuffleBytes(pending->bytes, Load16(masks.low)) |
                         ShuffleBytes(Load16(pending->at + 16), Load16(masks.high));
    }
    pending->at = end;
}

// Puts the pending history back from `out` on, where the output has not
// overwritten it.
static __attribute__((noinline)) void PutPendingBack(const Pending* pending, unsigned char* out)
{
    unsigned char bytes[16];
    memcpy(bytes, &pending->bytes, sizeof bytes);
    for (unsigned i = (unsigned)(out - pending->at); i < 16; i++)
        pending->at[i] = bytes[i];
}
#else
// Elsewhere nothing pends: every copy saves and puts back (CopyBack's
// `Keep`), and the loop's calls below are left out.
#define KESTAL_PENDING_BYTES 0
struct Pending {};
static inline void StartPending(Pending*, unsigned char*) {}
static inline void FollowCopy(Pending*, unsigned char*) {}
static inline void PutPendingBack(const Pending*, unsigned char*) {}
#endif

// The fast loop itself (see DecodeCodes), apart so that its few variables
// get the registers, which on i386 are few: it decodes while the input
// holds a step's bytes before `limit` and the window has room for a step's
// output, and stops early at a symbol it leaves to the careful path, with
// the state at that symbol's start.
struct FastState {
    FastBits bits;
    unsigned count;
    unsigned char* in;
    unsigned char* out;
};

// One instance for the dynamic blocks' tables and one for the fixed code's,
// so that each finds its tables at a fixed address.
template <int Tables, int Bmi2>
static inline __attribute__((always_inline)) void FastLoop(FastState* state, const unsigned char* limit)
{
    const int Fixed = Tables == FAST_TABLES_FIXED;
    const int Paired = Tables == FAST_TABLES_PAIRED;
    uint32_t* const FastLiterals = Fixed ? FixedFastLiterals : ::FastLiterals;
    uint32_t* const FastDistances = Fixed ? FixedFastDistances : ::FastDistances;
    FastBits fb = state->bits;
    unsigned fk = state->count;
    unsigned char* in = state->in;
    unsigned char* out = state->out;
    unsigned char* const window = Window;
    unsigned char* const outLimit = window + (WINDOW_SIZE - FAST_OUTPUT);
    unsigned length, distance;
    constexpr int Lazy = Bmi2 && KESTAL_PENDING_BYTES;
    Pending pending;
    if constexpr (Lazy)
        StartPending(&pending, out);
    FAST_REFILL();
    uint32_t f = FastLiterals[fb & ((1u << FAST_LITERAL_BITS) - 1)];
    do {
        // Each pass starts with the entry of the next symbol looked up, on
        // a buffer that holds at least FAST_WORD_BITS - 8 bits.
        if (f & FAST_IS_LITERAL) {
            // Literals come in runs: one refill serves several lookups; the
            // one after the last of them waits for the next refill.
            // Unrolled, so that no counter takes a register.
            int exhausted = 1;
#pragma GCC unroll 8
            for (unsigned run = 0; run < FAST_LITERALS_PER_REFILL; run++) {
                FAST_CONSUME(f);
                if (Paired) {
                    PutLiterals(out, f);
                    out += 1 + ((f >> 30) & 1);
                } else {
                    *out++ = (unsigned char)(f >> 8);
                }
                if (run + 1 == FAST_LITERALS_PER_REFILL)
                    break;
                f = FastLiterals[fb & ((1u << FAST_LITERAL_BITS) - 1)];
                if (!(f & FAST_IS_LITERAL)) {
                    exhausted = 0;
                    break;
                }
            }
            FAST_REFILL();
            if (exhausted) {
                f = FastLiterals[fb & ((1u << FAST_LITERAL_BITS) - 1)];
                continue;
            }
        }
        if (f & FAST_EXCEPTION)
            goto Leave;
        // A length with its extra bits, then a distance with its own. The
        // buffer holds at least FAST_WORD_BITS - 8 bits here, enough for
        // the length (at most 16 bits) and the distance's lookup (8), so
        // that a distance the fast loop leaves shows before anything of
        // the symbol is consumed.
        uint32_t d = FastDistances[(fb >> (f & (FAST_WORD_BITS - 1))) & ((1u << FAST_DISTANCE_BITS) - 1)];
        if (d == FAST_SLOW)
            goto Leave;
        length = (unsigned)(LowBits<Bmi2>(fb, f) >> ((f >> 8) & (FAST_WORD_BITS - 1))) +
                 (f >> 16);
        FAST_CONSUME(f);
        if (FAST_WORD_BITS < 64)
            FAST_REFILL();  // a 32-bit buffer holds a length or a distance, not both
        distance = (unsigned)(LowBits<Bmi2>(fb, d) >> ((d >> 8) & (FAST_WORD_BITS - 1))) +
                   (d >> 16);
        FAST_CONSUME(d);
        // The next symbol's lookup goes ahead of the copy, which does not
        // need its result. A 64-bit buffer still holds at least 19 bits
        // here, enough for the lookup before the refill.
        if (FAST_WORD_BITS >= 64) {
            f = FastLiterals[fb & ((1u << FAST_LITERAL_BITS) - 1)];
            FAST_REFILL();
        } else {
            FAST_REFILL();
            f = FastLiterals[fb & ((1u << FAST_LITERAL_BITS) - 1)];
        }
        // out + length stays below the window's end here. A source in the
        // window's older history is as near at hand as one below, unless
        // it overlaps the copy or runs round the window's end.
        const unsigned char* src = out - distance;
        const int older = distance > (unsigned)(out - window);
        if (older)
            src += WINDOW_SIZE;
        if (!older || (distance >= 8 && src >= out + length + 16 &&
                       src + length + 16 <= window + WINDOW_SIZE)) {
            if constexpr (Lazy)
                FollowCopy(&pending, out + length);
            CopyBack<!Lazy>(out, src, distance, length);
        } else {
            if constexpr (Lazy)
                PutPendingBack(&pending, out);
            CopyFromOlderHistory(window, out, distance, length);
            if constexpr (Lazy)
                StartPending(&pending, out + length);
        }
        out += length;
    } while (in <= limit && out < outLimit);
Leave:
    if constexpr (Lazy)
        PutPendingBack(&pending, out);
    state->bits = fb;
    state->count = FAST_COUNT;
    state->in = in;
    state->out = out;
}

// The fast loop as the build's target machine runs it, and as processors
// with BMI2 run it (shifts and masks by a count in any register, which on
// i386 leaves the loop a register more), chosen once by the processor.
// Every processor with BMI2 has SSE2 as well, which on i386 moves a copy's
// 8 bytes through one XMM register instead of two general ones.
template <int Tables>
static __attribute__((noinline)) void RunFastLoop(FastState* state, const unsigned char* limit)
{
    FastLoop<Tables, 0>(state, limit);
}

#if KESTAL_FAST_LOOP_BMI2
template <int Tables>
static __attribute__((noinline, target("bmi2,sse2"))) void RunFastLoopBmi2(FastState* state,
                                                                     const unsigned char* limit)
{
    FastLoop<Tables, 1>(state, limit);
}
#endif

int InflateFastLoop = FAST_LOOP_BY_PROCESSOR;

// The fast loop variant to run: BMI2 where the processor has it, unless a
// test asks for one.
static int FastLoopVariant(void)
{
#if KESTAL_FAST_LOOP_BMI2
    static int bmi2 = -1;
    if (InflateFastLoop != FAST_LOOP_BY_PROCESSOR)
        return InflateFastLoop;
    if (bmi2 < 0) {
        unsigned a, b, c, d;
        bmi2 = __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_BMI2) ? 1 : 0;
    }
    return bmi2 ? FAST_LOOP_BMI2 : FAST_LOOP_PLAIN;
#else
    return FAST_LOOP_PLAIN;
#endif
}

// Runs the fast loop over the tables the block reads.
static void RunFastLoopFor(int tables, FastState* state, const unsigned char* limit)
{
    typedef void (*FastLoopRunner)(FastState*, const unsigned char*);
    static const FastLoopRunner plain[3] = {RunFastLoop<FAST_TABLES_DYNAMIC>, RunFastLoop<FAST_TABLES_FIXED>,
                                            RunFastLoop<FAST_TABLES_PAIRED>};
#if KESTAL_FAST_LOOP_BMI2
    static const FastLoopRunner bmi2[3] = {RunFastLoopBmi2<FAST_TABLES_DYNAMIC>,
                                           RunFastLoopBmi2<FAST_TABLES_FIXED>,
                                           RunFastLoopBmi2<FAST_TABLES_PAIRED>};
    if (FastLoopVariant() == FAST_LOOP_BMI2) {
        bmi2[tables](state, limit);
        return;
    }
#endif
    plain[tables](state, limit);
}

// The decode loop of DecodeCompressedData. It is inlined for the lookup
// widths that nearly every block has, so that they are constants.
//
// Most symbols go through the fast loop, which runs while the input chunk
// holds at least FAST_INPUT bytes and the window has room for FAST_OUTPUT
// more: it takes input a word at a time without testing for the chunk's
// end and writes output without testing for the window's end. Everything
// else, one symbol at a time, goes through the careful path, which calls
// ReadByte and flushes the window: the symbols near either end, the end of
// the block, invalid codes and codes longer than the fast tables reach.
//
// The careful path takes input bytes only when a request needs them; the
// fast loop reads ahead and, when it hands over, puts the state back where
// the careful path would have it, so that ReadByte, and FillInput behind it,
// sees the same bytes asked for at the same moments. At a symbol's start
// the careful path has read exactly as far as its lookup of literalBits
// bits reaches, or as far as it had read before, whichever is further:
// every earlier request of the block's codes reaches no further than that
// lookup, because a sub-table is never wider than literalBits and the
// distance table's width is not above it (the fast loop runs only then).
// So the handover state is that of the careful path just after the lookup
// request of the symbol it takes over, which it then finds satisfied.
static inline __attribute__((always_inline)) int DecodeCodes(
    const HuffmanEntry* literals, const HuffmanEntry* distances, int literalBits, int distanceBits)
{
    unsigned b = BitBuffer;
    unsigned k = BitCount;
    unsigned w = WindowPos;
    unsigned short slot = ByteSlot;
    unsigned char* const window = Window;
    const unsigned literalMask = MaskBits[literalBits];
    const unsigned distanceMask = MaskBits[distanceBits];
    const HuffmanEntry* e;
    unsigned op, length, distance, from;

    // The fast tables must be at least as wide as the block's, and the
    // handover below needs the distance width not above the literal one.
    const int fast = literalBits > 0 && literalBits <= FAST_LITERAL_BITS &&
                     distanceBits <= FAST_DISTANCE_BITS && distanceBits <= literalBits;
    const uint32_t* const fastLiterals = FastTables == FAST_TABLES_FIXED ? FixedFastLiterals : FastLiterals;
    const uint32_t* const fastDistances = FastTables == FAST_TABLES_FIXED ? FixedFastDistances : FastDistances;

    for (;;) {
        if (fast && InputCount >= FAST_INPUT && w < WINDOW_SIZE - FAST_OUTPUT) {
            unsigned char* const base = InputPos;
            unsigned char* const limit = base + InputCount - FAST_INPUT;
            FastState state = {b, k, base, window + w};
            RunFastLoopFor(FastTables, &state, limit);
            unsigned char* in = state.in;
            FastBits fb = state.bits;
            unsigned fk = state.count;
            w = (unsigned)(state.out - window);

            // Hand over at the next symbol's start, with the careful path's
            // bytes: as far as the lookup of literalBits bits from here
            // reaches, and never fewer than were taken before the loop.
            long position = (long)(in - base) * 8 - (long)fk;  // from base, in bits
            long reach = position + literalBits;
            long taken = reach > 0 ? (reach + 7) >> 3 : 0;
            unsigned count = (unsigned)(taken * 8 - position);
            fb &= ((FastBits)1 << fk) - 1;  // fk is below the word's width
            while (fk < count) {
                fb |= (FastBits)*in++ << fk;
                fk += 8;
            }
            // count is at most literalBits + 7, or what the buffer held
            // before the loop: within the 23 bits the careful path keeps.
            b = (unsigned)(fb & (((FastBits)1 << count) - 1));
            k = count;
            if (taken > 0)
                slot = base[taken - 1];
            InputPos = base + taken;
            InputCount -= taken;
        }

        // The careful path: one symbol. A code of at most literalBits bits
        // (distanceBits for a distance) comes from the fast table, where
        // the bits above those held are 0 and the code is whole; a longer
        // one, or an entry the careful path cannot use (a pair, a spare
        // pattern), from the block's table chain. Both take the same bits
        // in the same requests.
        NEEDBITS(literalBits);
        uint32_t f = fastLiterals[b & ((1u << FAST_LITERAL_BITS) - 1)];
        unsigned codeBits = f & FAST_IS_LITERAL ? (f & FAST_IS_PAIR ? 99 : f & 63)
                            : f & FAST_EXCEPTION ? (f & FAST_END ? f & 63 : 99)
                            : (f >> 8) & 31;
        unsigned value, extraBits;
        int literal, end;
        if (codeBits <= (unsigned)literalBits && literalBits <= FAST_LITERAL_BITS) {
            DUMPBITS(codeBits);
            literal = (f & FAST_IS_LITERAL) != 0;
            end = !literal && (f & FAST_END) != 0;
            value = literal ? (f >> 8) & 0xff : f >> 16;
            extraBits = (f & 63) - codeBits;
        } else {
            LOOKUP(literals, literalMask, NEEDBITS, Invalid);
            DUMPBITS(e->Bits);
            literal = op == OP_SIMPLE;
            end = op == OP_END_OF_BLOCK;
            value = e->Value;
            extraBits = op;
        }
        if (literal) {
            window[w++] = (unsigned char)value;
            if (w == WINDOW_SIZE) {
                FlushWindow(WINDOW_SIZE);
                w = 0;
            }
            continue;
        }
        if (end)
            break;
        NEEDBITS(extraBits);
        length = value + PEEKBITS(extraBits);
        DUMPBITS(extraBits);
        NEEDBITS(distanceBits);
        uint32_t d = fastDistances[b & ((1u << FAST_DISTANCE_BITS) - 1)];
        codeBits = (d >> 8) & 31;
        if (d != FAST_SLOW && codeBits <= (unsigned)distanceBits && distanceBits <= FAST_DISTANCE_BITS) {
            DUMPBITS(codeBits);
            value = d >> 16;
            extraBits = (d & 63) - codeBits;
        } else {
            LOOKUP(distances, distanceMask, NEEDBITS, Invalid);
            DUMPBITS(e->Bits);
            value = e->Value;
            extraBits = op;
        }
        NEEDBITS(extraBits);
        distance = value + PEEKBITS(extraBits);
        DUMPBITS(extraBits);

        // Format note: a distance may reach back past the member's first
        // byte; the copy then takes what the window holds there. The copy
        // goes in pieces that stop where the source or the destination
        // reaches the end of the window.
        from = (w - distance) & (WINDOW_SIZE - 1);
        while (length > 0) {
            from &= WINDOW_SIZE - 1;
            unsigned piece = WINDOW_SIZE - (from > w ? from : w);
            if (piece > length)
                piece = length;
            CopyPiece(window, w, from, piece);
            w += piece;
            from += piece;
            length -= piece;
            if (w == WINDOW_SIZE) {
                FlushWindow(WINDOW_SIZE);
                w = 0;
            }
        }
    }

    BitBuffer = b;
    BitCount = k;
    WindowPos = w;
    ByteSlot = slot;
    return 0;

Invalid:
Exhausted:
    return 1;
}

// Decodes literals and back-references with the given tables until the end
// of the block: 0, or 1 on an invalid code or a stream that ran out.
int DecodeCompressedData(const HuffmanEntry* literals, const HuffmanEntry* distances,
                         int literalBits, int distanceBits)
{
    if (!literals) {
        literals = NoCodes;
        literalBits = 0;
    }
    if (!distances) {
        distances = NoCodes;
        distanceBits = 0;
    }
    if (literalBits == LiteralLookupBits && distanceBits == DistanceLookupBits)
        return DecodeCodes(literals, distances, LiteralLookupBits, DistanceLookupBits);
    if (literalBits == 7 && distanceBits == 5)
        return DecodeCodes(literals, distances, 7, 5);  // the fixed code
    return DecodeCodes(literals, distances, literalBits, distanceBits);
}

// Stored block: LEN bytes copied as they stand.
int DecodeStoredBlock(void)
{
    unsigned b = BitBuffer;
    unsigned k = BitCount;
    unsigned w = WindowPos;
    unsigned short slot = ByteSlot;
    unsigned char* const window = Window;
    unsigned length;

    // Format note: a stored block starts at a byte boundary; whole bytes
    // still in the bit buffer are its first bytes.
    DUMPBITS(k & 7);
    NEEDBITS(16);
    length = b & 0xffff;
    DUMPBITS(16);
    NEEDBITS(16);
    if (length != (~b & 0xffff))
        return 1;
    DUMPBITS(16);

    while (length > 0) {
        if (k == 0 && InputCount > 0) {
            // With the bit buffer empty, the bytes are the chunk's next
            // bytes: take a run of them at once, as that many ReadByte
            // calls would, up to the chunk's end, the block's end or the
            // window's end.
            unsigned run = length;
            if ((unsigned long)InputCount < run)
                run = (unsigned)InputCount;
            if (WINDOW_SIZE - w < run)
                run = WINDOW_SIZE - w;
            memcpy(window + w, InputPos, run);
            InputPos += run;
            InputCount -= (long)run;
            slot = window[w + run - 1];
            w += run;
            length -= run;
        } else {
            NEEDBITS(8);
            window[w++] = (unsigned char)b;
            DUMPBITS(8);
            length--;
        }
        if (w == WINDOW_SIZE) {
            FlushWindow(WINDOW_SIZE);
            w = 0;
        }
    }

    BitBuffer = b;
    BitCount = k;
    WindowPos = w;
    ByteSlot = slot;
    return 0;

Exhausted:
    return 1;
}

// Builds the fixed code's tables once (see FixedStore): 0, or 3 if the
// storage were too small.
static int BuildFixedTables(void)
{
    unsigned lengths[288];
    unsigned i = 0;
    for (; i < 144; i++)
        lengths[i] = 8;
    for (; i < 256; i++)
        lengths[i] = 9;
    for (; i < 280; i++)
        lengths[i] = 7;
    for (; i < 288; i++)
        lengths[i] = 8;
    HuffmanEntry* literals;
    int literalBits = 7;
    unsigned literalTables, used;
    int r = BuildPermanentHuffmanTables(lengths, 288, 257, LengthBase, LengthExtra, &literals,
                                        &literalBits, FixedFastLiterals, FAST_LITERAL_BITS, 1,
                                        FixedStore, FIXED_STORE_ENTRIES, &literalTables, &used);
    if (r != 0)
        return 3;
    // Format note: 30 distance codes of 5 bits leave two patterns, for the
    // unused symbols 30 and 31, that decode as invalid.
    for (i = 0; i < 30; i++)
        lengths[i] = 5;
    HuffmanEntry* distances;
    int distanceBits = 5;
    unsigned distanceTables, usedToo;
    r = BuildPermanentHuffmanTables(lengths, 30, 0, DistanceBase, DistanceExtra, &distances,
                                    &distanceBits, FixedFastDistances, FAST_DISTANCE_BITS, 0,
                                    FixedStore + used, FIXED_STORE_ENTRIES - used, &distanceTables,
                                    &usedToo);
    if (r > 1)
        return 3;
    FixedLiterals = literals;
    FixedDistances = distances;
    FixedLiteralBits = literalBits;
    FixedDistanceBits = distanceBits;
    FixedLiteralTables = literalTables;
    FixedDistanceTables = distanceTables;
    return 0;
}

// Fixed block: the code sets of RFC 1951 3.2.6, accounted for as built for
// this block.
int DecodeFixedBlock(void)
{
    if (!FixedLiterals && BuildFixedTables() != 0)
        return 3;
    int r = CountHuffmanTables(FixedLiteralTables);
    if (r != 0)
        return r;
    r = CountHuffmanTables(FixedDistanceTables);
    if (r != 0) {
        UncountHuffmanTables(FixedLiteralTables);
        return r;
    }
    FastTables = FAST_TABLES_FIXED;
    r = DecodeCompressedData(FixedLiterals, FixedDistances, FixedLiteralBits, FixedDistanceBits);
    FastTables = FAST_TABLES_DYNAMIC;
    UncountHuffmanTables(FixedLiteralTables);
    UncountHuffmanTables(FixedDistanceTables);
    return r != 0 ? 1 : 0;
}

// Reads the code lengths of a dynamic block's literal/length and distance
// codes through its code-length code: 0, or 1 on an invalid symbol, a
// repeat past the last length or a stream that ran out.
// How each code-length symbol repeats: base count and extra bits.
struct CodeLengthRepeat {
    unsigned char base;
    unsigned char extra;
};
static const CodeLengthRepeat Repeats[19] = {
    {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0},
    {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {3, 2}, {3, 3}, {11, 7}};

// NEEDBITS on a copy of the engine's cursor in the locals pos and left,
// for a loop that takes many bytes: a byte inside the chunk is taken as
// ReadByte takes it, and at the chunk's end ReadByte itself is called, on
// the cursor stored back, so that FillInput comes at the same moment. The
// function stores the cursor back before it returns.
#define NEEDBITS_CACHED(m)                                                 \
    do {                                                                   \
        while (k < (unsigned)(m)) {                                        \
            if (left > 0) {                                                \
                slot = *pos++;                                             \
                left--;                                                    \
            } else {                                                       \
                InputPos = pos;                                            \
                InputCount = left;                                         \
                int got_ = ReadByte(&slot);                                \
                pos = InputPos;                                            \
                left = InputCount;                                         \
                if (got_ == 0 && ++FillerBytes > MAX_FILLER_BYTES)         \
                    goto Exhausted;                                        \
            }                                                              \
            b |= (unsigned)slot << k;                                      \
            k += 8;                                                        \
        }                                                                  \
    } while (0)

// Entries a lengths array has after its 316 for ReadCodeLengths.
#define LENGTHS_SLACK 4

static int ReadCodeLengths(const HuffmanEntry* table, int bits, unsigned* lengths, unsigned total,
                           unsigned split, unsigned* countBefore, unsigned* countAfter)
{
    unsigned b = BitBuffer;
    unsigned k = BitCount;
    unsigned short slot = ByteSlot;
    unsigned char* pos = InputPos;
    long left = InputCount;
    int r = 1;
    if (!table) {
        table = NoCodes;
        bits = 0;
    }
    unsigned previous = 0;
    unsigned stored = 0;
    while (stored < total) {
        NEEDBITS_CACHED(bits);
        const HuffmanEntry* e = table + PEEKBITS(bits);
        if (e->Op == OP_INVALID)
            goto Done;
        DUMPBITS(e->Bits);
        // Every symbol as a repeat, without a branch on its kind: a length
        // is itself once; 16 repeats the previous length 3 to 6 times, 17
        // and 18 a zero 3 to 10 and 11 to 138 times.
        // Format note: a repeat at the very start repeats length 0.
        unsigned symbol = e->Value;
        const CodeLengthRepeat& how = Repeats[symbol];
        NEEDBITS_CACHED(how.extra);
        unsigned repeat = how.base + PEEKBITS(how.extra);
        DUMPBITS(how.extra);
        unsigned value = symbol < 16 ? symbol : symbol == 16 ? previous : 0;
        // Format note: a repeat may run on from the literal/length lengths
        // into the distance lengths, but not past the last of them.
        if (stored + repeat > total)
            goto Done;
        // Four at a time: the lengths array has room for the stores that
        // run past the repeat's end, and later lengths overwrite them.
        unsigned* to = lengths + stored;
        for (unsigned i = 0; i < repeat; i += 4) {
            to[i] = value;
            to[i + 1] = value;
            to[i + 2] = value;
            to[i + 3] = value;
        }
        // The table builder's counts, of the lengths before `split` (the
        // literal/length code's) and after it; a repeat may straddle it.
        unsigned before = stored < split ? split - stored : 0;
        if (before > repeat)
            before = repeat;
        countBefore[value] += before;
        countAfter[value] += repeat - before;
        stored += repeat;
        previous = value;
    }
    BitBuffer = b;
    BitCount = k;
    ByteSlot = slot;
    r = 0;
Done:
    InputPos = pos;
    InputCount = left;
    return r;

Exhausted:
    return 1;  // the engine's own cursor is current: ReadByte had it
}

static int DecodeDynamicCodes(unsigned* lengths, unsigned literalCount, unsigned distanceCount);

// Whether a block's literal/length code gives literals at least three
// quarters of the weight (a code of length n stands for a share of about
// 2^-n of the symbols, and a complete code's shares add up to 2^16 in
// units of 2^-16, so the lengths and the end of the block, at most 30
// symbols, tell it). Pairing the fast table costs about as much as
// decoding a couple of kilobytes and pays only where most symbols are
// literals, as in Huffman-only or run-length streams.
static int MostlyLiterals(const unsigned* lengths, unsigned literalCount)
{
    uint32_t others = 0;
    for (unsigned i = 256; i < literalCount; i++)
        others += (0x10000u >> lengths[i]) & (0u - (lengths[i] != 0));
    return others * 4 <= 0x10000u;
}

// Dynamic block: the block sends its own code sets, themselves coded with
// a code-length code.
int DecodeDynamicBlock(void)
{
    unsigned b = BitBuffer;
    unsigned k = BitCount;
    unsigned short slot = ByteSlot;
    // Room for ReadCodeLengths' stores past a repeat's end.
    unsigned lengths[286 + 30 + LENGTHS_SLACK];
    unsigned literalCount, distanceCount, codeLengthCount, i;

    NEEDBITS(5);
    literalCount = 257 + PEEKBITS(5);
    DUMPBITS(5);
    NEEDBITS(5);
    distanceCount = 1 + PEEKBITS(5);
    DUMPBITS(5);
    NEEDBITS(4);
    codeLengthCount = 4 + PEEKBITS(4);
    DUMPBITS(4);
    if (literalCount > 286 || distanceCount > 30)
        return 1;

    for (i = 0; i < codeLengthCount; i++) {
        NEEDBITS(3);
        lengths[CodeLengthOrder[i]] = PEEKBITS(3);
        DUMPBITS(3);
    }
    for (; i < 19; i++)
        lengths[CodeLengthOrder[i]] = 0;
    BitBuffer = b;
    BitCount = k;
    ByteSlot = slot;
    return DecodeDynamicCodes(lengths, literalCount, distanceCount);

Exhausted:
    return 1;
}

// The rest of a dynamic block, once the code-length code's lengths are in:
// the code sets and the block's data.
static int DecodeDynamicCodes(unsigned* lengths, unsigned literalCount, unsigned distanceCount)
{

    HuffmanEntry* codeLengths;
    int codeLengthBits = 7;
    int r = BuildHuffmanTable(lengths, 19, 19, 0, 0, &codeLengths, &codeLengthBits);
    if (r != 0) {
        if (r == 1)
            FreeHuffmanTable(codeLengths);
        return r;
    }
    unsigned literalCounts[HUFFMAN_COUNTS] = {0};
    unsigned distanceCounts[HUFFMAN_COUNTS] = {0};
    r = ReadCodeLengths(codeLengths, codeLengthBits, lengths, literalCount + distanceCount,
                        literalCount, literalCounts, distanceCounts);
    FreeHuffmanTable(codeLengths);
    if (r != 0)
        return r;

    // A paired fast table has no single entries for the careful path to
    // read, which then needs the whole first-level table.
    const int paired = MostlyLiterals(lengths, literalCount);
    HuffmanEntry* literals;
    int literalBits = LiteralLookupBits;
    r = BuildHuffmanTables(lengths, literalCount, 257, LengthBase, LengthExtra, &literals,
                           &literalBits, FastLiterals, FAST_LITERAL_BITS, 1, !paired, literalCounts);
    if (r != 0) {
        if (r == 1)
            FreeHuffmanTable(literals);
        return r;
    }
    HuffmanEntry* distances;
    int distanceBits = DistanceLookupBits;
    r = BuildHuffmanTables(lengths + literalCount, distanceCount, 0, DistanceBase, DistanceExtra,
                           &distances, &distanceBits, FastDistances, FAST_DISTANCE_BITS, 0, 1,
                           distanceCounts);
    if (r != 0) {
        if (r == 1)
            FreeHuffmanTable(distances);
        FreeHuffmanTable(literals);
        return r;
    }

    // Set by each block, not only reset after a fixed one: the engine may
    // leave a decode from inside ReadByte or FlushOutput.
    FastTables = FAST_TABLES_DYNAMIC;
    if (paired) {
        PairFastLiterals(FastLiterals, FAST_LITERAL_BITS);
        FastTables = FAST_TABLES_PAIRED;
    }
    r = DecodeCompressedData(literals, distances, literalBits, distanceBits);
    FreeHuffmanTable(literals);
    FreeHuffmanTable(distances);
    return r != 0 ? 1 : 0;
}

// Decodes one block's header and the block; *last receives its last-block
// flag before the block itself is decoded.
int DecodeBlock(int* last)
{
    unsigned b = BitBuffer;
    unsigned k = BitCount;
    unsigned short slot = ByteSlot;
    unsigned type;

    NEEDBITS(1);
    *last = (int)PEEKBITS(1);
    DUMPBITS(1);
    NEEDBITS(2);
    type = PEEKBITS(2);
    DUMPBITS(2);
    BitBuffer = b;
    BitCount = k;
    ByteSlot = slot;

    if (type == 0)
        return DecodeStoredBlock();
    if (type == 1)
        return DecodeFixedBlock();
    if (type == 2)
        return DecodeDynamicBlock();
    return 2;  // type 3 is reserved

Exhausted:
    return 1;
}

// Decodes the current member's deflate stream into OutputBuffer.
int Inflate(void)
{
    ResetHuffmanPool();
    WindowPos = 0;
    BitBuffer = 0;
    BitCount = 0;
    FillerBytes = 0;

    int last = 0;
    do {
        int r = DecodeBlock(&last);
        if (r != 0)
            return r;
    } while (!last);

    // Filler bytes sit above the real bits in the buffer; fewer bits left
    // than filler added means the stream consumed bits it does not have.
    if (BitCount < FillerBytes * 8)
        return 1;
    FlushWindow(WindowPos);
    return 0;
}

unsigned UnusedInputBytes(void)
{
    // After a failure the filler may exceed what is left: nothing unused.
    unsigned buffered = BitCount / 8;
    return buffered > FillerBytes ? buffered - FillerBytes : 0;
}

// CRC-32 of the ZIP format and the traditional PKWARE cipher.
//
// Format notes: the CRC is the reflected one with polynomial 0xEDB88320;
// the register starts at 0xFFFFFFFF and is complemented at the end. The
// cipher's three keys are driven by the same CRC step, and the keystream
// byte depends on key 2 only. Every table here is compile-time constant.
#include "engine.h"

#if CRC_HAS_CLMUL
#include <cpuid.h>
#include <immintrin.h>
#endif

uint32_t CrcValue;
uint32_t CipherKeys[3];

// Sixteen CRC tables: table 0 is the byte-at-a-time table, table k gives
// the effect of a byte followed by k zero bytes, so that sixteen bytes can
// be folded per step with exactly the register the byte rule leaves.
#define CRC_SLICES 16
struct CrcTableSet {
    uint32_t Entries[CRC_SLICES][256];
};

// Builds the tables at compile time from the reflected polynomial.
static constexpr CrcTableSet MakeCrcTables()
{
    CrcTableSet set{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        set.Entries[0][n] = c;
    }
    for (int t = 1; t < CRC_SLICES; t++)
        for (int n = 0; n < 256; n++) {
            uint32_t c = set.Entries[t - 1][n];
            set.Entries[t][n] = set.Entries[0][c & 0xFF] ^ (c >> 8);
        }
    return set;
}

static constexpr CrcTableSet CrcTables = MakeCrcTables();
static_assert(CrcTables.Entries[0][1] == 0x77073096u, "standard ZIP CRC table");
static_assert(CrcTables.Entries[0][255] == 0x2D02EF8Du, "standard ZIP CRC table");

// The byte-at-a-time table is the first of the set, not a copy of it.
extern const uint32_t (&CrcTable)[256];
const uint32_t (&CrcTable)[256] = CrcTables.Entries[0];

// One byte-at-a-time CRC step.
static inline uint32_t CrcStep(uint32_t crc, unsigned char byte)
{
    return CrcTables.Entries[0][(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// Folds length bytes into crc by the tables, sixteen at a time where it can.
static uint32_t CrcByTables(uint32_t crc, const unsigned char* data, size_t length)
{
    const uint32_t(*t)[256] = CrcTables.Entries;
    while (length >= 16) {
        uint32_t a = crc ^ ReadLittleEndian32(data), b = ReadLittleEndian32(data + 4);
        uint32_t c = ReadLittleEndian32(data + 8), d = ReadLittleEndian32(data + 12);
        crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
        data += 16;
        length -= 16;
    }
    while (length--)
        crc = CrcStep(crc, *data++);
    return crc;
}

void UpdateCrcByTables(const unsigned char* data, size_t length)
{
    CrcValue = CrcByTables(CrcValue, data, length);
}

#if CRC_HAS_CLMUL
// Carry-less multiplication folding (the method Intel published for
// PCLMULQDQ). A 16-byte block stands for a polynomial whose first bit, bit
// 0 of its first byte, is the highest term; the register, XORed into the
// first four bytes, makes the blocks stand for the CRC's remainder. Two
// 64-bit halves H (earlier bits) and L of a block D bits before the next
// one are moved forward by multiplying them with x^(D+63) and x^(D-1)
// modulo the polynomial: a carry-less product of two bit-reversed values
// comes out one place short, hence the -1. Four blocks fold 512 bits at a
// time, then one block 128 bits; the last 16 bytes and the tail go through
// the tables, which also do the final reduction to 32 bits.
static constexpr uint64_t XPowerModP(unsigned n)
{
    // x^n modulo x^32 + ... (0x04C11DB7, the unreflected polynomial), as
    // a 32-bit value with the x^31 term in bit 31.
    uint32_t r = 1;
    for (unsigned i = 0; i < n; i++)
        r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    return r;
}
// A polynomial of degree below 32 as a bit-reversed 64-bit lane: the term
// x^d in bit 63 - d.
static constexpr uint64_t ReversedLane(uint32_t poly)
{
    uint64_t lane = 0;
    for (unsigned d = 0; d < 32; d++)
        if (poly >> d & 1)
            lane |= (uint64_t)1 << (63 - d);
    return lane;
}
static constexpr uint64_t Fold512High = ReversedLane((uint32_t)XPowerModP(512 + 63));
static constexpr uint64_t Fold512Low = ReversedLane((uint32_t)XPowerModP(512 - 1));
static constexpr uint64_t Fold128High = ReversedLane((uint32_t)XPowerModP(128 + 63));
static constexpr uint64_t Fold128Low = ReversedLane((uint32_t)XPowerModP(128 - 1));

// One block moved D bits forward (the constants say D) and the next block added.
__attribute__((target("pclmul,sse2"))) static inline __m128i FoldBlock(__m128i block,
                                                                        __m128i constants,
                                                                        __m128i next)
{
    __m128i high = _mm_clmulepi64_si128(block, constants, 0x00);
    __m128i low = _mm_clmulepi64_si128(block, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

__attribute__((target("pclmul,sse2"))) static uint32_t CrcByClmul(uint32_t crc,
                                                                   const unsigned char* data,
                                                                   size_t length)
{
    if (length < 64)
        return CrcByTables(crc, data, length);
    const __m128i* p = (const __m128i*)data;
    __m128i x0 = _mm_xor_si128(_mm_loadu_si128(p), _mm_cvtsi32_si128((int)crc));
    __m128i x1 = _mm_loadu_si128(p + 1);
    __m128i x2 = _mm_loadu_si128(p + 2);
    __m128i x3 = _mm_loadu_si128(p + 3);
    p += 4;
    length -= 64;
    const __m128i by512 = _mm_set_epi64x((long long)Fold512Low, (long long)Fold512High);
    while (length >= 64) {
        x0 = FoldBlock(x0, by512, _mm_loadu_si128(p));
        x1 = FoldBlock(x1, by512, _mm_loadu_si128(p + 1));
        x2 = FoldBlock(x2, by512, _mm_loadu_si128(p + 2));
        x3 = FoldBlock(x3, by512, _mm_loadu_si128(p + 3));
        p += 4;
        length -= 64;
    }
    const __m128i by128 = _mm_set_epi64x((long long)Fold128Low, (long long)Fold128High);
    __m128i x = FoldBlock(x0, by128, x1);
    x = FoldBlock(x, by128, x2);
    x = FoldBlock(x, by128, x3);
    while (length >= 16) {
        x = FoldBlock(x, by128, _mm_loadu_si128(p));
        p++;
        length -= 16;
    }
    // The remainder block is a message of its own, taken from a register of
    // 0: that leaves the register the byte rule leaves after all the blocks.
    unsigned char last[16];
    _mm_storeu_si128((__m128i*)last, x);
    crc = CrcByTables(0, last, 16);
    return CrcByTables(crc, (const unsigned char*)p, length);
}

void UpdateCrcByClmul(const unsigned char* data, size_t length)
{
    CrcValue = CrcByClmul(CrcValue, data, length);
}

// Whether this processor has PCLMULQDQ (CPUID leaf 1, ECX bit 1) and SSE2
// (EDX bit 26); asked once.
int CrcClmulAvailable(void)
{
    static int available = -1;
    if (available < 0) {
        unsigned a, b, c, d;
        available = __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) && (d & bit_SSE2) ? 1 : 0;
    }
    return available;
}
#endif

// Folds length bytes into CrcValue: by carry-less multiplication where the
// processor has it, else by the tables.
void UpdateCrc(const unsigned char* data, size_t length)
{
#if CRC_HAS_CLMUL
    if (CrcClmulAvailable()) {
        UpdateCrcByClmul(data, length);
        return;
    }
#endif
    UpdateCrcByTables(data, length);
}

// The published key update with one plain byte, on keys held anywhere:
// DecryptBuffer and EncryptBuffer keep them in locals for the loop.
static inline void MoveKeys(uint32_t keys[3], unsigned char plain)
{
    keys[0] = CrcStep(keys[0], plain);
    keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
    keys[2] = CrcStep(keys[2], (unsigned char)(keys[1] >> 24));
}

// The keystream byte that key 2 gives.
static inline unsigned char KeystreamByte(uint32_t key2)
{
    unsigned t = (key2 | 2) & 0xFFFF;
    return (unsigned char)((t * (t ^ 1)) >> 8);
}

// The published key update with one plain byte.
void UpdateKeys(unsigned char plain)
{
    MoveKeys(CipherKeys, plain);
}

// Sets the keys from a password.
void InitKeys(const char* password)
{
    CipherKeys[0] = 0x12345678u;
    CipherKeys[1] = 0x23456789u;
    CipherKeys[2] = 0x34567890u;
    for (const unsigned char* p = (const unsigned char*)password; *p; p++)
        UpdateKeys(*p);
}

// The next keystream byte; the keys do not change.
unsigned char DecryptByte(void)
{
    return KeystreamByte(CipherKeys[2]);
}

// Decrypts a chunk in place, each plain byte updating the keys.
void DecryptBuffer(unsigned char* data, size_t length)
{
    uint32_t keys[3] = { CipherKeys[0], CipherKeys[1], CipherKeys[2] };
    for (size_t i = 0; i < length; i++) {
        unsigned char plain = (unsigned char)(data[i] ^ KeystreamByte(keys[2]));
        data[i] = plain;
        MoveKeys(keys, plain);
    }
    CipherKeys[0] = keys[0];
    CipherKeys[1] = keys[1];
    CipherKeys[2] = keys[2];
}

// Encrypts a chunk in place, each plain byte updating the keys: the
// writer's side of DecryptBuffer.
void EncryptBuffer(unsigned char* data, size_t length)
{
    uint32_t keys[3] = { CipherKeys[0], CipherKeys[1], CipherKeys[2] };
    for (size_t i = 0; i < length; i++) {
        unsigned char plain = data[i];
        data[i] = (unsigned char)(plain ^ KeystreamByte(keys[2]));
        MoveKeys(keys, plain);
    }
    CipherKeys[0] = keys[0];
    CipherKeys[1] = keys[1];
    CipherKeys[2] = keys[2];
}

// Tests the 12-byte encryption header against CurrentPassword: 0 when its
// last plain byte is the member's check byte, -1 otherwise. The keys are
// left ready for the member's data either way.
int CheckPassword(const unsigned char* header)
{
    unsigned char plain[12];
    InitKeys(CurrentPassword);
    for (int i = 0; i < 12; i++) {
        plain[i] = (unsigned char)(header[i] ^ DecryptByte());
        UpdateKeys(plain[i]);
    }
    // A streaming writer knows no CRC when it writes the header, so it
    // checks against the high byte of the time instead.
    unsigned char check = HasDataDescriptor
                              ? (unsigned char)(RecordWord(MemberHeader, HDR_TIME) >> 8)
                              : (unsigned char)(RecordLong(MemberHeader, HDR_CRC) >> 24);
    return plain[11] == check ? 0 : -1;
}

// Reads the member's encryption header straight from the archive and
// checks it: 1 when the password in force fits, 0 otherwise.
int ReadEncryptionHeader(void)
{
    unsigned char header[12];
    ReadArchive(header, sizeof header);
    // A damaged header whose compressed size cannot even hold the 12 bytes
    // leaves no data, rather than a count wrapped round to 4 GB.
    RemainingCompressed = RemainingCompressed >= 12 ? RemainingCompressed - 12 : 0;
    if (!CurrentPassword)
        return 0;
    return CheckPassword(header) == 0 ? 1 : 0;
}

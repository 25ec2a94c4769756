// CRC-32 of the ZIP format and the traditional PKWARE cipher.
//
// Format notes: the CRC is the reflected one with polynomial 0xEDB88320;
// the register starts at 0xFFFFFFFF and is complemented at the end. The
// cipher's three keys are driven by the same CRC step, and the keystream
// byte depends on key 2 only. Every table here is compile-time constant.
#include "engine.h"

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

extern const uint32_t CrcTable[256];
const uint32_t CrcTable[256] = {
#define CRC_ROW(i) CrcTables.Entries[0][i], CrcTables.Entries[0][i + 1], \
    CrcTables.Entries[0][i + 2], CrcTables.Entries[0][i + 3]
#define CRC_ROWS16(i) CRC_ROW(i), CRC_ROW(i + 4), CRC_ROW(i + 8), CRC_ROW(i + 12)
    CRC_ROWS16(0), CRC_ROWS16(16), CRC_ROWS16(32), CRC_ROWS16(48),
    CRC_ROWS16(64), CRC_ROWS16(80), CRC_ROWS16(96), CRC_ROWS16(112),
    CRC_ROWS16(128), CRC_ROWS16(144), CRC_ROWS16(160), CRC_ROWS16(176),
    CRC_ROWS16(192), CRC_ROWS16(208), CRC_ROWS16(224), CRC_ROWS16(240),
#undef CRC_ROWS16
#undef CRC_ROW
};

// One byte-at-a-time CRC step.
static inline uint32_t CrcStep(uint32_t crc, unsigned char byte)
{
    return CrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// Four input bytes as a little-endian value.
static inline uint32_t Load32(const unsigned char* p)
{
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Folds length bytes into CrcValue; sixteen at a time where it can.
void UpdateCrc(const unsigned char* data, size_t length)
{
    uint32_t crc = CrcValue;
    const uint32_t(*t)[256] = CrcTables.Entries;
    while (length >= 16) {
        uint32_t a = crc ^ Load32(data), b = Load32(data + 4);
        uint32_t c = Load32(data + 8), d = Load32(data + 12);
        crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
        data += 16;
        length -= 16;
    }
    while (length--)
        crc = CrcStep(crc, *data++);
    CrcValue = crc;
}

// The published key update with one plain byte.
void UpdateKeys(unsigned char plain)
{
    CipherKeys[0] = CrcStep(CipherKeys[0], plain);
    CipherKeys[1] = (CipherKeys[1] + (CipherKeys[0] & 0xFF)) * 134775813u + 1;
    CipherKeys[2] = CrcStep(CipherKeys[2], (unsigned char)(CipherKeys[1] >> 24));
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
    unsigned t = (CipherKeys[2] | 2) & 0xFFFF;
    return (unsigned char)((t * (t ^ 1)) >> 8);
}

// Decrypts a chunk in place, each plain byte updating the keys.
void DecryptBuffer(unsigned char* data, size_t length)
{
    uint32_t k0 = CipherKeys[0], k1 = CipherKeys[1], k2 = CipherKeys[2];
    for (size_t i = 0; i < length; i++) {
        unsigned t = (k2 | 2) & 0xFFFF;
        unsigned char plain = (unsigned char)(data[i] ^ ((t * (t ^ 1)) >> 8));
        data[i] = plain;
        k0 = CrcStep(k0, plain);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = CrcStep(k2, (unsigned char)(k1 >> 24));
    }
    CipherKeys[0] = k0;
    CipherKeys[1] = k1;
    CipherKeys[2] = k2;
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

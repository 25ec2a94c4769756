// CRC-32 against zlib's crc32, each folding method for every length and
// alignment around its 16- and 64-byte steps, and the cipher against the tests' own encoder.
#include "enginetest.h"
#include "engine.h"
#include <zlib.h>

namespace {

// Every entry is the bit-by-bit rule's register after byte n from 0.
TEST(Crc, TableIsTheStandardOne)
{
    for (unsigned n = 0; n < 256; n++)
        EXPECT_EQ(CrcBitRule(0, (unsigned char)n), CrcTable[n]) << n;
    EXPECT_EQ(0x77073096u, CrcTable[1]);
    EXPECT_EQ(0x2D02EF8Du, CrcTable[255]);
}

// Each way of folding bytes in that this processor can run: the one
// UpdateCrc picks, the tables, and carry-less multiplication where the
// processor has it.
struct CrcMethod {
    const char* name;
    void (*update)(const unsigned char*, size_t);
};
std::vector<CrcMethod> CrcMethods()
{
    std::vector<CrcMethod> methods = {{"chosen", UpdateCrc}, {"tables", UpdateCrcByTables}};
#if CRC_HAS_CLMUL
    if (CrcClmulAvailable())
        methods.push_back({"clmul", UpdateCrcByClmul});
#endif
    return methods;
}

TEST(Crc, EveryMethodMatchesZlibForEveryLengthAndAlignment)
{
    std::string data = NoiseBytes(1 << 20, 11);
    const unsigned char* bytes = (const unsigned char*)data.data();
    for (const CrcMethod& method : CrcMethods()) {
        // Lengths past several 64-byte folds and every alignment of a
        // 16-byte load, from a register that is not the initial one too.
        for (size_t start = 0; start < 16; start++)
            for (size_t length = 0; length <= 300; length++)
                for (uint32_t initial : {0xFFFFFFFFu, 0x12345678u}) {
                    CrcValue = initial;
                    method.update(bytes + start, length);
                    ASSERT_EQ((uint32_t)crc32(~initial, bytes + start, (uInt)length), ~CrcValue)
                        << method.name << " " << start << " " << length;
                }
        // Long runs, as the engine's output blocks and whole members give.
        for (size_t length : {28672u, 65536u + 13, 1u << 20}) {
            CrcValue = 0xFFFFFFFFu;
            method.update(bytes, length);
            EXPECT_EQ((uint32_t)crc32(0, bytes, (uInt)length), ~CrcValue) << method.name << length;
        }
        // Split anywhere, the register is the same as in one go.
        for (size_t split = 0; split < 200; split += 7) {
            CrcValue = 0xFFFFFFFFu;
            method.update(bytes, split);
            method.update(bytes + split, 4096 - split);
            EXPECT_EQ((uint32_t)crc32(0, bytes, 4096), ~CrcValue) << method.name << split;
        }
        CrcValue = 0xFFFFFFFFu;
        method.update(bytes, 0);
        EXPECT_EQ(0u, ~CrcValue) << method.name;  // a member of no bytes has CRC 0
    }
}

// The published keys after the empty password are the initial ones.
TEST(Cipher, EmptyPasswordLeavesInitialKeys)
{
    InitKeys("");
    EXPECT_EQ(0x12345678u, CipherKeys[0]);
    EXPECT_EQ(0x23456789u, CipherKeys[1]);
    EXPECT_EQ(0x34567890u, CipherKeys[2]);
}

// Only the twelfth plain byte of the header decides.
TEST(Cipher, OnlyTheTwelfthByteIsCompared)
{
    char password[] = "pw";
    char* saved = CurrentPassword;
    CurrentPassword = password;
    memset(MemberHeader, 0, sizeof MemberHeader);
    HasDataDescriptor = 1;
    MemberHeader[HDR_TIME + 1] = 0x5A;
    // Encrypt a header whose plain bytes 11 and 12 are chosen.
    for (int eleventh : { 0x00, 0x5A, 0xFF }) {
        unsigned char plain[12] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, (unsigned char)eleventh, 0x5A };
        unsigned char header[12];
        InitKeys("pw");
        for (int i = 0; i < 12; i++) {
            header[i] = (unsigned char)(plain[i] ^ DecryptByte());
            UpdateKeys(plain[i]);
        }
        EXPECT_EQ(0, CheckPassword(header)) << eleventh;
        header[11] ^= 1;
        EXPECT_EQ(-1, CheckPassword(header)) << eleventh;
    }
    HasDataDescriptor = 0;
    CurrentPassword = saved;
}

}  // namespace

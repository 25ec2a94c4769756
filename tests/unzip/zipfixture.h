// A small ZIP writer for the engine's tests: stored and deflated members
// (deflate by zlib), data descriptors with and without their signature,
// streaming-writer headers, ZIP64 fields and end records, names flagged
// UTF-8, traditional encryption by an encoder of the tests' own, a program
// stub in front and bytes after the end record.
// Each field that a test may want damaged can be set by hand.
#ifndef KESTAL_ZIPFIXTURE_H
#define KESTAL_ZIPFIXTURE_H

#include <stdint.h>
#include <string>
#include <vector>

struct FixtureMember {
    std::string Name;
    std::string Data;               // the member's content
    unsigned Method = 0;            // 0 stored, 8 deflated; any other: Data stored as is
    uint16_t Date = (46 << 9) | (3 << 5) | 14;   // 2026-03-14
    uint16_t Time = (15 << 11) | (9 << 5) | 13;  // 15:09:26
    bool Descriptor = false;        // flag bit 3 and a data descriptor after the data
    bool DescriptorSignature = true;
    bool StreamingHeader = false;   // CRC and sizes 0 in the local header
    bool Encrypted = false;
    std::string Password;
    bool OverrideCrc = false;       // store Crc instead of the real CRC-32
    uint32_t Crc = 0;
    bool OverridePayload = false;   // store Payload instead of the compressed Data
    std::string Payload;
    std::string Extra;
    bool Utf8Name = false;          // flag bit 11: Name is UTF-8
    // A ZIP64 field in the local header (original and compressed size, 0
    // with StreamingHeader, the header's sizes 0xFFFFFFFF), and 8-byte
    // sizes in the descriptor.
    bool Zip64 = false;
    // Added to the descriptor's CRC-32 and sizes, to make it lie.
    uint32_t DescriptorCrcDelta = 0, DescriptorCompressedDelta = 0,
             DescriptorUncompressedDelta = 0;
};

struct FixtureArchive {
    std::vector<FixtureMember> Members;
    std::string Stub;               // bytes before the first local header
    bool CentralDirectory = true;   // central headers and the end record
    std::string Comment;            // the end record's comment
    std::string Trailing;           // bytes after the end record
    // A ZIP64 end record and its locator before the end record, whose
    // counts are then 0xFFFF; Zip64Count is the ZIP64 record's count
    // (0xFFFFFFFF: the number of members).
    bool Zip64EndRecord = false;
    uint32_t Zip64Count = 0xFFFFFFFF;
};

std::string BuildZip(const FixtureArchive& archive);

// A member with every other field at its default.
FixtureMember Member(const std::string& name, const std::string& data, unsigned method = 0);
// An archive of just these members, with its central directory.
std::string Archive(std::vector<FixtureMember> members);

// The standard ZIP CRC-32, bit by bit (independent of the engine's tables).
// One byte of the reflected CRC-32 rule (polynomial 0xEDB88320), bit by
// bit on the raw register: the tests' oracle for the engine's tables.
uint32_t CrcBitRule(uint32_t crc, unsigned char byte);
uint32_t FixtureCrc(const std::string& data, uint32_t crc = 0);
// zlib's raw deflate of data.
std::string DeflateRaw(const std::string& data, int level = 6);
// Bytes of a fixed pseudo-random sequence: incompressible test data.
std::string NoiseBytes(size_t length, uint32_t seed = 1);
// Text-like bytes that compress well.
std::string TextBytes(size_t length);

#endif

#include "zipfixture.h"
#include <stdexcept>
#include <zlib.h>

uint32_t CrcBitRule(uint32_t crc, unsigned char byte)
{
    crc ^= byte;
    for (int k = 0; k < 8; k++)
        crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    return crc;
}

uint32_t FixtureCrc(const std::string& data, uint32_t crc)
{
    crc = ~crc;
    for (unsigned char c : data)
        crc = CrcBitRule(crc, c);
    return ~crc;
}

// The traditional PKWARE cipher as an encoder. It stays apart from the
// engine's cipher (which mkdist uses to encrypt) on purpose: it is the
// tests' independent reading of the published rule, so a fault in the
// engine's key steps cannot hide by being in the encoder too.
struct FixtureCipher {
    uint32_t Keys[3] = { 0x12345678u, 0x23456789u, 0x34567890u };
    void Update(unsigned char plain)
    {
        Keys[0] = CrcBitRule(Keys[0], plain);
        Keys[1] = (Keys[1] + (Keys[0] & 0xFF)) * 134775813u + 1;
        Keys[2] = CrcBitRule(Keys[2], (unsigned char)(Keys[1] >> 24));
    }
    unsigned char Encrypt(unsigned char plain)
    {
        unsigned t = (Keys[2] | 2) & 0xFFFF;
        unsigned char cipher = (unsigned char)(plain ^ ((t * (t ^ 1)) >> 8));
        Update(plain);
        return cipher;
    }
};

std::string DeflateRaw(const std::string& data, int level)
{
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&stream, data.size()) + 16, '\0');
    stream.next_in = (Bytef*)data.data();
    stream.avail_in = (uInt)data.size();
    stream.next_out = (Bytef*)&out[0];
    stream.avail_out = (uInt)out.size();
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string NoiseBytes(size_t length, uint32_t seed)
{
    std::string out(length, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < length; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = (char)(x >> 24);
    }
    return out;
}

std::string TextBytes(size_t length)
{
    static const char* words[] = { "setup ", "archive ", "member ", "deflate ", "window ",
                                   "Kestal ", "folder\n", "progress ", "CRC ", "password " };
    std::string out;
    uint32_t x = 7;
    while (out.size() < length) {
        x = x * 1103515245u + 12345u;
        out += words[(x >> 16) % 10];
    }
    out.resize(length);
    return out;
}

static void Put16(std::string& out, unsigned value)
{
    out += (char)(value & 0xFF);
    out += (char)((value >> 8) & 0xFF);
}

static void Put32(std::string& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

struct WrittenMember {
    uint32_t Offset, Crc, Compressed, Uncompressed;
    unsigned Flags;
};

std::string BuildZip(const FixtureArchive& archive)
{
    std::string out = archive.Stub;
    std::vector<WrittenMember> written;
    for (const FixtureMember& m : archive.Members) {
        WrittenMember w;
        w.Offset = (uint32_t)out.size();
        w.Crc = m.OverrideCrc ? m.Crc : FixtureCrc(m.Data);
        std::string payload = m.OverridePayload ? m.Payload
                              : m.Method == 8   ? DeflateRaw(m.Data)
                                                : m.Data;
        if (m.Encrypted) {
            FixtureCipher cipher;
            for (unsigned char c : m.Password)
                cipher.Update(c);
            std::string header = NoiseBytes(11, (uint32_t)m.Name.size() + 77);
            header += (char)(m.Descriptor ? (m.Time >> 8) : (w.Crc >> 24));
            std::string encrypted;
            for (unsigned char c : header + payload)
                encrypted += (char)cipher.Encrypt(c);
            payload = encrypted;
        }
        w.Compressed = (uint32_t)payload.size();
        w.Uncompressed = (uint32_t)m.Data.size();
        w.Flags = (m.Encrypted ? 1 : 0) | (m.Descriptor ? 8 : 0) | (m.Utf8Name ? 0x800 : 0);
        bool zero = m.StreamingHeader;
        std::string extra = m.Extra;
        if (m.Zip64) {
            Put16(extra, 1);
            Put16(extra, 16);
            Put32(extra, zero ? 0 : w.Uncompressed);
            Put32(extra, 0);
            Put32(extra, zero ? 0 : w.Compressed);
            Put32(extra, 0);
        }
        Put32(out, 0x04034B50u);
        Put16(out, m.Zip64 ? 45 : 20);
        Put16(out, w.Flags);
        Put16(out, m.Method);
        Put16(out, m.Time);
        Put16(out, m.Date);
        Put32(out, zero ? 0 : w.Crc);
        Put32(out, m.Zip64 ? 0xFFFFFFFFu : zero ? 0 : w.Compressed);
        Put32(out, m.Zip64 ? 0xFFFFFFFFu : zero ? 0 : w.Uncompressed);
        Put16(out, (unsigned)m.Name.size());
        Put16(out, (unsigned)extra.size());
        out += m.Name;
        out += extra;
        out += payload;
        if (m.Descriptor) {
            if (m.DescriptorSignature)
                Put32(out, 0x08074B50u);
            Put32(out, w.Crc + m.DescriptorCrcDelta);
            Put32(out, w.Compressed + m.DescriptorCompressedDelta);
            if (m.Zip64)
                Put32(out, 0);
            Put32(out, w.Uncompressed + m.DescriptorUncompressedDelta);
            if (m.Zip64)
                Put32(out, 0);
        }
        written.push_back(w);
    }
    if (!archive.CentralDirectory)
        return out;
    uint32_t centralStart = (uint32_t)out.size();
    for (size_t i = 0; i < archive.Members.size(); i++) {
        const FixtureMember& m = archive.Members[i];
        const WrittenMember& w = written[i];
        Put32(out, 0x02014B50u);
        Put16(out, 20);
        Put16(out, 20);
        Put16(out, w.Flags);
        Put16(out, m.Method);
        Put16(out, m.Time);
        Put16(out, m.Date);
        Put32(out, w.Crc);
        Put32(out, w.Compressed);
        Put32(out, w.Uncompressed);
        Put16(out, (unsigned)m.Name.size());
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0);
        Put32(out, 0);
        Put32(out, w.Offset);
        out += m.Name;
    }
    uint32_t centralSize = (uint32_t)out.size() - centralStart;
    unsigned count = (unsigned)archive.Members.size();
    if (archive.Zip64EndRecord) {
        uint32_t zip64Count = archive.Zip64Count == 0xFFFFFFFFu ? count : archive.Zip64Count;
        uint32_t recordStart = (uint32_t)out.size();
        Put32(out, 0x06064B50u);
        Put32(out, 44);
        Put32(out, 0);
        Put16(out, 45);
        Put16(out, 45);
        Put32(out, 0);
        Put32(out, 0);
        for (int i = 0; i < 2; i++) {
            Put32(out, zip64Count);
            Put32(out, 0);
        }
        Put32(out, centralSize);
        Put32(out, 0);
        Put32(out, centralStart);
        Put32(out, 0);
        Put32(out, 0x07064B50u);
        Put32(out, 0);
        Put32(out, recordStart);
        Put32(out, 0);
        Put32(out, 1);
    }
    Put32(out, 0x06054B50u);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, archive.Zip64EndRecord ? 0xFFFF : count);
    Put16(out, archive.Zip64EndRecord ? 0xFFFF : count);
    Put32(out, archive.Zip64EndRecord ? 0xFFFFFFFFu : centralSize);
    Put32(out, archive.Zip64EndRecord ? 0xFFFFFFFFu : centralStart);
    Put16(out, (unsigned)archive.Comment.size());
    out += archive.Comment;
    out += archive.Trailing;
    return out;
}

FixtureMember Member(const std::string& name, const std::string& data, unsigned method)
{
    FixtureMember m;
    m.Name = name;
    m.Data = data;
    m.Method = method;
    return m;
}

std::string Archive(std::vector<FixtureMember> members)
{
    FixtureArchive archive;
    archive.Members = std::move(members);
    return BuildZip(archive);
}

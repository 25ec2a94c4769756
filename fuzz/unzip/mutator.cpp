// The structure-aware mutator of unzip_fuzz. Byte flips seldom make a
// size of 2^31 or a member named "nul.txt"; this mutator reads its input as
// a sequence of ZIP records (local header with its name and data, data
// descriptor, central directory header, end record, and bytes that are none
// of these), changes their fields to the values that break readers, adds,
// drops and repeats records, and writes the sequence back. One time in
// eight it leaves the work to libFuzzer's own byte mutation.
#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

enum RecordKind { Raw, LocalHeader, CentralHeader, EndRecord, Descriptor };

struct Record {
    RecordKind Kind;
    std::string Bytes;  // the record from its signature to the next record
};

const uint32_t Signatures[] = { 0, 0x04034B50u, 0x02014B50u, 0x06054B50u, 0x08074B50u };

// Fixed sizes of each record, signature included.
const size_t FixedSizes[] = { 0, 30, 46, 22, 16 };

// A small generator of its own, seeded by libFuzzer for each call.
struct Random {
    uint64_t State;
    uint32_t Next()
    {
        State = State * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)(State >> 33);
    }
    uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }
};

// A little-endian 32-bit field; bytes past the end read as 0.
uint32_t ReadLong(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; i--)
        value = value << 8 | (offset + i < bytes.size() ? (uint8_t)bytes[offset + i] : 0);
    return value;
}

// A little-endian 16-bit field.
unsigned ReadWord(const std::string& bytes, size_t offset)
{
    return ReadLong(bytes, offset) & 0xFFFF;
}

// Stores a little-endian field of width bytes, as far as the record reaches.
void PutField(std::string& bytes, size_t offset, uint32_t value, int width)
{
    for (int i = 0; i < width && offset + i < bytes.size(); i++)
        bytes[offset + i] = (char)(value >> (8 * i));
}

// The kind of the record whose signature starts at offset, or Raw.
RecordKind KindAt(const uint8_t* data, size_t size, size_t offset)
{
    if (offset + 4 > size)
        return Raw;
    uint32_t value = data[offset] | data[offset + 1] << 8 | data[offset + 2] << 16 |
                     (uint32_t)data[offset + 3] << 24;
    for (int kind = LocalHeader; kind <= Descriptor; kind++)
        if (value == Signatures[kind])
            return (RecordKind)kind;
    return Raw;
}

// Splits the input at every record signature.
std::vector<Record> Parse(const uint8_t* data, size_t size)
{
    std::vector<Record> records;
    size_t start = 0;
    RecordKind kind = KindAt(data, size, 0);
    for (size_t offset = 1; offset <= size; offset++) {
        RecordKind next = offset < size ? KindAt(data, size, offset) : Raw;
        if (offset == size || next != Raw) {
            records.push_back(Record{ kind, std::string((const char*)data + start, offset - start) });
            start = offset;
            kind = next;
        }
    }
    return records;
}

// The records one after the other, as an input.
std::string Serialize(const std::vector<Record>& records)
{
    std::string bytes;
    for (const Record& record : records)
        bytes += record.Bytes;
    return bytes;
}

// A fresh record of the kind, with plausible fields.
Record MakeRecord(RecordKind kind, Random& random)
{
    Record record{ kind, std::string(FixedSizes[kind], '\0') };
    if (kind == Raw) {
        record.Bytes = std::string(1 + random.Below(64), (char)random.Below(256));
        return record;
    }
    PutField(record.Bytes, 0, Signatures[kind], 4);
    if (kind == LocalHeader) {
        const char* name = random.Below(2) ? "a.txt" : "d/";
        const char* data = "member data\n";
        PutField(record.Bytes, 4, 20, 2);
        PutField(record.Bytes, 10, (12 << 11) | (30 << 5), 2);
        PutField(record.Bytes, 12, (46 << 9) | (3 << 5) | 14, 2);
        PutField(record.Bytes, 18, (uint32_t)strlen(data), 4);
        PutField(record.Bytes, 22, (uint32_t)strlen(data), 4);
        PutField(record.Bytes, 26, (uint32_t)strlen(name), 2);
        record.Bytes += name;
        record.Bytes += data;
    }
    return record;
}

// Values of a 32-bit size or offset that break readers; remaining is what
// the input holds after the field.
uint32_t HostileLong(Random& random, uint32_t remaining)
{
    static const uint32_t Values[] = { 0, 1, 2, 12, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                       0xFFFFFFE0, 0x7FFFFFF0, 0xC0000000 };
    switch (random.Below(4)) {
    case 0:
        return remaining + random.Below(5) - 2;  // near the remaining length
    case 1:
        return random.Next();
    default:
        return Values[random.Below(sizeof Values / sizeof Values[0])];
    }
}

// Values of a 16-bit length.
uint32_t HostileWord(Random& random, uint32_t remaining)
{
    static const uint32_t Values[] = { 0, 1, 2, 0x7FFF, 0x8000, 0xFFFF, 259, 260, 261 };
    if (random.Below(3) == 0)
        return (remaining + random.Below(5) - 2) & 0xFFFF;
    return Values[random.Below(sizeof Values / sizeof Values[0])];
}

// DOS dates and times that do not exist, and the edges of those that do.
uint32_t HostileDate(Random& random)
{
    static const uint32_t Values[] = { 0, 0xFFFF, (0 << 9) | (13 << 5) | 1, (1 << 9) | (2 << 5) | 29,
                                       (0 << 9) | (2 << 5) | 30, (0 << 9) | (1 << 5) | 0,
                                       (127 << 9) | (12 << 5) | 31, (0 << 9) | (1 << 5) | 1 };
    return Values[random.Below(sizeof Values / sizeof Values[0])];
}
// Times that do not exist, and the last one that does.
uint32_t HostileTime(Random& random)
{
    static const uint32_t Values[] = { 0, 0xFFFF, 24 << 11, 60 << 5, 30, 31,
                                       (23 << 11) | (59 << 5) | 29 };
    return Values[random.Below(sizeof Values / sizeof Values[0])];
}

// Names that must not escape the folder or reach a device.
std::string HostileName(Random& random)
{
    static const char* const Names[] = {
        "nul.txt", "NUL", "con", "aux.tar.gz", "COM1", "lpt9.log", "NUL .txt", "nul ", "CONOUT$",
        "conin$.x", "com\xFD", "d/nul/x.txt", "nul/x", "con/a.txt", "d/AUX", "COM0", "LPT0.txt",
        ".", "..", "...", ".. ", "../x", "a/../../x", "d/./x", "/", "\\", "d/", "d\\", "/abs",
        "\\abs", "c:x", "C:\\x", "\\\\srv\\share\\x", "//srv/share/x", "a//b", "", "x",
        "d/x.txt", "d\\x.txt", "nul:", "COM1:x", "d/aux:/x", "d/.", "d\\. ",
    };
    switch (random.Below(6)) {
    case 0:
        return std::string(200 + random.Below(120), 'n');  // around MAX_PATH
    case 1:
        return std::string(random.Below(300), random.Below(2) ? '/' : '.');
    default:
        return Names[random.Below(sizeof Names / sizeof Names[0])];
    }
}

// Where a record's name is, and the offsets of its length fields.
struct Layout {
    size_t NameLength, ExtraLength, CommentLength;  // 0: none
    size_t Flags, Method, Time, Date, Crc, Compressed, Uncompressed;
};

// The field offsets of a record kind, signature included.
Layout LayoutOf(RecordKind kind)
{
    switch (kind) {
    case LocalHeader:
        return Layout{ 26, 28, 0, 6, 8, 10, 12, 14, 18, 22 };
    case CentralHeader:
        return Layout{ 28, 30, 32, 8, 10, 12, 14, 16, 20, 24 };
    case EndRecord:
        return Layout{ 0, 0, 20, 0, 0, 0, 0, 0, 12, 16 };
    case Descriptor:
        return Layout{ 0, 0, 0, 0, 0, 0, 0, 4, 8, 12 };
    default:
        return Layout{ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    }
}

// Changes one field of a record.
void MutateField(Record& record, Random& random, uint32_t remaining)
{
    Layout layout = LayoutOf(record.Kind);
    std::string& bytes = record.Bytes;
    uint32_t after = remaining + (uint32_t)bytes.size();
    switch (random.Below(8)) {
    case 0:
    case 1: {
        size_t fields[] = { layout.Compressed, layout.Uncompressed, layout.Crc };
        size_t field = fields[random.Below(3)];
        if (field)
            PutField(bytes, field, HostileLong(random, after - (uint32_t)field), 4);
        break;
    }
    case 2: {
        size_t fields[] = { layout.NameLength, layout.ExtraLength, layout.CommentLength };
        size_t field = fields[random.Below(3)];
        if (field)
            PutField(bytes, field, HostileWord(random, after - (uint32_t)field), 2);
        break;
    }
    case 3:
        if (layout.Flags) {
            unsigned bits[] = { 1, 8, 9, 0 };
            unsigned flags = ReadWord(bytes, layout.Flags);
            unsigned bit = bits[random.Below(4)];
            PutField(bytes, layout.Flags, bit ? flags ^ bit : 0, 2);
        }
        break;
    case 4:
        if (layout.Method) {
            unsigned methods[] = { 0, 8, 12, 9, 0xFFFF };
            PutField(bytes, layout.Method, methods[random.Below(5)], 2);
        }
        break;
    case 5:
        if (layout.Date) {
            PutField(bytes, layout.Date, HostileDate(random), 2);
            PutField(bytes, layout.Time, HostileTime(random), 2);
        }
        break;
    default:
        if (layout.NameLength && bytes.size() >= FixedSizes[record.Kind]) {
            // A new name in place of the old one, its length field to match.
            size_t fixed = FixedSizes[record.Kind];
            size_t old = ReadWord(bytes, layout.NameLength);
            if (old > bytes.size() - fixed)
                old = bytes.size() - fixed;
            std::string name = HostileName(random);
            bytes = bytes.substr(0, fixed) + name + bytes.substr(fixed + old);
            PutField(bytes, layout.NameLength, (uint32_t)name.size(), 2);
        }
        break;
    }
}

// Adds, drops, repeats or moves a record.
void MutateSequence(std::vector<Record>& records, Random& random)
{
    size_t count = records.size();
    switch (random.Below(4)) {
    case 0: {
        RecordKind kinds[] = { LocalHeader, Descriptor, CentralHeader, EndRecord, Raw };
        records.insert(records.begin() + random.Below((uint32_t)count + 1),
                       MakeRecord(kinds[random.Below(5)], random));
        break;
    }
    case 1:
        if (count)
            records.erase(records.begin() + random.Below((uint32_t)count));
        break;
    case 2:
        if (count) {
            Record copy = records[random.Below((uint32_t)count)];
            records.insert(records.begin() + random.Below((uint32_t)count + 1), copy);
        }
        break;
    default:
        if (count > 1) {
            size_t a = random.Below((uint32_t)count), b = random.Below((uint32_t)count);
            std::swap(records[a], records[b]);
        }
        break;
    }
}

}  // namespace

// libFuzzer's hook: one to three field or sequence changes of the input.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed)
{
    Random random{ seed * 0x9E3779B97F4A7C15ull + 1 };
    if (random.Below(8) == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::vector<Record> records = Parse(data, size);
    if (records.empty())
        records.push_back(MakeRecord(LocalHeader, random));
    unsigned rounds = 1 + random.Below(3);
    for (unsigned i = 0; i < rounds; i++) {
        if (random.Below(3) == 0) {
            MutateSequence(records, random);
            continue;
        }
        if (records.empty())
            continue;
        size_t index = random.Below((uint32_t)records.size());
        uint32_t remaining = 0;
        for (size_t j = index + 1; j < records.size(); j++)
            remaining += (uint32_t)records[j].Bytes.size();
        if (records[index].Kind == Raw) {
            // Bytes that are no record: libFuzzer's byte mutation on them alone.
            std::string& bytes = records[index].Bytes;
            size_t room = bytes.size() + 64;
            bytes.resize(room);
            size_t made = LLVMFuzzerMutate((uint8_t*)&bytes[0], room - 64, room);
            bytes.resize(made);
        } else {
            MutateField(records[index], random, remaining);
        }
    }
    std::string bytes = Serialize(records);
    if (bytes.size() > maxSize)
        bytes.resize(maxSize);
    memcpy(data, bytes.data(), bytes.size());
    return bytes.size();
}

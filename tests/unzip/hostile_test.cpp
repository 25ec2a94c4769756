// Archives with hostile fields, in both builds: sizes and lengths of 2^31
// and more, members of 2 to 4 GB that are stepped over, Windows device
// names, DOS dates that do not exist, and stored members from streaming
// writers. Each case says how the run ends and what the output folder
// holds afterwards; a run that never ends fails by the test's timeout.
#include "enginetest.h"
#include <stdio.h>
#include <string.h>
#include <time.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

const uint16_t Date2026 = (46 << 9) | (3 << 5) | 14;  // 2026-03-14
const uint16_t Time1509 = (15 << 11) | (9 << 5) | 13; // 15:09:26

// Appends a little-endian field of width bytes.
void Put(std::string& bytes, uint32_t value, int width)
{
    for (int i = 0; i < width; i++)
        bytes += (char)(value >> (8 * i));
}

// A local header with every field given, then its name and data: the
// fields that no writer would store are the point of these tests.
struct Local {
    std::string Name;
    std::string Data;
    unsigned Method = 0;
    unsigned Flags = 0;
    uint16_t Date = Date2026;
    uint16_t Time = Time1509;
    bool SetCrc = false;
    uint32_t Crc = 0;
    bool SetSizes = false;
    uint32_t Compressed = 0, Uncompressed = 0;
    unsigned NameLength = 0xFFFFFFFF;  // the name's own unless set
    unsigned ExtraLength = 0;
};

// The local header and the name of a member.
std::string Header(const Local& m)
{
    std::string bytes;
    Put(bytes, 0x04034B50, 4);
    Put(bytes, 20, 2);
    Put(bytes, m.Flags, 2);
    Put(bytes, m.Method, 2);
    Put(bytes, m.Time, 2);
    Put(bytes, m.Date, 2);
    Put(bytes, m.SetCrc ? m.Crc : FixtureCrc(m.Data), 4);
    Put(bytes, m.SetSizes ? m.Compressed : (uint32_t)m.Data.size(), 4);
    Put(bytes, m.SetSizes ? m.Uncompressed : (uint32_t)m.Data.size(), 4);
    Put(bytes, m.NameLength != 0xFFFFFFFF ? m.NameLength : (unsigned)m.Name.size(), 2);
    Put(bytes, m.ExtraLength, 2);
    return bytes + m.Name;
}

// The local header, the name and the data of a member.
std::string Record(const Local& m)
{
    return Header(m) + m.Data;
}

// A stored member whose fields are its own.
Local Plain(const std::string& name, const std::string& data)
{
    Local m;
    m.Name = name;
    m.Data = data;
    return m;
}

// A member whose header claims a size its data does not have.
Local Sized(const std::string& name, uint32_t compressed, uint32_t uncompressed)
{
    Local m = Plain(name, "");
    m.SetSizes = true;
    m.Compressed = compressed;
    m.Uncompressed = uncompressed;
    return m;
}

// A streaming writer's stored member: flag bit 3, CRC and sizes 0.
Local Streamed(const std::string& name, const std::string& data)
{
    Local m = Plain(name, data);
    m.Flags = 8;
    m.SetCrc = true;
    m.SetSizes = true;
    return m;
}

// A streaming writer's deflated member: flag bit 3, CRC and sizes 0, data
// the raw deflate stream of content (none at all when content is null).
Local StreamedDeflated(const std::string& name, const char* content)
{
    Local m = Streamed(name, content ? DeflateRaw(content) : "");
    m.Method = 8;
    return m;
}

// A data descriptor, with or without its signature.
std::string Descriptor(uint32_t crc, uint32_t compressed, uint32_t uncompressed, bool signature)
{
    std::string bytes;
    if (signature)
        Put(bytes, 0x08074B50, 4);
    Put(bytes, crc, 4);
    Put(bytes, compressed, 4);
    Put(bytes, uncompressed, 4);
    return bytes;
}

// A central directory header of the given lengths, with nothing after it.
std::string CentralHeader(unsigned nameLength, unsigned extraLength, unsigned commentLength)
{
    std::string bytes;
    Put(bytes, 0x02014B50, 4);
    bytes += std::string(24, '\0');
    Put(bytes, nameLength, 2);
    Put(bytes, extraLength, 2);
    Put(bytes, commentLength, 2);
    bytes += std::string(12, '\0');
    return bytes;
}

// An end of central directory record; the comment length need not be true.
std::string EndRecord(unsigned commentLength = 0)
{
    std::string bytes;
    Put(bytes, 0x06054B50, 4);
    bytes += std::string(16, '\0');
    Put(bytes, commentLength, 2);
    return bytes;
}

// A small ZIP with one member, to be stored inside another.
std::string InnerZip()
{
    return Archive({ Member("inner.txt", "inside\n") });
}

struct HostileCase {
    const char* Name;
    std::string (*Bytes)();
    void (*Adjust)(ExtractRequest&);
    // null: the run succeeds; else an entry of the string table
    // (TableNotation), where %ARCHIVE% is the archive path, %OUT% the
    // output folder as the engine writes it.
    const char* Failure;
    // Files of the output folder afterwards, each with its content.
    std::vector<std::pair<std::string, std::string>> Files;
};

// The case in the test log by its name, not as a byte dump.
static void PrintTo(const HostileCase& c, std::ostream* out)
{
    *out << c.Name;
}

void NoChange(ExtractRequest&) {}
void CheckCrc(ExtractRequest& r) { r.CrcCheck = 1; }
void SkipEmpty(ExtractRequest& r) { r.SkipEmpty = 1; }
void KeepPaths(ExtractRequest& r) { r.KeepPaths = 1; }

// Include list for the cases that select one member by name.
IncludeEntry* OnlyAfter;
void IncludeAfter(ExtractRequest& r) { r.IncludeList = OnlyAfter; }

const char* const ReadError = "{1037}%ARCHIVE%";
const char* const BadHeader = "{1034}";

const std::pair<std::string, std::string> Before{ "before.txt", "kept\n" };
const std::pair<std::string, std::string> After{ "after.txt", "after the skip\n" };

// The member between two ordinary ones, then the end record.
std::string BeforeAnd(const Local& m)
{
    return Record(Plain(Before.first, Before.second)) + Record(m) +
           Record(Plain(After.first, After.second)) + EndRecord();
}

const HostileCase Cases[] = {
    // Sizes and lengths are unsigned: a skip never moves back, and one past
    // anything the file can hold ends the run at once.
    { "FolderEntryOfFourGigabytes", [] { return BeforeAnd(Sized("docs/", 0xFFFFFFE0, 0)); },
      NoChange, ReadError, { Before } },
    { "FolderEntryOfTwoGigabytes", [] { return BeforeAnd(Sized("docs/", 0x80000000, 0)); },
      NoChange, ReadError, { Before } },
    { "FolderEntryJustBelowTwoGigabytes",
      [] { return BeforeAnd(Sized("docs/", 0x7FFFFFFF, 0)); }, NoChange, ReadError, { Before } },
    { "SkippedEmptyMemberOfFourGigabytes",
      [] { return BeforeAnd(Sized("empty.txt", 0xFFFFFFFF, 0)); }, SkipEmpty, ReadError,
      { Before } },
    { "UnlistedMemberOfThreeGigabytes",
      [] { return BeforeAnd(Sized("big.bin", 0xC0000000, 0xC0000000)); }, IncludeAfter, ReadError,
      {} },
    { "NameLengthBeyondTheEnd",
      [] {
          Local m = Plain("x", "");
          m.NameLength = 0xFFFF;
          return Record(Plain(Before.first, Before.second)) + Record(m);
      },
      NoChange, ReadError, { Before } },
    { "ExtraLengthBeyondTheEnd",
      [] {
          Local m = Plain("docs/", "");
          m.ExtraLength = 0xFFFF;
          return Record(Plain(Before.first, Before.second)) + Record(m) + EndRecord();
      },
      NoChange, ReadError, { Before } },
    { "CentralHeaderLengthsBeyondTheEnd",
      [] {
          return Record(Plain(Before.first, Before.second)) + CentralHeader(0xFFFF, 0xFFFF, 0xFFFF) +
                 EndRecord();
      },
      NoChange, ReadError, { Before } },
    { "EndRecordCommentBeyondTheEnd",
      [] { return Record(Plain(Before.first, Before.second)) + EndRecord(0xFFFF); }, NoChange,
      nullptr, { Before } },
    { "DescriptorSkipBeyondTheEnd",
      [] {
          Local m = Plain("last.txt", "x");
          m.Flags = 8;
          return Record(m);
      },
      NoChange, ReadError, { { "last.txt", "x" } } },

    // Device names, in the base name and, with kept paths, in any folder.
    { "DeviceNameWithExtension", [] { return BeforeAnd(Plain("nul.txt", "to the device\n")); },
      NoChange, "{1030}nul.txt", { Before } },
    { "DeviceNameAlone", [] { return BeforeAnd(Plain("CON", "x")); }, NoChange,
      "{1030}CON", { Before } },
    { "DeviceNameTwoExtensions", [] { return BeforeAnd(Plain("aux.tar.gz", "x")); }, NoChange,
      "{1030}aux.tar.gz", { Before } },
    { "DeviceNamePort", [] { return BeforeAnd(Plain("com1", "x")); }, NoChange,
      "{1030}com1", { Before } },
    { "DeviceNamePrinterPort", [] { return BeforeAnd(Plain("LPT9.log", "x")); }, NoChange,
      "{1030}LPT9.log", { Before } },
    { "DeviceNameBlanksBeforeExtension", [] { return BeforeAnd(Plain("NUL .txt", "x")); },
      NoChange, "{1030}NUL .txt", { Before } },
    { "DeviceNameTrailingBlank", [] { return BeforeAnd(Plain("prn ", "x")); }, NoChange,
      "{1030}prn ", { Before } },
    // What follows a colon is a stream name: the device is opened all the same.
    { "DeviceNameWithColon", [] { return BeforeAnd(Plain("nul:", "to the device\n")); }, NoChange,
      "{1030}nul:", { Before } },
    { "DeviceNameWithStream", [] { return BeforeAnd(Plain("COM1:x", "x")); }, NoChange,
      "{1030}COM1:x", { Before } },
    { "KeptDeviceFolderWithColon", [] { return BeforeAnd(Plain("d/aux:/x.txt", "x")); },
      KeepPaths, "{1030}d/aux:/x.txt", { Before } },
    { "ConsoleName", [] { return BeforeAnd(Plain("CONOUT$", "x")); }, NoChange,
      "{1030}CONOUT$", { Before } },
    { "ConsoleNameWithExtension", [] { return BeforeAnd(Plain("conin$.txt", "x")); }, NoChange,
      "{1030}conin$.txt", { Before } },
    // OEM 0xFD is the superscript two, which ANSI has at 0xB2: COM².
    { "PortWithSuperscriptDigit", [] { return BeforeAnd(Plain("COM\xFD", "x")); }, NoChange,
      "{1030}COM\xFD", { Before } },
    { "DeviceBaseNameBelowFolder", [] { return BeforeAnd(Plain("d/nul.txt", "x")); }, NoChange,
      "{1030}d/nul.txt", { Before } },
    { "KeptDeviceFolder", [] { return BeforeAnd(Plain("d/NUL/x.txt", "x")); }, KeepPaths,
      "{1030}d/NUL/x.txt", { Before } },
    { "KeptDeviceFolderFirst", [] { return BeforeAnd(Plain("con\\a.txt", "x")); }, KeepPaths,
      "{1030}con\\a.txt", { Before } },
    { "OrdinaryNamesLikeDevices",
      [] {
          return Record(Plain("COM0", "0")) + Record(Plain("lpt0.txt", "1")) +
                 Record(Plain(" nul", "2")) + Record(Plain("nulx.txt", "3")) +
                 Record(Plain("con-a", "4")) + Record(Plain("CLOCK$", "5")) + EndRecord();
      },
      NoChange, nullptr,
      { { " nul", "2" }, { "CLOCK$", "5" }, { "COM0", "0" }, { "con-a", "4" }, { "lpt0.txt", "1" },
        { "nulx.txt", "3" } } },

    // A kept path whose last component is dots names a folder, not a file:
    // Windows takes "d\." for "d" and would create the file d.
    { "KeptPathEndingInDot", [] { return BeforeAnd(Plain("d/.", "x")); }, KeepPaths,
      "{1030}d/.", { Before } },
    { "KeptPathEndingInDotAndBlank", [] { return BeforeAnd(Plain("d\\. ", "x")); }, KeepPaths,
      "{1030}d\\. ", { Before } },

    // Stored members from streaming writers.
    { "StreamedStoredWithDataAndCrcCheck",
      [] {
          std::string inner = InnerZip();
          return Record(Plain(Before.first, Before.second)) + Record(Streamed("outer.bin", inner)) +
                 Descriptor(FixtureCrc(inner), (uint32_t)inner.size(), (uint32_t)inner.size(), true) +
                 EndRecord();
      },
      CheckCrc, BadHeader, { Before } },
    // Without the check the walk goes on as it always has: the member is
    // empty and its data is walked as records.
    { "StreamedStoredWithDataNoCrcCheck",
      [] {
          std::string inner = InnerZip();
          return Record(Streamed("outer.bin", inner)) +
                 Descriptor(FixtureCrc(inner), (uint32_t)inner.size(), (uint32_t)inner.size(), true) +
                 EndRecord();
      },
      NoChange, nullptr, { { "inner.txt", "inside\n" }, { "outer.bin", "" } } },
    { "StreamedStoredNotSelectedWithData",
      [] {
          std::string inner = InnerZip();
          return Record(Streamed("outer.bin", inner)) +
                 Descriptor(FixtureCrc(inner), (uint32_t)inner.size(), (uint32_t)inner.size(), true) +
                 Record(Plain(After.first, After.second)) + EndRecord();
      },
      [](ExtractRequest& r) { r.CrcCheck = 1; r.IncludeList = OnlyAfter; }, BadHeader, {} },
    { "StreamedStoredDescriptorNotEmpty",
      [] {
          return Record(Streamed("outer.bin", "")) + Descriptor(0, 5, 5, true) + "12345" + EndRecord();
      },
      CheckCrc, BadHeader, {} },
    { "StreamedStoredAtTheEnd", [] { return Record(Streamed("outer.bin", "")); }, CheckCrc,
      BadHeader, {} },
    { "StreamedStoredEncrypted",
      [] {
          Local m = Streamed("secret.bin", std::string(12, 'h'));
          m.Flags = 9;
          return Record(m) + Descriptor(0, 12, 0, true) + EndRecord();
      },
      CheckCrc, BadHeader, {} },
    // Data that begins with twelve zero bytes reads like an empty member's
    // descriptor without its signature; only a record right after those
    // bytes makes them one.
    { "StreamedStoredDataBeginningWithZeros",
      [] {
          std::string data = std::string(16, '\0') + "binary data after zeros";
          return Record(Streamed("blob.bin", data)) +
                 Descriptor(FixtureCrc(data), (uint32_t)data.size(), (uint32_t)data.size(), true) +
                 EndRecord();
      },
      CheckCrc, BadHeader, {} },
    { "StreamedStoredDataBeginningWithZerosThenAMember",
      [] {
          std::string data = std::string(16, '\0') + "binary data after zeros";
          return Record(Streamed("blob.bin", data)) +
                 Descriptor(FixtureCrc(data), (uint32_t)data.size(), (uint32_t)data.size(), true) +
                 Record(Plain(After.first, After.second)) + EndRecord();
      },
      CheckCrc, BadHeader, {} },
    { "StreamedStoredDataOfZerosAndAnEndRecord",
      [] {
          std::string data = std::string(12, '\0') + EndRecord();
          return Record(Streamed("blob.bin", data)) +
                 Descriptor(FixtureCrc(data), (uint32_t)data.size(), (uint32_t)data.size(), true) +
                 Record(Plain(After.first, After.second)) + EndRecord();
      },
      CheckCrc, BadHeader, {} },
    { "StreamedEmptyWithDescriptorSignature",
      [] {
          return Record(Streamed("empty.txt", "")) + Descriptor(0, 0, 0, true) +
                 Record(Plain(After.first, After.second)) + EndRecord();
      },
      CheckCrc, nullptr, { After, { "empty.txt", "" } } },
    { "StreamedEmptyWithoutDescriptorSignature",
      [] {
          return Record(Streamed("empty.txt", "")) + Descriptor(0, 0, 0, false) +
                 Record(Plain(After.first, After.second)) + EndRecord();
      },
      CheckCrc, nullptr, { After, { "empty.txt", "" } } },

    // Deflated members from streaming writers: decoded to the end of their
    // stream, then their descriptor read and checked. A member with no data
    // and an empty descriptor right after it is an empty file; so is one
    // whose deflate stream holds the empty file (03 00). One with no stream
    // at all and no empty descriptor is damage the decoder gives up on.
    { "StreamedDeflatedWithDataAndCrcCheck",
      [] {
          const char* text = "deflated, size only in the descriptor\n";
          std::string data = DeflateRaw(text);
          return Record(Plain(Before.first, Before.second)) +
                 Record(StreamedDeflated("streamed.txt", text)) +
                 Descriptor(FixtureCrc(text), (uint32_t)data.size(), (uint32_t)strlen(text), true) +
                 Record(Plain(After.first, After.second)) + EndRecord();
      },
      CheckCrc, nullptr,
      { Before, After, { "streamed.txt", "deflated, size only in the descriptor\n" } } },
    { "StreamedDeflatedNotSelected",
      [] {
          const char* text = "not on the list\n";
          std::string data = DeflateRaw(text);
          return Record(StreamedDeflated("streamed.txt", text)) +
                 Descriptor(FixtureCrc(text), (uint32_t)data.size(), (uint32_t)strlen(text), false) +
                 Record(Plain(After.first, After.second)) + EndRecord();
      },
      [](ExtractRequest& r) { r.CrcCheck = 1; r.IncludeList = OnlyAfter; }, nullptr, { After } },
    { "StreamedDeflatedEmptyStream",
      [] {
          return Record(StreamedDeflated("empty.txt", "")) + Descriptor(0, 2, 0, true) +
                 Record(Plain(After.first, After.second)) + EndRecord();
      },
      CheckCrc, nullptr, { After, { "empty.txt", "" } } },
    { "StreamedDeflatedAtTheEnd", [] { return Record(StreamedDeflated("last.txt", nullptr)); },
      CheckCrc, "{1038}%OUT%\\last.txt", {} },
    { "StreamedDeflatedNoDataEmptyDescriptor",
      [] {
          return Record(StreamedDeflated("empty.txt", nullptr)) + Descriptor(0, 0, 0, true) +
                 Record(Plain(After.first, After.second)) + EndRecord();
      },
      CheckCrc, nullptr, { After, { "empty.txt", "" } } },
    { "StreamedDeflatedNoDataEmptyDescriptorWithoutSignature",
      [] {
          return Record(StreamedDeflated("empty.txt", nullptr)) + Descriptor(0, 0, 0, false) +
                 Record(Plain(After.first, After.second)) + EndRecord();
      },
      CheckCrc, nullptr, { After, { "empty.txt", "" } } },
    // An empty descriptor with the data behind it: no record follows it.
    { "StreamedDeflatedEmptyDescriptorBeforeItsData",
      [] {
          const char* text = "behind an empty descriptor\n";
          return Record(StreamedDeflated("lost.txt", nullptr)) + Descriptor(0, 0, 0, true) +
                 DeflateRaw(text) + Record(Plain(After.first, After.second)) + EndRecord();
      },
      CheckCrc, "{1038}%OUT%\\lost.txt", {} },
    // Without the check the member is read all the same.
    { "StreamedDeflatedWithDataNoCrcCheck",
      [] {
          const char* text = "deflated, size only in the descriptor\n";
          std::string data = DeflateRaw(text);
          return Record(StreamedDeflated("streamed.txt", text)) +
                 Descriptor(FixtureCrc(text), (uint32_t)data.size(), (uint32_t)strlen(text), true) +
                 Record(Plain(After.first, After.second)) + EndRecord();
      },
      NoChange, nullptr, { After, { "streamed.txt", "deflated, size only in the descriptor\n" } } },
    // ZIP64 form (Info-ZIP reading a pipe, Python's zipfile with ZIP64
    // forced): header sizes 0xFFFFFFFF, the ZIP64 field's 0, and a
    // descriptor of 8-byte sizes.
    { "StreamedDeflatedZip64Form",
      [] {
          const char* text = "through a pipe into a pipe\n";
          std::string data = DeflateRaw(text);
          Local m = StreamedDeflated("piped.txt", text);
          m.Compressed = m.Uncompressed = 0xFFFFFFFF;
          m.ExtraLength = 20;
          std::string zip64;
          Put(zip64, 1, 2);
          Put(zip64, 16, 2);
          zip64 += std::string(16, '\0');
          std::string descriptor;
          Put(descriptor, 0x08074B50, 4);
          Put(descriptor, FixtureCrc(text), 4);
          Put(descriptor, (uint32_t)data.size(), 4);
          Put(descriptor, 0, 4);
          Put(descriptor, (uint32_t)strlen(text), 4);
          Put(descriptor, 0, 4);
          return Header(m) + zip64 + m.Data + descriptor + Record(Plain(After.first, After.second)) +
                 EndRecord();
      },
      CheckCrc, nullptr, { After, { "piped.txt", "through a pipe into a pipe\n" } } },

    // A stored member whose sizes disagree: asked for integrity, refused
    // before its file is made; without, its output is its data as before.
    // Not extracted, it is stepped over by its compressed size as always.
    { "StoredSizesDifferWithCrcCheck", [] { return BeforeAnd(Sized("short.txt", 0, 5)); },
      CheckCrc, BadHeader, { Before } },
    { "StoredSizesDifferNoCrcCheck", [] { return BeforeAnd(Sized("short.txt", 0, 5)); }, NoChange,
      nullptr, { After, Before, { "short.txt", "" } } },
    { "StoredSizesDifferNotSelected",
      [] {
          Local m = Plain("other.txt", "12345");
          m.SetSizes = true;
          m.Compressed = 5;
          m.Uncompressed = 9;
          return BeforeAnd(m);
      },
      [](ExtractRequest& r) { r.CrcCheck = 1; r.IncludeList = OnlyAfter; }, nullptr, { After } },

    // A kept path with a leading separator goes below the output folder
    // without it; with two it is a UNC name, refused.
    { "KeptPathLeadingSlash", [] { return BeforeAnd(Plain("/lead.txt", "at the top\n")); },
      KeepPaths, nullptr, { After, Before, { "lead.txt", "at the top\n" } } },
    { "KeptPathLeadingBackslash", [] { return BeforeAnd(Plain("\\evil.txt", "at the top\n")); },
      KeepPaths, nullptr, { After, Before, { "evil.txt", "at the top\n" } } },
    { "KeptPathTwoLeadingBackslashes",
      [] { return BeforeAnd(Plain("\\\\server\\share\\x.txt", "x")); }, KeepPaths,
      "{1030}\\\\server\\share\\x.txt", { Before } },
    // A colon anywhere names a stream of another file ("x.txt" of "d" or
    // of "a"), kept path or not.
    { "KeptPathColonInLastComponent", [] { return BeforeAnd(Plain("d/a:x.txt", "x")); },
      KeepPaths, "{1030}d/a:x.txt", { Before } },
    { "KeptPathColonInFolder", [] { return BeforeAnd(Plain("d:s/x.txt", "x")); }, KeepPaths,
      "{1030}d:s/x.txt", { Before } },
    { "BaseNameWithColon", [] { return BeforeAnd(Plain("dir/a:x.txt", "x")); }, NoChange,
      "{1030}dir/a:x.txt", { Before } },
};

class HostileTest : public EngineTest, public ::testing::WithParamInterface<HostileCase> {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        MakeFolder(Out + "/d");
        OnlyAfter = MakeIncludeList({ After.first });
    }
    void TearDown() override
    {
        FreeIncludeList(OnlyAfter);
        OnlyAfter = NULL;
        EngineTest::TearDown();
    }
};

// Every key in text replaced by value.
std::string Replace(std::string text, const std::string& key, const std::string& value)
{
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

TEST_P(HostileTest, EndsAsExpected)
{
    const HostileCase& c = GetParam();
    std::string path = WriteFile("test.zip", c.Bytes());
    ExtractRequest request = MakeRequest(path);
    c.Adjust(request);
    Run(request);
    if (c.Failure)
        ExpectFailure(request,
                      TableNotation(Replace(Replace(c.Failure, "%ARCHIVE%", path), "%OUT%", Backslashed(Out))));
    else {
        EXPECT_EQ(0, request.Result);
        EXPECT_TRUE(Boxes.empty()) << Boxes[0].Text;
    }
    std::vector<std::string> expected{ "d" };
    for (const auto& file : c.Files)
        expected.push_back(file.first);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, ListFolder(Out));
    for (const auto& file : c.Files)
        EXPECT_EQ(file.second, ReadWholeFile(OutFile(file.first))) << file.first;
    EXPECT_TRUE(ListFolder(Out + "/d").empty());
}

INSTANTIATE_TEST_SUITE_P(Engine, HostileTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.Name);
                         });

class ArchiveInOutputFolderTest : public EngineTest {};

// A member named like the archive, extracted into the archive's own folder:
// the archive is open with writes denied, so the member's file cannot be
// created, and the archive, which the clean-up would delete as the
// unfinished file, stays as it was.
TEST_F(ArchiveInOutputFolderTest, MemberNamedLikeTheArchiveLeavesItIntact)
{
    std::string bytes = Record(Plain("test.zip", "over the archive\n")) +
                        Record(Plain(After.first, After.second)) + EndRecord();
    std::string path = WriteFile("out/test.zip", bytes);
    ExtractRequest request = MakeRequest(path);
    Run(request);
    ExpectFailure(request, TableMessage(1030, (Backslashed(Out) + "\\test.zip").c_str()));
    EXPECT_EQ(bytes, ReadWholeFile(path));
}

// DOS dates and times: one that exists stamps the file with it, taken as
// local time; one that does not leaves the file with the time of its
// writing. Also run under a zone west of UTC, where a zeroed local time
// would have become 1601 plus the bias.
struct DateCase {
    const char* Name;
    uint16_t Date, Time;
    bool Exists;
};

// The case in the test log by its name, not as a byte dump.
static void PrintTo(const DateCase& c, std::ostream* out)
{
    *out << c.Name;
}

const DateCase DateCases[] = {
    { "Ordinary", Date2026, Time1509, true },
    { "FirstDosDay", (0 << 9) | (1 << 5) | 1, 0, true },
    { "LeapDay", (20 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29, true },
    { "DateZero", 0, 0, false },
    { "DateZeroWithTime", 0, Time1509, false },
    { "DayZero", (46 << 9) | (3 << 5) | 0, Time1509, false },
    { "MonthThirteen", (46 << 9) | (13 << 5) | 1, Time1509, false },
    { "MonthZero", (46 << 9) | (0 << 5) | 1, Time1509, false },
    { "FebruaryThirty", (46 << 9) | (2 << 5) | 30, Time1509, false },
    { "AprilThirtyOne", (46 << 9) | (4 << 5) | 31, Time1509, false },
    { "HourTwentyFour", Date2026, 24 << 11, false },
    { "MinuteSixty", Date2026, (12 << 11) | (60 << 5), false },
    { "SecondSixty", Date2026, (12 << 11) | 30, false },
    { "AllOnes", 0xFFFF, 0xFFFF, false },
};

class DateTest : public EngineTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateTest, StampsOnlyDatesThatExist)
{
    const DateCase& c = GetParam();
    Local m = Plain("dated.txt", "dated\n");
    m.Date = c.Date;
    m.Time = c.Time;
    std::string path = WriteFile("test.zip", Record(m) + EndRecord());
    ExtractRequest request = MakeRequest(path);
    request.CrcCheck = 1;
    long long before = (long long)time(NULL);
    Run(request);
    long long after = (long long)time(NULL);
    EXPECT_EQ(0, request.Result);
    ASSERT_TRUE(FileExists(OutFile("dated.txt")));
    long long stamp = FileMtime(OutFile("dated.txt"));
    if (c.Exists)
        EXPECT_EQ(ExpectedStamp(c.Date, c.Time), stamp);
    else {
        EXPECT_GE(stamp, before - 2);
        EXPECT_LE(stamp, after + 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, DateTest, ::testing::ValuesIn(DateCases),
                         [](const ::testing::TestParamInfo<DateCase>& info) {
                             return std::string(info.param.Name);
                         });

// Writes head, then a hole of holeSize bytes that the file system need not
// store, then tail: an archive of gigabytes in a few kilobytes of disk.
bool WriteSparseFile(const std::string& path, const std::string& head, uint64_t holeSize,
                     const std::string& tail)
{
#ifdef _WIN32
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written;
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)(head.size() + holeSize);
    bool ok = ::WriteFile(file, head.data(), (DWORD)head.size(), &written, NULL) &&
              SetFilePointerEx(file, at, NULL, FILE_BEGIN) &&
              ::WriteFile(file, tail.data(), (DWORD)tail.size(), &written, NULL) &&
              written == tail.size();
    CloseHandle(file);
    return ok;
#else
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (file < 0)
        return false;
    bool ok = write(file, head.data(), head.size()) == (ssize_t)head.size() &&
              pwrite(file, tail.data(), tail.size(), (off_t)(head.size() + holeSize)) ==
                  (ssize_t)tail.size();
    close(file);
    return ok;
#endif
}

// Members of 2 to 4 GB that are not extracted are stepped over exactly,
// and the walk goes on with the member after them.
struct GiantCase {
    const char* Name;
    const char* StoredName;
    uint32_t Size;
    void (*Adjust)(ExtractRequest&);
};

// The case in the test log by its name, not as a byte dump.
static void PrintTo(const GiantCase& c, std::ostream* out)
{
    *out << c.Name;
}

const GiantCase GiantCases[] = {
    { "UnlistedThreeGigabytes", "big.bin", 0xC0000000, IncludeAfter },
    { "FolderEntryThreeGigabytes", "big/", 0xC0000000, NoChange },
    { "UnlistedJustOverTwoGigabytes", "big.bin", 0x80000001, IncludeAfter },
    { "UnlistedJustUnderFourGigabytes", "big.bin", 0xFFFFF000, IncludeAfter },
};

class GiantTest : public EngineTest, public ::testing::WithParamInterface<GiantCase> {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        OnlyAfter = MakeIncludeList({ After.first });
    }
    void TearDown() override
    {
        FreeIncludeList(OnlyAfter);
        OnlyAfter = NULL;
        EngineTest::TearDown();
    }
};

TEST_P(GiantTest, SteppedOverExactly)
{
    const GiantCase& c = GetParam();
    std::string path = Root + "/giant.zip";
    Local giant = Sized(c.StoredName, c.Size, c.Size);
    std::string tail = Record(Plain(After.first, After.second)) + EndRecord();
    ASSERT_TRUE(WriteSparseFile(path, Header(giant), c.Size, tail));
    ExtractRequest request = MakeRequest(path);
    request.CrcCheck = 1;
    c.Adjust(request);
    Run(request);
    EXPECT_EQ(0, request.Result);
    EXPECT_TRUE(Boxes.empty()) << Boxes[0].Text;
    EXPECT_EQ((std::vector<std::string>{ After.first }), ListFolder(Out));
    EXPECT_EQ(After.second, ReadWholeFile(OutFile(After.first)));
    remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Engine, GiantTest, ::testing::ValuesIn(GiantCases),
                         [](const ::testing::TestParamInfo<GiantCase>& info) {
                             return std::string(info.param.Name);
                         });

}  // namespace

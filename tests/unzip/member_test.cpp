// Selection, output paths, the stored copy, block sizes and time stamps.
#include "enginetest.h"
#include "progress.h"
#include <zlib.h>
#include <algorithm>

namespace {

TEST_F(EngineTest, FolderEntriesCreateNothing)
{
    std::string path = WriteFile("test.zip", Archive({ Member("docs/", ""), Member("more\\", ""),
                                                       Member("docs/readme.txt", "read me") }));
    ExtractRequest request = MakeRequest(path);
    Run(request);
    EXPECT_EQ(0, request.Result);
    EXPECT_EQ((std::vector<std::string>{ "readme.txt" }), ListFolder(Out));
    // Only the file member was announced.
    EXPECT_EQ((std::vector<SentMessage>{ SetText("readme.txt"), Report(0) }), Sent);
}

struct IncludeCase {
    const char* Name;
    std::vector<std::string> Entries;
    std::vector<std::string> Extracted;
};

// The case in the test log by its name, not as a byte dump.
static void PrintTo(const IncludeCase& c, std::ostream* out)
{
    *out << c.Name;
}

const IncludeCase IncludeCases[] = {
    { "CaseAndSlashesOfTheMemberIgnored", { "Sub/File.TXT" }, { "file.txt" } },
    { "BackslashInEntryMatchesNothing", { "sub\\file.txt" }, {} },
    { "SeveralEntriesInAnyOrder", { "top.txt", "nothing", "SUB/FILE.txt" }, { "file.txt", "top.txt" } },
    { "BaseNameAloneMatchesNothing", { "file.txt" }, {} },
    { "EmptyList", {}, { "file.txt", "top.txt" } },
};

class IncludeTest : public EngineTest, public ::testing::WithParamInterface<IncludeCase> {};

TEST_P(IncludeTest, SelectsByStoredName)
{
    std::string path = WriteFile("test.zip", Archive({ Member("sub\\file.txt", "in sub"),
                                                       Member("top.txt", "at top") }));
    ExtractRequest request = MakeRequest(path);
    IncludeEntry* list = MakeIncludeList(GetParam().Entries);
    request.IncludeList = list;
    Run(request);
    FreeIncludeList(list);
    EXPECT_EQ(0, request.Result);
    EXPECT_EQ(GetParam().Extracted, ListFolder(Out));
}

INSTANTIATE_TEST_SUITE_P(Engine, IncludeTest, ::testing::ValuesIn(IncludeCases),
                         [](const ::testing::TestParamInfo<IncludeCase>& info) {
                             return std::string(info.param.Name);
                         });

// Test mode decodes every member and consults no include list.
TEST_F(EngineTest, TestModeWritesNothingAndIgnoresIncludeList)
{
    std::string path = WriteFile("test.zip", Archive({ Member("a/one.txt", "one"),
                                                       Member("two.txt", TextBytes(9000), 8) }));
    ExtractRequest request = MakeRequest(path, NULL);
    IncludeEntry* list = MakeIncludeList({ "nothing" });
    request.IncludeList = list;
    request.CrcCheck = 1;
    Run(request);
    FreeIncludeList(list);
    EXPECT_EQ(0, request.Result);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ((std::vector<std::string>{ "out", "test.zip" }), ListFolder(Root));
    EXPECT_TRUE(ListFolder(Out).empty());
    EXPECT_EQ((std::vector<SentMessage>{ SetText("one.txt"), Report(0), SetText("two.txt"),
                                         Report(0) }),
              Sent);
}

// In test mode the CRC message names the member as stored.
TEST_F(EngineTest, TestModeReportsBadCrcWithStoredName)
{
    FixtureMember bad = Member("a/bad.txt", "damaged");
    bad.OverrideCrc = true;
    bad.Crc = 0xDEADBEEF;
    ExtractRequest request = MakeRequest(WriteFile("test.zip", Archive({ bad })), NULL);
    request.CrcCheck = 1;
    Run(request);
    ExpectFailure(request, TableMessage(1033, "a/bad.txt", (unsigned long)FixtureCrc("damaged"),
                                        0xDEADBEEFul));
}

// A CRC mismatch with any CrcCheck but 1 goes unreported.
TEST_F(EngineTest, BadCrcIgnoredUnlessCheckIsOne)
{
    FixtureMember bad = Member("bad.txt", "damaged");
    bad.OverrideCrc = true;
    bad.Crc = 1;
    for (unsigned short check : { 0, 2, 0xFFFF }) {
        ExtractRequest request = MakeRequest(WriteFile("test.zip", Archive({ bad })));
        request.CrcCheck = check;
        Run(request);
        EXPECT_EQ(0, request.Result) << check;
        EXPECT_EQ("damaged", ReadWholeFile(OutFile("bad.txt")));
    }
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(EngineTest, BaseNamesAndKeptPaths)
{
    std::string path = WriteFile("test.zip", Archive({ Member("a/b/readme.txt", "deep"),
                                                       Member("a\\top.txt", "top"),
                                                       Member("x/readme.txt", "later") }));
    ExtractRequest flat = MakeRequest(path);
    Run(flat);
    EXPECT_EQ(0, flat.Result);
    // Same base name: the later member replaces the earlier one's file.
    EXPECT_EQ((std::vector<std::string>{ "readme.txt", "top.txt" }), ListFolder(Out));
    EXPECT_EQ("later", ReadWholeFile(OutFile("readme.txt")));

    std::string kept = Root + "/kept";
    MakeFolder(kept);
    MakeFolder(kept + "/a");
    MakeFolder(kept + "/a/b");
    MakeFolder(kept + "/x");
    ExtractRequest request = MakeRequest(path, kept.c_str());
    request.KeepPaths = 1;
    Run(request);
    EXPECT_EQ(0, request.Result);
    EXPECT_EQ("deep", ReadWholeFile(kept + "/a/b/readme.txt"));
    EXPECT_EQ("top", ReadWholeFile(kept + "/a/top.txt"));
    EXPECT_EQ("later", ReadWholeFile(kept + "/x/readme.txt"));
}

// The folder gets one separator, whether or not it ends in one: seen in
// the CRC message, which shows the output path.
TEST_F(EngineTest, OutputFolderSeparator)
{
    FixtureMember bad = Member("f.txt", "x");
    bad.OverrideCrc = true;
    bad.Crc = 0;
    std::string path = WriteFile("test.zip", Archive({ bad }));
    for (const std::string& folder : { Out, Out + "/", Out + "\\" }) {
        Boxes.clear();
        ExtractRequest request = MakeRequest(path, folder.c_str());
        request.CrcCheck = 1;
        Run(request);
        ExpectFailure(request, TableMessage(1033, (Backslashed(Out) + "\\f.txt").c_str(),
                                            (unsigned long)FixtureCrc("x"), 0ul));
    }
}

// Stored names are OEM: the file gets the ANSI form (on the host, its UTF-8
// form), the progress display the name as stored.
TEST_F(EngineTest, OemNamesCreatedUnderAnsiForm)
{
    std::string path = WriteFile("test.zip", Archive({ Member("caf\x82 \x9c.txt", "menu") }));
    ExtractRequest request = MakeRequest(path);
    Run(request);
    EXPECT_EQ(0, request.Result);
#ifdef _WIN32
    EXPECT_EQ((std::vector<std::string>{ "caf\xE9 \xA3.txt" }), ListFolder(Out));
#else
    EXPECT_EQ((std::vector<std::string>{ "caf\xC3\xA9 \xC2\xA3.txt" }), ListFolder(Out));
#endif
    EXPECT_EQ((std::vector<SentMessage>{ SetText("caf\x82 \x9c.txt"), Report(0) }), Sent);
}

// A name in the ANSI code page (Windows-1252) as the file system shows it:
// itself under Windows, its UTF-8 form on the host of the native build.
std::string HostName(const std::string& ansi)
{
#ifdef _WIN32
    return ansi;
#else
    std::string host;
    for (unsigned char c : ansi) {
        unsigned code = NativeAnsiToUnicode(c);
        if (code < 0x80) {
            host += (char)code;
        } else if (code < 0x800) {
            host += (char)(0xC0 | code >> 6);
            host += (char)(0x80 | (code & 0x3F));
        } else {
            host += (char)(0xE0 | code >> 12);
            host += (char)(0x80 | ((code >> 6) & 0x3F));
            host += (char)(0x80 | (code & 0x3F));
        }
    }
    return host;
#endif
}

struct Utf8NameCase {
    const char* Name;
    const char* Stored;   // the name as stored, with flag bit 11
    const char* Ansi;     // null: it has no exact ANSI form and is refused
};

// The case in the test log by its name, not as a byte dump.
static void PrintTo(const Utf8NameCase& c, std::ostream* out)
{
    *out << c.Name;
}

const Utf8NameCase Utf8NameCases[] = {
    { "UmlautAsPythonWritesIt", "M\xC3\xBCller.txt", "M\xFCller.txt" },
    { "EuroSignAboveLatin1", "\xE2\x82\xAC-Preis.txt", "\x80-Preis.txt" },
    { "Ascii", "plain.txt", "plain.txt" },
    // A best-fit form would be "a/../x.txt": a fullwidth solidus is no
    // folder separator.
    { "FullwidthSolidus", "a\xEF\xBC\x8F..\xEF\xBC\x8Fx.txt", nullptr },
    { "AWithMacron", "\xC4\x81.txt", nullptr },
    { "Japanese", "\xE6\x97\xA5\xE6\x9C\xAC.txt", nullptr },
    { "NoUtf8", "\xFF\xFE.txt", nullptr },
    { "OverlongSlash", "a\xC0\xAFx.txt", nullptr },
    { "EncodedSurrogate", "\xED\xA0\x80.txt", nullptr },
    { "CutSequence", "x.tx\xC3", nullptr },
};

class Utf8NameTest : public EngineTest, public ::testing::WithParamInterface<Utf8NameCase> {};

// Names flagged UTF-8 are created under their exact ANSI form, and the
// progress display and the messages show that form; a name without one
// is refused with 1030 (the name as stored) and leaves no file, while
// test mode, which makes no names, passes it.
TEST_P(Utf8NameTest, CreatedUnderTheExactAnsiFormOnly)
{
    const Utf8NameCase& c = GetParam();
    FixtureMember m = Member(c.Stored, "named in UTF-8\n");
    m.Utf8Name = true;
    std::string path = WriteFile("test.zip", Archive({ m, Member("next.txt", "next\n") }));
    ExtractRequest request = MakeRequest(path);
    request.CrcCheck = 1;
    Run(request);
    if (c.Ansi) {
        EXPECT_EQ(0, request.Result);
        EXPECT_TRUE(Boxes.empty()) << Boxes[0].Text;
        std::vector<std::string> files{ HostName(c.Ansi), "next.txt" };
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, ListFolder(Out));
        EXPECT_EQ("named in UTF-8\n", ReadWholeFile(OutFile(HostName(c.Ansi))));
        EXPECT_EQ(SetText(c.Ansi), Sent[0]);
    } else {
        ExpectFailure(request, TableMessage(1030, c.Stored));
        EXPECT_TRUE(ListFolder(Out).empty());
    }
    Boxes.clear();
    ExtractRequest testing = MakeRequest(path, NULL);
    testing.CrcCheck = 1;
    Run(testing);
    EXPECT_EQ(0, testing.Result);
}

INSTANTIATE_TEST_SUITE_P(Engine, Utf8NameTest, ::testing::ValuesIn(Utf8NameCases),
                         [](const ::testing::TestParamInfo<Utf8NameCase>& info) {
                             return std::string(info.param.Name);
                         });

// A kept path flagged UTF-8 is converted whole, its folders too; the
// include list matches the ANSI form; the same bytes unflagged are OEM.
TEST_F(EngineTest, Utf8NamesKeptAndIncluded)
{
    FixtureMember kept = Member("d\xC3\xBCr/\xC3\xBC" "ber.txt", "kept\n");
    kept.Utf8Name = true;
    FixtureMember oem = Member("caf\x82.txt", "oem\n");
    std::string path = WriteFile("test.zip", Archive({ kept, oem }));
    MakeFolder(Out + FolderSeparator + HostName("d\xFCr"));
    ExtractRequest request = MakeRequest(path);
    request.KeepPaths = 1;
    Run(request);
    EXPECT_EQ(0, request.Result);
    EXPECT_EQ("kept\n", ReadWholeFile(Out + FolderSeparator + HostName("d\xFCr") + FolderSeparator +
                                      HostName("\xFC" "ber.txt")));
    EXPECT_EQ("oem\n", ReadWholeFile(OutFile(HostName("caf\xE9.txt"))));

    std::string chosen = Root + FolderSeparator + "chosen";
    MakeFolder(chosen);
    IncludeEntry* list = MakeIncludeList({ "D\xDCR/\xDC" "BER.TXT" });
    ExtractRequest including = MakeRequest(path, chosen.c_str());
    including.IncludeList = list;
    Run(including);
    FreeIncludeList(list);
    EXPECT_EQ(0, including.Result);
    EXPECT_EQ((std::vector<std::string>{ HostName("\xFC" "ber.txt") }), ListFolder(chosen));
}

#ifndef _WIN32  // call counts and injected faults are the native stand-in's
struct BlockCase {
    size_t Size;
    unsigned Method;
    unsigned Writes;
};

// The case in the test log as its row: size, method and writes.
static void PrintTo(const BlockCase& c, std::ostream* out)
{
    *out << c.Size << " bytes, method " << c.Method << ", " << c.Writes << " writes";
}

class BlockTest : public EngineTest, public ::testing::WithParamInterface<BlockCase> {};

// Output goes out in blocks of 28,672 bytes and one final partial block.
TEST_P(BlockTest, WritesWholeBlocks)
{
    const BlockCase& c = GetParam();
    std::string data = NoiseBytes(c.Size, 3);
    std::string path = WriteFile("test.zip", Archive({ Member("data.bin", data, c.Method) }));
    ExtractRequest request = MakeRequest(path);
    request.CrcCheck = 1;
    NativeInjectFaults(NULL);
    Run(request);
    EXPECT_EQ(c.Writes, NativeGetCallCounts().Writes);
    EXPECT_EQ(0, request.Result);
    EXPECT_EQ(data, ReadWholeFile(OutFile("data.bin")));
}

INSTANTIATE_TEST_SUITE_P(Engine, BlockTest,
                         ::testing::Values(BlockCase{ 0, 0, 0 }, BlockCase{ 1, 0, 1 },
                                           BlockCase{ 28671, 0, 1 }, BlockCase{ 28672, 0, 1 },
                                           BlockCase{ 28673, 0, 2 }, BlockCase{ 57344, 0, 2 },
                                           BlockCase{ 28672, 8, 1 }, BlockCase{ 28673, 8, 2 },
                                           BlockCase{ 200000, 8, 7 }));

// Many small members: the engine reads the archive through a buffer of its
// own, so the records, names, extra fields, descriptors and small data of
// many members come in with a few reads of the file instead of five or six
// per member; a member larger than the buffer still comes whole, and every
// member comes out as it went in. Stored and deflated members, with extra
// fields and data descriptors, in test mode and extracting.
TEST_F(EngineTest, ManySmallMembersTakeFewReads)
{
    std::vector<FixtureMember> members;
    for (unsigned i = 0; i < 400; i++) {
        std::string data = i % 3 ? TextBytes(50 + i * 7 % 900) : NoiseBytes(20 + i % 300, i);
        FixtureMember m = Member("m" + std::to_string(i) + ".txt", data, i % 2 ? 8 : 0);
        if (i % 5 == 0)
            m.Extra = std::string(4 + i % 17, 'x');
        m.Descriptor = i % 7 == 0;
        members.push_back(m);
    }
    members[200].Data = NoiseBytes(70000, 9);  // larger than the buffer, stored
    FixtureArchive archive;
    archive.Members = members;
    std::string bytes = BuildZip(archive);
    std::string path = WriteFile("many.zip", bytes);
    for (bool test : { true, false }) {
        SCOPED_TRACE(test ? "test mode" : "extracting");
        ExtractRequest request = MakeRequest(path);
        request.CrcCheck = 1;
        if (test)
            request.OutputFolder = NULL;
        NativeInjectFaults(NULL);
        Run(request);
        unsigned reads = NativeGetCallCounts().Reads;
        EXPECT_EQ(0, request.Result);
        EXPECT_TRUE(Boxes.empty());
        // Well under one read per member: about one per 16 KB of archive.
        EXPECT_LE(reads, bytes.size() / 16384 + 4) << bytes.size() << " bytes";
        if (!test) {
            for (const FixtureMember& m : members)
                EXPECT_EQ(m.Data, ReadWholeFile(OutFile(m.Name))) << m.Name;
        }
    }
}

// Streamed deflated members (sizes only in their descriptors) go through
// the same buffer: the stream's chunks, the move back to where each stream
// ended and the descriptors after it take a few reads of the file, not
// several per member, and every member still comes out whole.
TEST_F(EngineTest, ManySmallStreamedMembersTakeFewReads)
{
    FixtureArchive archive;
    for (unsigned i = 0; i < 300; i++) {
        std::string data = i % 2 ? TextBytes(40 + i * 13 % 700) : NoiseBytes(30 + i % 400, i + 1);
        FixtureMember m = Member("s" + std::to_string(i) + ".txt", data, 8);
        m.Descriptor = true;
        m.StreamingHeader = true;
        m.DescriptorSignature = i % 3 != 0;
        archive.Members.push_back(m);
    }
    archive.Members[150].Data = TextBytes(90000) + NoiseBytes(40000, 7);  // chunks past the buffer
    std::string bytes = BuildZip(archive);
    std::string path = WriteFile("streamed.zip", bytes);
    ExtractRequest request = MakeRequest(path);
    request.CrcCheck = 1;
    NativeInjectFaults(NULL);
    Run(request);
    unsigned reads = NativeGetCallCounts().Reads;
    EXPECT_EQ(0, request.Result);
    EXPECT_TRUE(Boxes.empty());
    // A stream's end may lie just before a refill, whose move back then
    // reads that part again: at most about two reads per 16 KB.
    EXPECT_LE(reads, 2 * (bytes.size() / 16384) + 8) << bytes.size() << " bytes";
    for (const FixtureMember& m : archive.Members)
        EXPECT_EQ(m.Data, ReadWholeFile(OutFile(m.Name))) << m.Name;
}

#endif

// An empty member is an empty file with the member's date and time; with
// SkipEmpty it is not extracted at all.
TEST_F(EngineTest, EmptyMembersAndTimeStamps)
{
    FixtureMember empty = Member("empty.txt", "");
    empty.Date = (20 << 9) | (12 << 5) | 31;  // 2000-12-31
    empty.Time = (23 << 11) | (59 << 5) | 29; // 23:59:58
    FixtureMember full = Member("full.txt", TextBytes(1000), 8);
    std::string path = WriteFile("test.zip", Archive({ empty, full }));
    ExtractRequest request = MakeRequest(path);
    Run(request);
    EXPECT_EQ(0, request.Result);
    EXPECT_EQ("", ReadWholeFile(OutFile("empty.txt")));
    EXPECT_EQ(ExpectedStamp(empty.Date, empty.Time), FileMtime(OutFile("empty.txt")));
    EXPECT_EQ(ExpectedStamp(full.Date, full.Time), FileMtime(OutFile("full.txt")));

    std::string skipped = Root + "/skipped";
    MakeFolder(skipped);
    ExtractRequest skipping = MakeRequest(path, skipped.c_str());
    skipping.SkipEmpty = 1;
    Run(skipping);
    EXPECT_EQ((std::vector<std::string>{ "full.txt" }), ListFolder(skipped));
}

// A stored member's output is its stored data, whatever its uncompressed
// size says; an encrypted one loses just its 12 header bytes. Asked for
// integrity, a stored member whose two sizes disagree is refused before
// its file is made; an encrypted one's differ by its 12 header bytes.
TEST_F(EngineTest, StoredCopyIsTheCompressedData)
{
    FixtureMember lying = Member("lying.txt", "short");
    lying.OverridePayload = true;
    lying.Payload = "the whole stored payload";
    lying.OverrideCrc = true;
    lying.Crc = FixtureCrc(lying.Payload);
    FixtureMember secret = Member("secret.bin", NoiseBytes(70000, 8));
    secret.Encrypted = true;
    secret.Password = "pw";
    std::string path = WriteFile("test.zip", Archive({ secret, lying }));
    ExtractRequest request = MakeRequest(path);
    request.HasPassword = 1;
    request.Password = "pw";
    Run(request);
    EXPECT_EQ(0, request.Result);
    EXPECT_EQ("the whole stored payload", ReadWholeFile(OutFile("lying.txt")));
    EXPECT_EQ(secret.Data, ReadWholeFile(OutFile("secret.bin")));

    std::string checked = Root + "/checked";
    MakeFolder(checked);
    ExtractRequest checking = MakeRequest(path, checked.c_str());
    checking.CrcCheck = 1;
    checking.HasPassword = 1;
    checking.Password = "pw";
    Run(checking);
    ExpectFailure(checking, TableMessage(1034));
    EXPECT_EQ((std::vector<std::string>{ "secret.bin" }), ListFolder(checked));
    EXPECT_EQ(secret.Data, ReadWholeFile(checked + "/secret.bin"));
}

// An encrypted member whose last data byte was changed after encryption
// (setup.td is encrypted): with CRC checking the run stops with 1033 and
// result 2, stored or deflated, in test mode and when extracting. Only the
// last plain byte changes (the keys follow the plain text, so a change
// further in would change every byte after it), which makes the CRC that
// the engine computes known; the deflated member is one stored deflate
// block, so that its last plain byte is a data byte too.
TEST_F(EngineTest, EncryptedMemberWithAChangedByteFailsTheCrcCheck)
{
    std::string data = TextBytes(3000);
    std::string changed = data;
    changed.back() ^= 0x20;
    for (unsigned method : { 0u, 8u })
        for (bool testMode : { true, false }) {
            FixtureMember secret = Member("secret.txt", data, method);
            if (method == 8) {
                secret.OverridePayload = true;
                secret.Payload = DeflateRaw(data, 0);
            }
            secret.Encrypted = true;
            secret.Password = "pw";
            std::string zip = Archive({ secret });
            size_t payload = secret.OverridePayload ? secret.Payload.size() : data.size();
            zip[30 + secret.Name.size() + 12 + payload - 1] ^= 0x20;
            Boxes.clear();
            ExtractRequest request = MakeRequest(WriteFile("test.zip", zip),
                                                 testMode ? NULL : Out.c_str());
            request.CrcCheck = 1;
            request.HasPassword = 1;
            request.Password = "pw";
            Run(request);
            std::string name = testMode ? "secret.txt" : Backslashed(Out) + "\\secret.txt";
            SCOPED_TRACE(testing::Message() << "method " << method << (testMode ? " test" : " extract"));
            ExpectFailure(request, TableMessage(1033, name.c_str(),
                                                (unsigned long)FixtureCrc(changed),
                                                (unsigned long)FixtureCrc(data)));
        }
}

// The output path's bound: folder, separator and name of MAX_PATH - 1
// characters are extracted, one more is refused with 1030 (naming the
// member as stored) before anything is made from it.
TEST_F(EngineTest, OutputPathOfMaxPathCharactersIsRefused)
{
    size_t room = MAX_PATH - 1 - Out.size() - 1;  // the name that makes the path MAX_PATH - 1 long
    std::string fits(room, 'f'), over(room + 1, 'o');
    ExtractRequest request = MakeRequest(WriteFile("test.zip", Archive({ Member(fits, "fits"),
                                                                         Member(over, "over") })));
    Run(request);
    ExpectFailure(request, TableMessage(1030, over.c_str()));
    EXPECT_EQ((std::vector<std::string>{ fits }), ListFolder(Out));
    EXPECT_EQ("fits", ReadWholeFile(OutFile(fits)));
}

// A reserved block type after good blocks: the file keeps what the decoder
// had flushed from its window (full at 32 KB) before it, with the member's
// time, and the scan finds the next member.
TEST_F(EngineTest, DecoderGivingUpMidStreamKeepsWhatItDecoded)
{
    std::string good = TextBytes(40000);
    z_stream stream{};
    ASSERT_EQ(Z_OK, deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY));
    std::string payload(60000, '\0');
    stream.next_in = (Bytef*)good.data();
    stream.avail_in = (uInt)good.size();
    stream.next_out = (Bytef*)&payload[0];
    stream.avail_out = (uInt)payload.size();
    ASSERT_EQ(Z_OK, deflate(&stream, Z_FULL_FLUSH));
    payload.resize(stream.total_out);
    deflateEnd(&stream);
    payload += std::string("\x07\x00\x00\x00\x00\x00\x00\x00", 8);  // final block, type 3
    FixtureMember broken = Member("broken.txt", good, 8);
    broken.OverridePayload = true;
    broken.Payload = payload;
    std::string path = WriteFile("test.zip", Archive({ broken, Member("next.txt", "next") }));
    ExtractRequest request = MakeRequest(path);
    Run(request);
    EXPECT_EQ(0, request.Result);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(good.substr(0, 32768), ReadWholeFile(OutFile("broken.txt")));
    EXPECT_EQ(ExpectedStamp(broken.Date, broken.Time), FileMtime(OutFile("broken.txt")));
    EXPECT_EQ("next", ReadWholeFile(OutFile("next.txt")));
}

#ifndef _WIN32
// Leaving a deflated member half-way (read failure, write failure, cancel)
// releases everything: the leak check at exit sees the decoder's tables too.
TEST_F(EngineTest, StopsInsideDeflatedMemberLeaveNothingBehind)
{
    FixtureMember big = Member("big.txt", TextBytes(400000) + NoiseBytes(200000), 8);
    std::string path = WriteFile("test.zip", Archive({ big }));
    const NativeFaults faults[] = { { 0, 5, 0 }, { 0, 0, 3 } };
    for (const NativeFaults& f : faults) {
        Boxes.clear();
        ExtractRequest request = MakeRequest(path);
        NativeInjectFaults(&f);
        Run(request);
        NativeInjectFaults(NULL);
        EXPECT_EQ(2, request.Result);
        EXPECT_EQ(1u, Boxes.size());
        EXPECT_TRUE(ListFolder(Out).empty());
    }
    OnNotify = [this](UINT message, WPARAM wParam, LPARAM) {
        if (message == PROGRESS_REPORT && wParam >= 3)
            ReportReply = 1;
    };
    ExtractRequest request = MakeRequest(path);
    Run(request);
    EXPECT_EQ(99, request.Result);
    EXPECT_TRUE(ListFolder(Out).empty());
}
#endif

}  // namespace

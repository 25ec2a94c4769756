// The record walk's edge cases: what the walk extracts and how it ends, for
// archives whose records sit where common writers (and damage) put them.
#include "enginetest.h"
#include <stdio.h>

namespace {

FixtureArchive TwoMembers()
{
    FixtureArchive archive;
    archive.Members = { Member("a.txt", "alpha\n"), Member("b.txt", TextBytes(40000), 8) };
    return archive;
}

struct WalkCase {
    const char* Name;
    std::string (*Bytes)();
    // null: the run succeeds; %ARCHIVE% is the archive path, "{id}..." an
    // entry of the string table (TableNotation)
    const char* Failure;
    std::vector<std::string> Files;  // files in the output folder afterwards
};

// The case in the test log by its name, not as a byte dump.
static void PrintTo(const WalkCase& c, std::ostream* out)
{
    *out << c.Name;
}

const WalkCase Cases[] = {
    { "Plain", [] { return BuildZip(TwoMembers()); }, nullptr, { "a.txt", "b.txt" } },
    { "LeadingProgramStub",
      [] {
          FixtureArchive archive = TwoMembers();
          archive.Stub = "MZ" + NoiseBytes(5000, 9);
          return BuildZip(archive);
      },
      nullptr, { "a.txt", "b.txt" } },
    { "DescriptorWithSignature",
      [] {
          FixtureArchive archive = TwoMembers();
          archive.Members[0].Descriptor = true;
          archive.Members[1].Descriptor = true;
          return BuildZip(archive);
      },
      nullptr, { "a.txt", "b.txt" } },
    { "DescriptorWithoutSignature",
      [] {
          FixtureArchive archive = TwoMembers();
          archive.Members[0].Descriptor = true;
          archive.Members[0].DescriptorSignature = false;
          archive.Members[1].Descriptor = true;
          archive.Members[1].DescriptorSignature = false;
          return BuildZip(archive);
      },
      nullptr, { "a.txt", "b.txt" } },
    { "DamagedCentralDirectoryThenEndRecord",
      [] {
          std::string bytes = BuildZip(TwoMembers());
          size_t central = bytes.find("PK\x01\x02");
          bytes.replace(central, 20, std::string(20, 'x'));
          return bytes;
      },
      nullptr, { "a.txt", "b.txt" } },
    { "DamagedCentralDirectoryNothingAfter",
      [] {
          FixtureArchive archive = TwoMembers();
          archive.CentralDirectory = false;
          return BuildZip(archive) + "garbage where the central directory was";
      },
      "{1034}", { "a.txt", "b.txt" } },
    { "TrailingDataIgnored",
      [] {
          FixtureArchive archive = TwoMembers();
          archive.Comment = "comment";
          archive.Trailing = "PK\x03\x04 trailing bytes that look like a header";
          return BuildZip(archive);
      },
      nullptr, { "a.txt", "b.txt" } },
    { "NoEndRecord",
      [] {
          FixtureArchive archive = TwoMembers();
          archive.CentralDirectory = false;
          return BuildZip(archive);
      },
      "{1037}%ARCHIVE%", { "a.txt", "b.txt" } },
    { "TruncatedInLastMember",
      [] {
          std::string bytes = BuildZip(TwoMembers());
          return bytes.substr(0, bytes.find("b.txt") + 5 + 100);
      },
      "{1037}%ARCHIVE%", { "a.txt" } },
    { "NoSignature", [] { return NoiseBytes(3000, 4); }, "{1034}", {} },
    { "Empty", [] { return std::string(); }, "{1037}%ARCHIVE%",
      {} },
    { "ThreeBytes", [] { return std::string("PK\x05"); },
      "{1037}%ARCHIVE%", {} },
    { "OnlyEndRecord",
      [] { return BuildZip(FixtureArchive()); }, nullptr, {} },
    { "ExtraFieldsSkipped",
      [] {
          FixtureArchive archive = TwoMembers();
          archive.Members[0].Extra = std::string("UT\x05\x00\x01\x12\x34\x56\x78", 9);
          return BuildZip(archive);
      },
      nullptr, { "a.txt", "b.txt" } },
    { "StreamingWriterMember",
      [] {
          // Bit 3 with zero CRC and sizes in the local header: the deflate
          // stream is decoded to its end, and the walk goes on after the
          // descriptor behind it.
          FixtureArchive archive = TwoMembers();
          archive.Members[0].Method = 8;
          archive.Members[0].Descriptor = true;
          archive.Members[0].StreamingHeader = true;
          return BuildZip(archive);
      },
      nullptr, { "a.txt", "b.txt" } },
};

class WalkTest : public EngineTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(WalkTest, ExtractsAndEndsAsExpected)
{
    const WalkCase& c = GetParam();
    std::string archive = WriteFile("test.zip", c.Bytes());
    ExtractRequest request = MakeRequest(archive);
    request.Result = 0;
    Run(request);
    if (c.Failure) {
        std::string text = c.Failure;
        size_t at = text.find("%ARCHIVE%");
        if (at != std::string::npos)
            text.replace(at, 9, archive);
        ExpectFailure(request, TableNotation(text));
    } else {
        EXPECT_EQ(0, request.Result);
        EXPECT_TRUE(Boxes.empty()) << Boxes[0].Text;
    }
    EXPECT_EQ(c.Files, ListFolder(Out));
    for (const std::string& name : c.Files) {
        if (name == "a.txt") {
            EXPECT_EQ("alpha\n", ReadWholeFile(OutFile(name)));
        } else if (name == "b.txt") {
            EXPECT_EQ(TextBytes(40000), ReadWholeFile(OutFile(name)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, WalkTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<WalkCase>& info) {
                             return std::string(info.param.Name);
                         });

// The first record is expected at StartOffset; what comes before it is not
// looked at, even a valid-looking header.
TEST_F(EngineTest, StartOffsetSkipsLeadingBytes)
{
    FixtureArchive archive = TwoMembers();
    std::string front = BuildZip(FixtureArchive{ { Member("front.txt", "x") }, "", false, "", "" });
    archive.Stub = front;
    std::string path = WriteArchive(archive);
    ExtractRequest request = MakeRequest(path);
    request.StartOffset = (LONG)front.size();
    Run(request);
    EXPECT_EQ(0, request.Result);
    EXPECT_EQ((std::vector<std::string>{ "a.txt", "b.txt" }), ListFolder(Out));
}

// The streaming writer's deflated member with CRC checking on: its data has
// no size in its header, but its stream ends by itself and its descriptor
// after it gives the CRC-32 and sizes, which match.
TEST_F(EngineTest, StreamingWriterMemberWithCrcCheckIsRead)
{
    FixtureArchive archive = TwoMembers();
    archive.Members[0].Method = 8;
    archive.Members[0].Descriptor = true;
    archive.Members[0].StreamingHeader = true;
    ExtractRequest request = MakeRequest(WriteArchive(archive));
    request.CrcCheck = 1;
    Run(request);
    EXPECT_EQ(0, request.Result);
    EXPECT_TRUE(Boxes.empty()) << Boxes[0].Text;
    EXPECT_EQ("alpha\n", ReadWholeFile(OutFile("a.txt")));
    EXPECT_EQ(TextBytes(40000), ReadWholeFile(OutFile("b.txt")));
}

// A start offset at any member's local header: the walk meets that member
// and those after it, and the check counts only the central headers of
// those; the members before it are not lost. With damage after the start
// offset, a member lost to the scan still stops the run.
TEST_F(EngineTest, StartOffsetAtEveryMemberPassesTheCheck)
{
    FixtureArchive archive;
    archive.Members = { Member("a.txt", "alpha\n"), Member("b.txt", TextBytes(40000), 8),
                        Member("c.txt", "gamma\n"), Member("d.txt", "delta\n") };
    std::string bytes = BuildZip(archive);
    std::string path = WriteFile("test.zip", bytes);
    std::vector<size_t> offsets;
    for (size_t at = bytes.find("PK\x03\x04"); at != std::string::npos; at = bytes.find("PK\x03\x04", at + 1))
        offsets.push_back(at);
    ASSERT_EQ(4u, offsets.size());
    for (size_t i = 0; i < offsets.size(); i++) {
        SCOPED_TRACE("start at member " + std::to_string(i));
        for (const std::string& name : ListFolder(Out))
            remove(OutFile(name).c_str());
        ExtractRequest request = MakeRequest(path);
        request.CrcCheck = 1;
        request.StartOffset = (LONG)offsets[i];
        Run(request);
        EXPECT_EQ(0, request.Result);
        EXPECT_TRUE(Boxes.empty()) << Boxes[0].Text;
        std::vector<std::string> expected;
        for (size_t j = i; j < archive.Members.size(); j++)
            expected.push_back(archive.Members[j].Name);
        EXPECT_EQ(expected, ListFolder(Out));
    }
    std::string damaged = bytes;
    damaged[offsets[2] + 3] = 5;
    path = WriteFile("test.zip", damaged);
    ExtractRequest request = MakeRequest(path);
    request.CrcCheck = 1;
    request.StartOffset = (LONG)offsets[1];
    Run(request);
    ExpectFailure(request, TableMessage(1034));
}

// Archives in ZIP64 form, whose end record gives 0xFFFF and whose ZIP64
// end record the real count: small ones pass the check (also from a later
// member); a ZIP64 count that the walk does not match stops the run.
TEST_F(EngineTest, Zip64EndRecordCarriesTheCount)
{
    struct Zip64Case {
        const char* Name;
        uint32_t Count;  // 0xFFFFFFFF: the real one
        bool Passes;
    };
    const Zip64Case cases[] = { { "RealCount", 0xFFFFFFFF, true }, { "ZeroCount", 0, true },
                                { "OneTooMany", 4, false }, { "OneTooFew", 2, false } };
    for (const Zip64Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Boxes.clear();
        FixtureArchive archive;
        archive.Members = { Member("a.txt", "alpha\n"), Member("b.txt", TextBytes(40000), 8),
                            Member("c.txt", "gamma\n") };
        archive.Zip64EndRecord = true;
        archive.Zip64Count = c.Count;
        std::string path = WriteArchive(archive);
        for (LONG start : { 0, 30 + 5 + 6 }) {
            for (const std::string& name : ListFolder(Out))
                remove(OutFile(name).c_str());
            Boxes.clear();
            ExtractRequest request = MakeRequest(path);
            request.CrcCheck = 1;
            request.StartOffset = start;
            Run(request);
            if (c.Passes) {
                EXPECT_EQ(0, request.Result);
                EXPECT_TRUE(Boxes.empty()) << Boxes[0].Text;
            } else {
                ExpectFailure(request, TableMessage(1034));
            }
            EXPECT_EQ(start ? 2u : 3u, ListFolder(Out).size());
        }
    }
}

// Each run sets the walk's state afresh: after a run whose last member had
// a data descriptor, an archive behind a program stub is still found (a
// data-descriptor flag left over would move the first scan back before the
// start of the file).
TEST_F(EngineTest, RunsDoNotInheritTheWalkState)
{
    FixtureArchive first = TwoMembers();
    first.Members[1].Descriptor = true;
    std::string firstPath = WriteArchive(first, "first.zip");
    FixtureArchive second = TwoMembers();
    second.Stub = "MZ";
    std::string secondPath = WriteArchive(second, "second.zip");
    for (int round = 0; round < 2; round++) {
        for (const std::string& path : { firstPath, secondPath }) {
            SCOPED_TRACE(path);
            Boxes.clear();
            ExtractRequest request = MakeRequest(path);
            request.CrcCheck = 1;
            Run(request);
            EXPECT_EQ(0, request.Result);
            EXPECT_TRUE(Boxes.empty()) << Boxes[0].Text;
        }
    }
}

// Members lost to the signature scan. A damaged local header, or a size
// that carries the walk past the next header, makes the scan step over a
// member; the central directory still lists it. Each case runs without
// and with CRC checking: without, the walk ends as it always has; with
// it, fewer local headers than central ones, or a count in the end record
// that the local headers do not match, stop the run at the end record, the
// members written before staying.
FixtureArchive ThreeMembers()
{
    FixtureArchive archive;
    archive.Members = { Member("a.txt", TextBytes(40000), 8), Member("b.txt", "beta\n"),
                        Member("c.txt", "gamma\n") };
    return archive;
}

// The offset of the n-th occurrence (from 0) of a record signature.
size_t NthRecord(const std::string& bytes, const char* signature, int n)
{
    size_t at = bytes.find(signature);
    while (n-- > 0)
        at = bytes.find(signature, at + 1);
    return at;
}

// The archive with the first member's compressed size raised by more.
std::string FirstSizeRaisedBy(uint32_t more)
{
    std::string bytes = BuildZip(ThreeMembers());
    uint32_t size = 0;
    for (int i = 0; i < 4; i++)
        size |= (uint32_t)(unsigned char)bytes[18 + i] << (8 * i);
    size += more;
    for (int i = 0; i < 4; i++)
        bytes[18 + i] = (char)(size >> (8 * i));
    return bytes;
}

struct LostMemberCase {
    const char* Name;
    std::string (*Bytes)();
    std::vector<std::string> FilesWithoutCheck;  // the run succeeds
    const char* FailureWithCheck;                // null: it succeeds too
    std::vector<std::string> FilesWithCheck;
};

// The case in the test log by its name, not as a byte dump.
static void PrintTo(const LostMemberCase& c, std::ostream* out)
{
    *out << c.Name;
}

const char* const Lost = "{1034}";
const std::vector<std::string> All{ "a.txt", "b.txt", "c.txt" };

const LostMemberCase LostMemberCases[] = {
    { "Intact", [] { return BuildZip(ThreeMembers()); }, All, nullptr, All },
    { "LocalSignatureByteChanged",
      [] {
          std::string bytes = BuildZip(ThreeMembers());
          bytes[NthRecord(bytes, "PK\x03\x04", 1) + 3] = 5;
          return bytes;
      },
      { "a.txt", "c.txt" }, Lost, { "a.txt", "c.txt" } },
    { "LocalSignatureFirstByteChanged",
      [] {
          std::string bytes = BuildZip(ThreeMembers());
          bytes[NthRecord(bytes, "PK\x03\x04", 2)] = 'Q';
          return bytes;
      },
      { "a.txt", "b.txt" }, Lost, { "a.txt", "b.txt" } },
    { "CompressedSizeThreeBytesTooLarge", [] { return FirstSizeRaisedBy(3); },
      { "a.txt", "c.txt" }, Lost, { "a.txt", "c.txt" } },
    { "CompressedSizeOverTwoMembers", [] { return FirstSizeRaisedBy(90); }, { "a.txt" }, Lost,
      { "a.txt" } },
    // Damage in front of a ZIP stored as a member: the scan carries the walk
    // into the inner archive, whose one-member directory and end record
    // end the walk; the end record's count gives the loss away.
    { "DamagedHeaderInFrontOfAStoredZip",
      [] {
          FixtureArchive inner;
          inner.Members = { Member("c.txt", "gamma\n") };
          FixtureArchive outer;
          outer.Members = { Member("a.txt", TextBytes(40000), 8),
                            Member("inner.zip", BuildZip(inner)), Member("b.txt", "beta\n") };
          std::string bytes = BuildZip(outer);
          bytes[NthRecord(bytes, "PK\x03\x04", 1) + 3] = 5;
          return bytes;
      },
      { "a.txt", "c.txt" }, Lost, { "a.txt", "c.txt" } },
    // What the walk always took stays taken with the check on.
    { "LeadingProgramStub",
      [] {
          FixtureArchive archive = ThreeMembers();
          archive.Stub = "MZ" + NoiseBytes(5000, 9);
          return BuildZip(archive);
      },
      All, nullptr, All },
    { "DescriptorsWithoutSignature",
      [] {
          FixtureArchive archive = ThreeMembers();
          for (FixtureMember& m : archive.Members) {
              m.Descriptor = true;
              m.DescriptorSignature = false;
          }
          return BuildZip(archive);
      },
      All, nullptr, All },
    // Fewer central headers than local ones: the directory is the damaged
    // part, and the walk never needed it.
    { "CentralHeaderDamaged",
      [] {
          std::string bytes = BuildZip(ThreeMembers());
          bytes.replace(NthRecord(bytes, "PK\x01\x02", 1), 20, std::string(20, 'x'));
          return bytes;
      },
      All, nullptr, All },
    { "CentralHeadersAllDamaged",
      [] {
          std::string bytes = BuildZip(ThreeMembers());
          size_t central = bytes.find("PK\x01\x02");
          size_t end = bytes.find("PK\x05\x06");
          bytes.replace(central, end - central, std::string(end - central, 'x'));
          return bytes;
      },
      All, nullptr, All },
};

class LostMemberTest : public EngineTest, public ::testing::WithParamInterface<LostMemberCase> {
protected:
    // Runs the engine on the case's archive with the given CrcCheck.
    void RunWith(const std::string& archive, unsigned short crcCheck, const char* failure,
                 const std::vector<std::string>& files)
    {
        SCOPED_TRACE(crcCheck ? "with CRC checking" : "without CRC checking");
        Boxes.clear();
        for (const std::string& name : ListFolder(Out))
            remove(OutFile(name).c_str());
        ExtractRequest request = MakeRequest(archive);
        request.CrcCheck = crcCheck;
        Run(request);
        if (failure)
            ExpectFailure(request, TableNotation(failure));
        else {
            EXPECT_EQ(0, request.Result);
            EXPECT_TRUE(Boxes.empty()) << Boxes[0].Text;
        }
        EXPECT_EQ(files, ListFolder(Out));
        const std::vector<FixtureMember> members = ThreeMembers().Members;
        for (const FixtureMember& m : members) {
            if (FileExists(OutFile(m.Name))) {
                EXPECT_EQ(m.Data, ReadWholeFile(OutFile(m.Name))) << m.Name;
            }
        }
    }
};

TEST_P(LostMemberTest, StopsAtTheEndRecordOnlyWithTheCheck)
{
    const LostMemberCase& c = GetParam();
    std::string archive = WriteFile("test.zip", c.Bytes());
    RunWith(archive, 0, nullptr, c.FilesWithoutCheck);
    RunWith(archive, 1, c.FailureWithCheck, c.FilesWithCheck);
}

INSTANTIATE_TEST_SUITE_P(Engine, LostMemberTest, ::testing::ValuesIn(LostMemberCases),
                         [](const ::testing::TestParamInfo<LostMemberCase>& info) {
                             return std::string(info.param.Name);
                         });

}  // namespace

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
          // Bit 3 with zero CRC and sizes in the local header: the data is
          // skipped as 0 bytes, the decoder finds nothing, the file is
          // empty with CRC 0, and the scan finds the next header.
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
            bool streamed = std::string(c.Name) == "StreamingWriterMember";
            EXPECT_EQ(streamed ? "" : "alpha\n", ReadWholeFile(OutFile(name)));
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
// no size the walk could read by, so the run stops at its header, before
// any file is made, rather than with a CRC mismatch of two zeros.
TEST_F(EngineTest, StreamingWriterMemberWithCrcCheckIsRefused)
{
    FixtureArchive archive = TwoMembers();
    archive.Members[0].Method = 8;
    archive.Members[0].Descriptor = true;
    archive.Members[0].StreamingHeader = true;
    ExtractRequest request = MakeRequest(WriteArchive(archive));
    request.CrcCheck = 1;
    Run(request);
    ExpectFailure(request, TableNotation("{1034}"));
    EXPECT_TRUE(ListFolder(Out).empty());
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

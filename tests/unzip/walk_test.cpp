// The record walk's edge cases: what the walk extracts and how it ends, for
// archives whose records sit where common writers (and damage) put them.
#include "enginetest.h"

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

// The streaming writer's member with CRC checking on: the decoder gave up,
// so the run stops there.
TEST_F(EngineTest, StreamingWriterMemberWithCrcCheckIsDamage)
{
    FixtureArchive archive = TwoMembers();
    archive.Members[0].Method = 8;
    archive.Members[0].Descriptor = true;
    archive.Members[0].StreamingHeader = true;
    ExtractRequest request = MakeRequest(WriteArchive(archive));
    request.CrcCheck = 1;
    Run(request);
    ExpectFailure(request, TableMessage(1033, (Backslashed(Out) + "\\a.txt").c_str(), 0ul, 0ul));
    EXPECT_EQ("", ReadWholeFile(OutFile("a.txt")));
    EXPECT_FALSE(FileExists(OutFile("b.txt")));
}

}  // namespace

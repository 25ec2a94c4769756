// Every failure the engine reports: one box owned by NotifyWindow, no
// caption, MB_OK | MB_ICONERROR, Result 2; the unfinished member's file is
// gone, the members completed before it stay, and (under the leak check)
// every buffer is released.
#include "enginetest.h"
#include "engine.h"
#include "progress.h"
#include <string.h>

namespace {

// The three members that most cases share; the third one is where things
// go wrong, so the first two must survive.
FixtureMember First() { FixtureMember m; m.Name = "one.txt"; m.Data = "first member\n"; return m; }
FixtureMember Second()
{
    FixtureMember m;
    m.Name = "two.txt";
    m.Data = TextBytes(5000);
    m.Method = 8;
    return m;
}
FixtureMember Third(const std::string& name = "three.bin")
{
    FixtureMember m;
    m.Name = name;
    m.Data = NoiseBytes(100000);
    return m;
}

std::string ThreeMembers(const FixtureMember& third)
{
    FixtureArchive archive;
    archive.Members = { First(), Second(), third };
    return BuildZip(archive);
}

std::string WithThird(const std::string& name) { return ThreeMembers(Third(name)); }

// The archive cut short inside the third member's data.
std::string TruncatedInThird()
{
    FixtureArchive head;
    head.Members = { First(), Second() };
    head.CentralDirectory = false;
    size_t cut = BuildZip(head).size() + 30 + 9 + 40000;
    return ThreeMembers(Third()).substr(0, cut);
}

struct FailureCase {
    const char* Name;
    std::string (*Bytes)();
    void (*Adjust)(ExtractRequest&);
    NativeFaults Faults;
    // %OUT% stands for the output folder as the engine writes it (with
    // backslashes), %ARCHIVE% for the request's ArchivePath; "{id}" texts
    // are entries of the string table (TableNotation).
    const char* Text;
    bool FirstTwoKept;
    const char* ThirdFile;   // the third member's file, if one may be looked for
    bool ThirdKept;
};

// The case in the test log by its name, not as a byte dump.
static void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.Name;
}

void NoChange(ExtractRequest&) {}
void KeepPaths(ExtractRequest& r) { r.KeepPaths = 1; }
void CheckCrc(ExtractRequest& r) { r.CrcCheck = 1; }
void WithPassword(ExtractRequest& r) { r.HasPassword = 1; r.Password = "secret"; }

const NativeFaults None = { 0, 0, 0 };

const FailureCase Cases[] = {
    { "CreateFailsInMissingFolder", [] { return WithThird("sub/three.bin"); }, KeepPaths, None,
      "{1030}%OUT%\\sub\\three.bin", true, nullptr, false },
    { "KeptParentComponent", [] { return WithThird("../evil.txt"); }, KeepPaths, None,
      "{1030}../evil.txt", true, nullptr, false },
    { "KeptInnerParentComponent", [] { return WithThird("a/../../evil.txt"); }, KeepPaths, None,
      "{1030}a/../../evil.txt", true, nullptr, false },
    { "KeptDotsAndSpaces", [] { return WithThird("a\\.. \\evil.txt"); }, KeepPaths, None,
      "{1030}a\\.. \\evil.txt", true, nullptr, false },
    // A leading separator is dropped: the path goes below the output
    // folder, whose folder tmp does not exist ("\\evil.txt" is extracted,
    // see the KeptPath cases of the hostile archives).
    { "KeptAbsoluteSlash", [] { return WithThird("/tmp/evil.txt"); }, KeepPaths, None,
      "{1030}%OUT%\\tmp\\evil.txt", true, nullptr, false },
    { "KeptTwoLeadingSlashes", [] { return WithThird("//server/share/evil.txt"); }, KeepPaths,
      None, "{1030}//server/share/evil.txt", true, nullptr, false },
    { "KeptUncName", [] { return WithThird("\\\\server\\share\\evil.txt"); }, KeepPaths, None,
      "{1030}\\\\server\\share\\evil.txt", true, nullptr, false },
    { "KeptDriveQualified", [] { return WithThird("C:\\evil.txt"); }, KeepPaths, None,
      "{1030}C:\\evil.txt", true, nullptr, false },
    { "KeptDriveRelative", [] { return WithThird("c:evil.txt"); }, KeepPaths, None,
      "{1030}c:evil.txt", true, nullptr, false },
    { "BaseNameDotDot", [] { return WithThird("dir/.."); }, NoChange, None,
      "{1030}dir/..", true, nullptr, false },
    { "BaseNameDot", [] { return WithThird("."); }, NoChange, None,
      "{1030}.", true, nullptr, false },
    { "BaseNameSlashDotDot", [] { return WithThird("/.."); }, NoChange, None,
      "{1030}/..", true, nullptr, false },
    { "NameLongerThanOutputPath", [] { return WithThird(std::string(300, 'n')); }, NoChange,
      None, nullptr /* built in the test */, true, nullptr, false },
    { "OutputPathBeyondMaxPath", [] { return WithThird(std::string(250, 'p')); }, NoChange,
      None, nullptr, true, nullptr, false },
    { "UnknownCompression",
      [] {
          FixtureMember m = Third();
          m.Method = 12;
          return ThreeMembers(m);
      },
      NoChange, None, "{1032}", true, "three.bin", false },
    { "BadCrc",
      [] {
          FixtureMember m = Third();
          m.OverrideCrc = true;
          m.Crc = 0x12345678;
          return ThreeMembers(m);
      },
      CheckCrc, None, nullptr, true, "three.bin", false },
    { "DecoderGivesUpWithMatchingCrc",
      [] {
          // A block of the reserved type 3 at once: no output, whose CRC 0
          // matches the stored 0, yet the member is damaged, and said so
          // without two equal CRC values.
          FixtureMember m = Third();
          m.Method = 8;
          m.Data = "";
          m.OverridePayload = true;
          m.Payload = std::string("\x07\x00\x00\x00", 4);
          return ThreeMembers(m);
      },
      CheckCrc, None, "{1038}%OUT%\\three.bin", true, "three.bin", false },
    { "NoSignatureAnywhere", [] { return std::string("this is not an archive at all"); }, NoChange,
      None, "{1034}", false, nullptr, false },
    { "WindowAllocationFails", [] { return WithThird("three.bin"); }, NoChange, { 1, 0, 0 },
      "{1035}", false, "three.bin", false },
    { "InputBufferAllocationFails", [] { return WithThird("three.bin"); }, NoChange, { 2, 0, 0 },
      "{1035}", false, "three.bin", false },
    { "OutputBufferAllocationFails", [] { return WithThird("three.bin"); }, NoChange, { 3, 0, 0 },
      "{1035}", false, "three.bin", false },
    { "PasswordCopyFails", [] { return WithThird("three.bin"); }, WithPassword, { 4, 0, 0 },
      "{1035}", false, "three.bin", false },
    { "ShortWriteInThirdMember", [] { return WithThird("three.bin"); }, NoChange, { 0, 0, 3 },
      "{1036}%OUT%\\three.bin", true, "three.bin", false },
    { "ShortWriteOfLastBlock", [] { return WithThird("three.bin"); }, NoChange, { 0, 0, 6 },
      "{1036}%OUT%\\three.bin", true, "three.bin", false },
    { "TruncatedInsideThirdMember", TruncatedInThird, NoChange, None,
      "{1037}%ARCHIVE%", true, "three.bin", false },
    // The engine reads the archive through its own buffer of 16 KB. Reads:
    // 1 the buffer's first fill (one.txt and two.txt whole, three.bin's
    // header and the start of its data), 2 its second fill (the rest of
    // three.bin's first chunk), 3 three.bin's second chunk, read directly.
    // A short fill is the file giving out: what the buffer holds is used,
    // and the read that needs more gets less.
    { "ShortReadOfDataChunk", [] { return WithThird("three.bin"); }, NoChange, { 0, 3, 0 },
      "{1037}%ARCHIVE%", true, "three.bin", false },
    { "ShortReadOfLocalHeader", [] { return WithThird("three.bin"); }, NoChange, { 0, 1, 0 },
      "{1037}%ARCHIVE%", true, "three.bin", false },
    { "ShortReadOfSecondFill", [] { return WithThird("three.bin"); }, NoChange, { 0, 2, 0 },
      "{1037}%ARCHIVE%", true, "three.bin", false },
    { "FewerThanFourBytes", [] { return std::string("PK\x03", 3); }, NoChange, None,
      "{1037}%ARCHIVE%", false, nullptr, false },
    { "ShortEncryptionHeader",
      [] {
          FixtureMember m = Third();
          m.Encrypted = true;
          m.Password = "secret";
          FixtureArchive head;
          head.Members = { First(), Second() };
          head.CentralDirectory = false;
          size_t cut = BuildZip(head).size() + 30 + 9 + 5;
          return ThreeMembers(m).substr(0, cut);
      },
      WithPassword, None, "{1037}%ARCHIVE%", true, "three.bin",
      false },
    { "IncorrectPassword",
      [] {
          FixtureMember m = Third();
          m.Encrypted = true;
          m.Password = "other";
          return ThreeMembers(m);
      },
      WithPassword, None, "INCORRECT PASSWORD", true, "three.bin", false },
};

class FailureTest : public EngineTest, public ::testing::WithParamInterface<FailureCase> {};

std::string Expand(std::string text, const std::string& out, const std::string& archive)
{
    for (size_t at; (at = text.find("%OUT%")) != std::string::npos;)
        text.replace(at, 5, out);
    for (size_t at; (at = text.find("%ARCHIVE%")) != std::string::npos;)
        text.replace(at, 9, archive);
    return TableNotation(text);
}

TEST_P(FailureTest, ReportsOnceAndCleansUp)
{
    const FailureCase& c = GetParam();
    std::string archive = WriteFile("test.zip", c.Bytes());
    ExtractRequest request = MakeRequest(archive);
    c.Adjust(request);
    std::string text;
    if (c.Text) {
        text = Expand(c.Text, Backslashed(Out), archive);
    } else if (!strcmp(c.Name, "NameLongerThanOutputPath")) {
        text = TableMessage(1030, std::string(MAX_PATH - 1, 'n').c_str());
    } else if (!strcmp(c.Name, "OutputPathBeyondMaxPath")) {
        text = TableMessage(1030, std::string(250, 'p').c_str());
    } else if (!strcmp(c.Name, "BadCrc")) {
        text = TableMessage(1033, (Backslashed(Out) + "\\three.bin").c_str(),
                            (unsigned long)FixtureCrc(NoiseBytes(100000)), 0x12345678ul);
    }
    NativeInjectFaults(&c.Faults);
    Run(request);
    NativeInjectFaults(NULL);
    ExpectFailure(request, text);
    if (c.FirstTwoKept) {
        EXPECT_EQ(First().Data, ReadWholeFile(OutFile("one.txt")));
        EXPECT_EQ(Second().Data, ReadWholeFile(OutFile("two.txt")));
    } else {
        EXPECT_FALSE(FileExists(OutFile("one.txt")));
    }
    if (c.ThirdFile) {
        EXPECT_EQ(c.ThirdKept, FileExists(OutFile(c.ThirdFile)));
    }
    // Nothing is ever made outside the output folder.
    std::vector<std::string> rootFiles = ListFolder(Root);
    EXPECT_EQ((std::vector<std::string>{ "out", "test.zip" }), rootFiles);
    size_t expectedFiles = (c.FirstTwoKept ? 2 : 0) + (c.ThirdKept ? 1 : 0);
    EXPECT_EQ(expectedFiles, ListFolder(Out).size());
}

INSTANTIATE_TEST_SUITE_P(Engine, FailureTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.Name);
                         });

// The archive cannot be opened: its name, with ".ZIP" added, in the OEM
// character set; nothing is created.
TEST_F(EngineTest, MissingArchiveNamedInOemCharacters)
{
    std::string path = Root + "/missing\xE9";  // ANSI e-acute
    ExtractRequest request = MakeRequest(path);
    Run(request);
    ExpectFailure(request, TableMessage(1031, (Root + "/missing\x82.ZIP").c_str()));
    EXPECT_TRUE(ListFolder(Out).empty());
}

// A folder is no archive.
TEST_F(EngineTest, FolderAsArchiveCannotBeOpened)
{
    ExtractRequest request = MakeRequest(Out + "/");
    Run(request);
    ExpectFailure(request, TableMessage(1031, (Out + "/.ZIP").c_str()));
}

// After a failed password copy no password is in force: the next run's
// first encrypted member stops with "NO PASSWORD".
TEST_F(EngineTest, FailedPasswordCopyLeavesNoPassword)
{
    FixtureMember secret = Third();
    secret.Encrypted = true;
    secret.Password = "secret";
    std::string archive = WriteFile("test.zip", ThreeMembers(secret));
    ExtractRequest first = MakeRequest(archive);
    WithPassword(first);
    NativeFaults faults = { 4, 0, 0 };
    NativeInjectFaults(&faults);
    Run(first);
    NativeInjectFaults(NULL);
    ExpectFailure(first, TableText(1035));
    EXPECT_EQ(NULL, CurrentPassword);
    EXPECT_TRUE(ListFolder(Out).empty());

    Boxes.clear();
    ExtractRequest second = MakeRequest(archive);
    Run(second);
    ExpectFailure(second, "NO PASSWORD");
    EXPECT_EQ(First().Data, ReadWholeFile(OutFile("one.txt")));
    EXPECT_EQ(Second().Data, ReadWholeFile(OutFile("two.txt")));
    EXPECT_FALSE(FileExists(OutFile("three.bin")));
}

// A cancel leaves the same way as a failure, with 99 and no box.
TEST_F(EngineTest, CancelDeletesTheUnfinishedFile)
{
    std::string archive = WriteFile("test.zip", WithThird("three.bin"));
    ExtractRequest request = MakeRequest(archive);
    OnNotify = [this](UINT message, WPARAM, LPARAM) {
        if (message == PROGRESS_SETTEXT && Sent.back().Text == "three.bin")
            ReportReply = 1;
    };
    Run(request);
    EXPECT_EQ(99, request.Result);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(First().Data, ReadWholeFile(OutFile("one.txt")));
    EXPECT_EQ(Second().Data, ReadWholeFile(OutFile("two.txt")));
    EXPECT_FALSE(FileExists(OutFile("three.bin")));
}

}  // namespace

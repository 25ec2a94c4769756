// Deflated members of streaming writers (flag bit 3, no compressed size in
// the local header), in both builds: the stream is decoded to its final
// block, the data descriptor after it is read with or without its
// signature, with 4- or 8-byte sizes, and checked; the walk goes on right
// after it. A member that fails leaves no file.
#include "enginetest.h"
#include "progress.h"
#include <zlib.h>
#include <algorithm>

namespace {

const char* const StreamedName = "streamed.txt";
const std::string StreamedText = "deflated by a streaming writer, sizes only in the descriptor\n";

FixtureMember BeforeMember() { return Member("before.txt", "kept\n"); }
FixtureMember AfterMember() { return Member("after.txt", "after the streamed member\n"); }

// A streaming writer's deflated member: CRC and sizes 0 in its header.
FixtureMember Streamed(const std::string& data = StreamedText)
{
    FixtureMember m = Member(StreamedName, data, 8);
    m.Descriptor = true;
    m.StreamingHeader = true;
    return m;
}

// zlib's raw deflate of data, flushed to a byte boundary without a final
// block: a stream that does not end by itself.
std::string DeflateWithoutFinalBlock(const std::string& data)
{
    z_stream stream{};
    EXPECT_EQ(Z_OK, deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY));
    std::string out(data.size() + 1024, '\0');
    stream.next_in = (Bytef*)data.data();
    stream.avail_in = (uInt)data.size();
    stream.next_out = (Bytef*)&out[0];
    stream.avail_out = (uInt)out.size();
    EXPECT_EQ(Z_OK, deflate(&stream, Z_FULL_FLUSH));
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

enum Outcome { Whole, Gone, Present };

struct StreamedCase {
    const char* Name;
    FixtureMember (*Make)();
    unsigned short CrcCheck;
    UINT Failure;        // 0: the run succeeds
    Outcome StreamedFile;  // the streamed member's file afterwards
    bool Selected = true;  // false: only after.txt is on the include list
};

// The case in the test log by its name, not as a byte dump.
static void PrintTo(const StreamedCase& c, std::ostream* out)
{
    *out << c.Name;
}

FixtureMember WithPassword()
{
    FixtureMember m = Streamed(TextBytes(70000));
    m.Encrypted = true;
    m.Password = "pw";
    return m;
}

const StreamedCase Cases[] = {
    { "DescriptorWithSignature", [] { return Streamed(); }, 1, 0, Whole },
    { "DescriptorWithoutSignature",
      [] {
          FixtureMember m = Streamed();
          m.DescriptorSignature = false;
          return m;
      },
      1, 0, Whole },
    // Several chunks of input; the stream ends inside a chunk, whose rest
    // (the descriptor, the next records) the walk reads again.
    { "SeveralMegabytes", [] { return Streamed(TextBytes(3 << 20) + NoiseBytes(1 << 20, 5)); }, 1,
      0, Whole },
    { "EmptyFile", [] { return Streamed(""); }, 1, 0, Whole },
    { "Encrypted", WithPassword, 1, 0, Whole },
    { "Zip64Descriptor",
      [] {
          FixtureMember m = Streamed(TextBytes(50000));
          m.Zip64 = true;
          return m;
      },
      1, 0, Whole },
    { "Zip64DescriptorWithoutSignature",
      [] {
          FixtureMember m = Streamed();
          m.Zip64 = true;
          m.DescriptorSignature = false;
          return m;
      },
      1, 0, Whole },
    { "NotSelected", [] { return Streamed(TextBytes(50000)); }, 1, 0, Gone, false },
    // A descriptor that does not match: CRC 1033, sizes 1034, no file.
    { "DescriptorCrcWrong",
      [] {
          FixtureMember m = Streamed();
          m.DescriptorCrcDelta = 1;
          return m;
      },
      1, 1033, Gone },
    { "DescriptorCompressedSizeWrong",
      [] {
          FixtureMember m = Streamed();
          m.DescriptorCompressedDelta = 1;
          return m;
      },
      1, 1034, Gone },
    { "DescriptorUncompressedSizeWrong",
      [] {
          FixtureMember m = Streamed();
          m.DescriptorUncompressedDelta = 0xFFFFFFFF;
          return m;
      },
      1, 1034, Gone },
    { "DescriptorCrcWrongWithoutCheck",
      [] {
          FixtureMember m = Streamed();
          m.DescriptorCrcDelta = 1;
          return m;
      },
      0, 0, Whole },
    // Streams the decoder gives up on: its descriptor's signature is read
    // as the next block, a stored one whose lengths disagree.
    { "NoFinalBlock",
      [] {
          FixtureMember m = Streamed();
          m.OverridePayload = true;
          m.Payload = DeflateWithoutFinalBlock(StreamedText);
          return m;
      },
      1, 1038, Gone },
    { "ReservedBlockType",
      [] {
          FixtureMember m = Streamed();
          m.OverridePayload = true;
          m.Payload = DeflateWithoutFinalBlock(StreamedText) + std::string("\x07\x00", 2);
          return m;
      },
      1, 1038, Gone },
    { "ReservedBlockTypeNotSelected",
      [] {
          FixtureMember m = Streamed();
          m.OverridePayload = true;
          m.Payload = DeflateWithoutFinalBlock(StreamedText) + std::string("\x07\x00", 2);
          return m;
      },
      1, 1038, Gone, false },
    // Without the check the output ends where the decoder stopped (the
    // window, under 32 KB, was never flushed), and the walk's scan finds
    // the next member.
    { "ReservedBlockTypeWithoutCheck",
      [] {
          FixtureMember m = Streamed();
          m.OverridePayload = true;
          m.Payload = DeflateWithoutFinalBlock(StreamedText) + std::string("\x07\x00", 2);
          return m;
      },
      0, 0, Present },
};

class StreamedTest : public EngineTest, public ::testing::WithParamInterface<StreamedCase> {};

TEST_P(StreamedTest, ReadToItsDescriptor)
{
    const StreamedCase& c = GetParam();
    FixtureMember streamed = c.Make();
    FixtureArchive archive;
    archive.Members = { BeforeMember(), streamed, AfterMember() };
    std::string path = WriteArchive(archive);
    // An earlier installation's file of the same name: a member that fails
    // does not leave it either, cut short and dated as the member.
    WriteWholeFile(OutFile(StreamedName), "the earlier installation's file\n");
    ExtractRequest request = MakeRequest(path);
    request.CrcCheck = c.CrcCheck;
    request.HasPassword = 1;
    request.Password = "pw";
    IncludeEntry* list = c.Selected ? NULL : MakeIncludeList({ "after.txt" });
    request.IncludeList = list;
    Run(request);
    FreeIncludeList(list);
    std::string shown = c.Selected ? Backslashed(Out) + "\\" + StreamedName : StreamedName;
    uint32_t crc = FixtureCrc(streamed.Data);
    if (c.Failure == 1033)
        ExpectFailure(request, TableMessage(1033, shown.c_str(), (unsigned long)crc,
                                            (unsigned long)(crc + streamed.DescriptorCrcDelta)));
    else if (c.Failure == 1038)
        ExpectFailure(request, TableMessage(1038, shown.c_str()));
    else if (c.Failure)
        ExpectFailure(request, TableMessage(c.Failure));
    else {
        EXPECT_EQ(0, request.Result);
        EXPECT_TRUE(Boxes.empty()) << Boxes[0].Text;
    }
    std::vector<std::string> files;
    if (c.Selected)
        files.push_back("before.txt");
    if (!c.Failure)
        files.push_back("after.txt");
    if (c.StreamedFile != Gone || !c.Selected)
        files.push_back(StreamedName);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, ListFolder(Out));
    if (c.StreamedFile == Whole) {
        EXPECT_EQ(streamed.Data, ReadWholeFile(OutFile(StreamedName)));
        EXPECT_EQ(ExpectedStamp(streamed.Date, streamed.Time), FileMtime(OutFile(StreamedName)));
    }
    if (!c.Selected) {
        EXPECT_EQ("the earlier installation's file\n", ReadWholeFile(OutFile(StreamedName)));
    }
    if (!c.Failure) {
        EXPECT_EQ(AfterMember().Data, ReadWholeFile(OutFile("after.txt")));
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, StreamedTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<StreamedCase>& info) {
                             return std::string(info.param.Name);
                         });

// Streamed members back to back, in both descriptor forms, the last one
// right before the central directory; test mode checks them all too.
TEST_F(EngineTest, StreamedMembersInARow)
{
    FixtureArchive archive;
    for (int i = 0; i < 6; i++) {
        FixtureMember m = Streamed(i % 3 ? TextBytes(1000u * i + 1) : std::string());
        m.Name = "m" + std::to_string(i) + ".txt";
        m.DescriptorSignature = i % 2;
        archive.Members.push_back(m);
    }
    std::string path = WriteArchive(archive);
    for (const char* folder : { (const char*)NULL, Out.c_str() }) {
        ExtractRequest request = MakeRequest(path, folder);
        request.CrcCheck = 1;
        Run(request);
        EXPECT_EQ(0, request.Result);
        EXPECT_TRUE(Boxes.empty()) << Boxes[0].Text;
    }
    for (const FixtureMember& m : archive.Members)
        EXPECT_EQ(m.Data, ReadWholeFile(OutFile(m.Name))) << m.Name;
}

// A streamed stream cut short by the end of the archive: the decoder runs
// out of input, and with the check the member leaves no file. Without it
// the member ends where the decoder stopped and stays, as any member the
// decoder gives up on; the walk then finds no more records.
TEST_F(EngineTest, StreamedStreamCutShortByTheEnd)
{
    FixtureArchive archive;
    archive.Members = { BeforeMember(), Streamed(TextBytes(60000)) };
    archive.CentralDirectory = false;
    std::string bytes = BuildZip(archive);
    std::string path = WriteFile("test.zip", bytes.substr(0, bytes.size() - 16 - 40));
    for (unsigned short check : { 1, 0 }) {
        Boxes.clear();
        ExtractRequest request = MakeRequest(path);
        request.CrcCheck = check;
        Run(request);
        std::vector<std::string> files{ "before.txt" };
        if (check) {
            ExpectFailure(request, TableMessage(1038, (Backslashed(Out) + "\\" + StreamedName).c_str()));
        } else {
            ExpectFailure(request, TableMessage(1037, path.c_str()));
            files.push_back(StreamedName);
        }
        EXPECT_EQ(files, ListFolder(Out));
    }
}

// With SkipEmpty a streamed member's size is known only at its end: an
// empty one makes no file, and leaves a file of its name alone; one with
// data is extracted.
TEST_F(EngineTest, StreamedEmptyMemberSkipped)
{
    FixtureMember empty = Streamed("");
    empty.Name = "empty.txt";
    FixtureArchive archive;
    archive.Members = { empty, Streamed(), AfterMember() };
    std::string path = WriteArchive(archive);
    WriteWholeFile(OutFile("empty.txt"), "not to be touched\n");
    ExtractRequest request = MakeRequest(path);
    request.CrcCheck = 1;
    request.SkipEmpty = 1;
    Run(request);
    EXPECT_EQ(0, request.Result);
    EXPECT_TRUE(Boxes.empty()) << Boxes[0].Text;
    EXPECT_EQ("not to be touched\n", ReadWholeFile(OutFile("empty.txt")));
    EXPECT_EQ(StreamedText, ReadWholeFile(OutFile(StreamedName)));
    EXPECT_EQ(AfterMember().Data, ReadWholeFile(OutFile("after.txt")));
}

// What the decoder read beyond a streamed member's stream is read again
// for the records after it, and counted once: many small streamed members
// never report more than the archive holds.
TEST_F(EngineTest, StreamedMembersCountedOnce)
{
    FixtureArchive archive;
    for (int i = 0; i < 100; i++) {
        FixtureMember m = Streamed(NoiseBytes(600, (uint32_t)i + 1));
        m.Name = "n" + std::to_string(i);
        archive.Members.push_back(m);
    }
    std::string bytes = BuildZip(archive);
    ExtractRequest request = MakeRequest(WriteFile("test.zip", bytes));
    request.CrcCheck = 1;
    Run(request);
    EXPECT_EQ(0, request.Result);
    WPARAM highest = 0, previous = 0;
    for (const SentMessage& sent : Sent)
        if (sent.Message == PROGRESS_REPORT) {
            EXPECT_GE(sent.WParam, previous);
            previous = sent.WParam;
            highest = sent.WParam > highest ? sent.WParam : highest;
        }
    const size_t unit = 10240;  // bytes per PROGRESS_REPORT unit
    EXPECT_LE(highest, bytes.size() / unit);
    EXPECT_GE(highest, 100u * 600 / unit - 1);
}

}  // namespace

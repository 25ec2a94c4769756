// Progress and cancel: the exact messages that NotifyWindow receives,
// recorded and compared with expected tables, and the two ways a cancel
// arrives (the reply to PROGRESS_REPORT, the flag after the pump).
#include "enginetest.h"
#include "engine.h"
#include "progress.h"
#include "setupstate.h"

namespace {

const UINT WM_POSTED = WM_USER + 1;

SentMessage Posted(WPARAM tag) { return SentMessage{ WM_POSTED, tag, 0, "" }; }

FixtureMember Stored(const std::string& name, size_t size)
{
    FixtureMember m;
    m.Name = name;
    m.Data = NoiseBytes(size, (uint32_t)size);
    return m;
}

struct SequenceCase {
    const char* Name;
    std::vector<FixtureMember> Members;
    std::vector<SentMessage> Expected;
};

// The case in the test log by its name, not as a byte dump.
static void PrintTo(const SequenceCase& c, std::ostream* out)
{
    *out << c.Name;
}

FixtureMember Encrypted(FixtureMember m)
{
    m.Encrypted = true;
    m.Password = "pw";
    return m;
}

FixtureMember InFolder(FixtureMember m)
{
    m.Name = "some/folder/" + m.Name;
    return m;
}

const SequenceCase SequenceCases[] = {
    // One chunk of 5,000 bytes after the report at 0 sends nothing; the
    // next member's announcement forces a report, still at unit 0.
    { "SmallMembers", { Stored("a.bin", 5000), Stored("b.bin", 5000) },
      { SetText("a.bin"), Report(0), SetText("b.bin"), Report(0) } },
    { "OneFullChunk", { Stored("full.bin", 28672) }, { SetText("full.bin"), Report(0), Report(2) } },
    { "SeveralChunks", { Stored("big.bin", 100000) },
      { SetText("big.bin"), Report(0), Report(2), Report(5), Report(8), Report(9) } },
    // Small reads add up until the step of 10,240 bytes is reached.
    { "SmallChunksAddUp",
      { Stored("1", 4000), Stored("2", 4000), Stored("3", 4000), Stored("4", 4000), Stored("5", 100) },
      { SetText("1"), Report(0), SetText("2"), Report(0), SetText("3"), Report(0), SetText("4"),
        Report(1), SetText("5"), Report(1) } },
    // The 12 header bytes do not count: 10,252 stored bytes read as 10,240.
    { "EncryptionHeaderNotCounted", { Encrypted(Stored("e", 10240)), Stored("f", 1) },
      { SetText("e"), Report(0), Report(1), SetText("f"), Report(1) } },
    { "BaseNameShown", { InFolder(Stored("name.txt", 10)) }, { SetText("name.txt"), Report(0) } },
    { "EmptyArchive", {}, {} },
};

class SequenceTest : public EngineTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(SequenceTest, SendsTheExpectedMessages)
{
    FixtureArchive archive;
    archive.Members = GetParam().Members;
    std::string path = WriteArchive(archive);
    for (const char* folder : { Out.c_str(), (const char*)NULL }) {
        Sent.clear();
        ExtractRequest request = MakeRequest(path, folder);
        request.HasPassword = 1;
        request.Password = "pw";
        Run(request);
        EXPECT_EQ(0, request.Result);
        EXPECT_EQ(GetParam().Expected, Sent) << (folder ? "extract mode" : "test mode");
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, SequenceTest, ::testing::ValuesIn(SequenceCases),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) {
                             return std::string(info.param.Name);
                         });

// Members that are not extracted are not read, so they do not count.
TEST_F(EngineTest, SkippedMembersDoNotCount)
{
    FixtureArchive archive;
    archive.Members = { Stored("skipped.bin", 50000), Stored("taken.bin", 100) };
    ExtractRequest request = MakeRequest(WriteArchive(archive));
    IncludeEntry* list = MakeIncludeList({ "taken.bin" });
    request.IncludeList = list;
    Run(request);
    FreeIncludeList(list);
    EXPECT_EQ((std::vector<SentMessage>{ SetText("taken.bin"), Report(0) }), Sent);
}

// Each report serves the queue: messages posted before the run are
// dispatched right after the first report.
TEST_F(EngineTest, ReportPumpsTheQueue)
{
    FixtureArchive archive;
    archive.Members = { Stored("a.bin", 100), Stored("b.bin", 100) };
    std::string path = WriteArchive(archive);
    PostMessageA(Notify, WM_POSTED, 1, 0);
    PostMessageA(Notify, WM_POSTED, 2, 0);
    ExtractRequest request = MakeRequest(path);
    Run(request);
    EXPECT_EQ(0, request.Result);
    EXPECT_EQ((std::vector<SentMessage>{ SetText("a.bin"), Report(0), Posted(1), Posted(2),
                                         SetText("b.bin"), Report(0) }),
              Sent);
}

// A nonzero reply stops the run with 99 at once, without pumping.
TEST_F(EngineTest, CancelByReplyStopsWithoutPumping)
{
    FixtureArchive archive;
    archive.Members = { Stored("a.bin", 100), Stored("b.bin", 60000), Stored("c.bin", 10) };
    std::string path = WriteArchive(archive);
    OnNotify = [this](UINT message, WPARAM wParam, LPARAM) {
        if (message == PROGRESS_REPORT && wParam == 2)
            ReportReply = 1;
    };
    ExtractRequest request = MakeRequest(path);
    Run(request);
    PostMessageA(Notify, WM_POSTED, 7, 0);
    EXPECT_EQ(99, request.Result);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ((std::vector<SentMessage>{ SetText("a.bin"), Report(0), SetText("b.bin"), Report(0),
                                         Report(2) }),
              Sent);
    EXPECT_EQ((std::vector<std::string>{ "a.bin" }), ListFolder(Out));
}

// A cancel confirmed while the pump dispatches: the pump finishes the
// queue, the flag stops the run with 99 before another byte is decoded.
TEST_F(EngineTest, CancelByFlagAfterThePump)
{
    FixtureArchive archive;
    archive.Members = { Stored("a.bin", 100), Stored("b.bin", 60000), Stored("c.bin", 10) };
    std::string path = WriteArchive(archive);
    OnNotify = [this](UINT message, WPARAM wParam, LPARAM) {
        if (message == PROGRESS_SETTEXT && Sent.back().Text == "b.bin") {
            PostMessageA(Notify, WM_POSTED, 1, 0);
            PostMessageA(Notify, WM_POSTED, 2, 0);
        }
        if (message == WM_POSTED && wParam == 1)
            CancelRequested = 1;  // the user answered Yes in the dialog's box
    };
    ExtractRequest request = MakeRequest(path);
    Run(request);
    EXPECT_EQ(99, request.Result);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ((std::vector<SentMessage>{ SetText("a.bin"), Report(0), SetText("b.bin"), Report(0),
                                         Posted(1), Posted(2) }),
              Sent);
    EXPECT_EQ((std::vector<std::string>{ "a.bin" }), ListFolder(Out));
    EXPECT_EQ(0u, ProgressCount - 100);  // nothing of b.bin was read
}

// A flag set before the run stops it at the first report.
TEST_F(EngineTest, CancelFlagAlreadySet)
{
    FixtureArchive archive;
    archive.Members = { Stored("a.bin", 100) };
    std::string path = WriteArchive(archive);
    CancelRequested = 1;
    ExtractRequest request = MakeRequest(path);
    Run(request);
    EXPECT_EQ(99, request.Result);
    EXPECT_EQ((std::vector<SentMessage>{ SetText("a.bin"), Report(0) }), Sent);
    EXPECT_TRUE(ListFolder(Out).empty());
}

// The ways a cancel reaches the announcement of a member whose earlier
// copy stands in the output folder: the reply to its forced report, the
// flag set by a message that its pump dispatches, the flag already set
// before the run (taken at the first member).
struct AnnouncedCancelCase {
    const char* Name;
    const char* Cancelled;  // the member whose announcement takes the cancel
};

const AnnouncedCancelCase AnnouncedCancelCases[] = {
    { "ByReply", "b.bin" },
    { "ByFlagInThePump", "b.bin" },
    { "ByFlagBeforeTheRun", "a.bin" },
};

// A cancel taken at a member's announcement comes before its file is
// created: the earlier copy of that member and of every later one stays as
// it was, byte for byte; the members before it are the new ones.
TEST_F(EngineTest, CancelAtAnAnnouncementKeepsTheEarlierFiles)
{
    for (const AnnouncedCancelCase& c : AnnouncedCancelCases) {
        SCOPED_TRACE(c.Name);
        FixtureArchive archive;
        archive.Members = { Stored("a.bin", 100), Stored("b.bin", 3000), Stored("c.bin", 10) };
        std::string path = WriteArchive(archive);
        for (const FixtureMember& m : archive.Members)
            WriteWholeFile(OutFile(m.Name), "earlier " + m.Name);
        std::string kind = c.Name;
        CancelRequested = kind == "ByFlagBeforeTheRun";
        ReportReply = 0;
        OnNotify = [this, kind](UINT message, WPARAM wParam, LPARAM) {
            if (message == PROGRESS_SETTEXT && Sent.back().Text == "b.bin") {
                if (kind == "ByReply")
                    ReportReply = 1;
                if (kind == "ByFlagInThePump")
                    PostMessageA(Notify, WM_POSTED, 1, 0);
            }
            if (message == WM_POSTED && wParam == 1)
                CancelRequested = 1;  // the user answered Yes in the dialog's box
        };
        ExtractRequest request = MakeRequest(path);
        Sent.clear();
        Run(request);
        OnNotify = nullptr;
        EXPECT_EQ(99, request.Result);
        EXPECT_TRUE(Boxes.empty());
        bool cancelledYet = false;
        for (const FixtureMember& m : archive.Members) {
            cancelledYet = cancelledYet || m.Name == c.Cancelled;
            EXPECT_EQ(cancelledYet ? "earlier " + m.Name : m.Data, ReadWholeFile(OutFile(m.Name)))
                << m.Name;
        }
        EXPECT_EQ((std::vector<std::string>{ "a.bin", "b.bin", "c.bin" }), ListFolder(Out));
        ResetEngineState();
    }
}

}  // namespace

namespace {

// Beyond 65,535 units (about 671 MB read) wParam wraps to 0 and counts up
// again: only the low 16 bits of the quotient are sent.
TEST_F(EngineTest, ReportUnitsWrapAtSixteenBits)
{
    ExtractRequest request = MakeRequest("unused");
    Request = &request;
    ProgressCount = 65535u * 10240u;
    LastReported = ProgressCount;
    ReportProgress(0, 10239);
    ReportProgress(0, 1);
    ReportProgress(0, 10240);
    Request = NULL;
    EXPECT_EQ((std::vector<SentMessage>{ Report(0), Report(1) }), Sent);
}

}  // namespace

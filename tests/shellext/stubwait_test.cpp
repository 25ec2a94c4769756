// The stub update while helper processes let go of the DLLs in the middle
// of the waits. These cases count the waits by the clock, so they run on
// their own: a busy machine running other test programs beside them would
// delay the holder's release and change the count.
#include "stubfixture.h"

// Both DLLs are held and let go during the one-second waits: the series
// ends, the confirming wait passes, the stub is written.
TEST_F(StubUpdate, ReleasedDuringTheSeries)
{
    PlaceFile(StubBuild("v8000"), Dir, STUB_DLL_NAME);
    PlaceFile(TestWorker(), Dir, WORKER_DLL_NAME);
    HANDLE holder = StartHolder("after", 2200, false, {Stub(), Worker()});
    ASSERT_TRUE(holder);
    StartBoxRecorder();
    StubRun run = RunStubUpdate();
    StopBoxRecorder();
    StopHolder(holder);

    EXPECT_EQ(run.DialogResult, 1);
    EXPECT_TRUE(RecordedBoxes().empty());
    EXPECT_EQ(run.Text106, LoadMessageText(1029));
    EXPECT_GE(run.Text107.size(), 1u);
    EXPECT_LE(run.Text107.size(), 3u);
    EXPECT_EQ(run.Text107.find_first_not_of('*'), std::string::npos) << run.Text107;
    EXPECT_LT(run.Milliseconds, 8000u);
    ExpectStubWritten();
    ExpectNotes({"Stub DLL exists - checking versions.", "Existing stub version = 8.0.0.0",
                 "New stub version = " KESTAL_TEST_STUB_VERSION_NOTE, "Worker DLL already exists.",
                 "Must wait for exclusive access to stub DLL.",
                 "Must wait for exclusive access to worker DLL.", "Extracting stub DLL to " + Stub()});
}

// A current stub is not waited for even while the shell holds it; only
// the worker is, and the step goes on once the worker is free.
TEST_F(StubUpdate, CurrentStubHeldOnlyWorkerWaitedFor)
{
    PlaceFile(EmbeddedStub(), Dir, STUB_DLL_NAME);
    PlaceFile(TestWorker(), Dir, WORKER_DLL_NAME);
    FILETIME beforeTime = LastWriteTime(Stub());
    HANDLE stubHolder = StartHolder("hold", 0, false, {Stub()});
    HANDLE workerHolder = StartHolder("after", 1200, false, {Worker()});
    ASSERT_TRUE(stubHolder && workerHolder);
    StartBoxRecorder();
    StubRun run = RunStubUpdate();
    StopBoxRecorder();
    StopHolder(workerHolder);
    StopHolder(stubHolder);

    EXPECT_EQ(run.DialogResult, 1);
    EXPECT_TRUE(RecordedBoxes().empty());
    EXPECT_EQ(run.Text106, LoadMessageText(1029));
    EXPECT_TRUE(SameTime(LastWriteTime(Stub()), beforeTime));
    ExpectNotes({"Stub DLL exists - checking versions.",
                 "Existing stub version = " KESTAL_TEST_STUB_VERSION_NOTE,
                 "New stub version = " KESTAL_TEST_STUB_VERSION_NOTE, "Worker DLL already exists.",
                 "Must wait for exclusive access to worker DLL.", "NOT extracting stub DLL."});
}

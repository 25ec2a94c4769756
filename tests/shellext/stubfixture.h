// The fixture of the stub-update tests: a fresh install folder per test,
// the setup state ready, trace notes recorded; checks shared by the cases.
#ifndef KESTAL_STUBFIXTURE_H
#define KESTAL_STUBFIXTURE_H

#include "sxtest.h"
#include "shellext.h"
#include "setupstate.h"
#include "msgtext.h"
#include "mbrecorder.h"
#include "programtable.h"
#include <gtest/gtest.h>

inline std::string EmbeddedStub() { return BuiltFile(KESTAL_TEST_STUB); }
inline std::string StubBuild(const char* variant)
{
    return BuiltFile((std::string("stubs/") + variant + "/TDSHLSTB.DLL").c_str());
}
inline std::string TestWorker() { return BuiltFile("worker/tdshlex1.dll"); }

// MB_TASKMODAL on a box with an owner changes nothing that can be seen
// (only an ownerless task-modal box disables the thread's windows), so the
// recorder reads such a box as application-modal.
inline void ExpectBox(const RecordedBox& box, HWND owner, UINT id, UINT style)
{
    if (owner)
        style &= ~MB_TASKMODAL;
    EXPECT_EQ(box.Owner, owner);
    EXPECT_EQ(box.Caption, TableText(1021));
    EXPECT_EQ(box.Text, LoadMessageText(id));
    EXPECT_EQ(box.Style, style) << "message " << id;
}

// Boxes are recorded by each test itself, with its own answers.
class StubUpdate : public ::testing::Test {
protected:
    std::string Dir;
    void SetUp() override
    {
        PrepareSetupState();
        Dir = MakeInstallDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        StartTraceRecorder();
    }
    void TearDown() override
    {
        StopBoxRecorder();
        StopTraceRecorder();
        RemoveInstallDir(Dir);
    }
    std::string Stub() const { return Dir + STUB_DLL_NAME; }
    std::string Worker() const { return Dir + WORKER_DLL_NAME; }

    // The stub in the folder is the embedded image, stamped with SetupStamp.
    // Times first: reading the file would move its access time.
    void ExpectStubWritten()
    {
        HANDLE file = CreateFileA(Stub().c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                                  OPEN_EXISTING, 0, NULL);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        FILETIME created, accessed, written;
        ASSERT_TRUE(GetFileTime(file, &created, &accessed, &written));
        CloseHandle(file);
        EXPECT_TRUE(SameTime(written, TestStamp));
        EXPECT_TRUE(SameTime(accessed, TestStamp));
        EXPECT_TRUE(SameTime(created, TestStamp));
        EXPECT_EQ(ReadWholeFile(Stub()), ReadWholeFile(EmbeddedStub()));
        EXPECT_EQ(GetFileAttributesA((Dir + STUB_DLL_NEW_NAME).c_str()), INVALID_FILE_ATTRIBUTES)
            << "the new stub's own name is left";
    }

    // A run whose one box is message 1054 and that ends the dialog with 1006.
    StubRun ExpectRunFailsWith1054()
    {
        StartBoxRecorder({IDOK});
        StubRun run = RunStubUpdate();
        StopBoxRecorder();
        EXPECT_EQ(run.DialogResult, 1006);
        EXPECT_EQ(RecordedBoxes().size(), 1u);
        if (!RecordedBoxes().empty())
            ExpectBox(RecordedBoxes()[0], run.Dialog, 1054, MB_OK | MB_ICONERROR | MB_TASKMODAL);
        return run;
    }
};

inline void ExpectNotes(const std::vector<std::string>& expected)
{
    std::vector<std::string> notes = StopTraceRecorder();
    EXPECT_EQ(notes, expected);
}

#endif

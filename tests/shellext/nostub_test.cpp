// A program without the embedded stub image (string table and dialogs
// only): the stub update shows message 1053 and ends the dialog with 1006
// before it looks at the install folder.
#include "sxtest.h"
#include "shellext.h"
#include "setupstate.h"
#include "msgtext.h"
#include "mbrecorder.h"
#include "programtable.h"
#include <gtest/gtest.h>

TEST(StubUpdateWithoutImage, Shows1053AndEndsWith1006)
{
    PrepareSetupState();
    std::string dir = MakeInstallDir("StubUpdateWithoutImage");
    StartTraceRecorder();
    StartBoxRecorder({IDOK});
    StubRun run = RunStubUpdate();
    StopBoxRecorder();
    std::vector<std::string> notes = StopTraceRecorder();

    EXPECT_FALSE(LoadStubImage());
    EXPECT_EQ(run.DialogResult, 1006);
    EXPECT_EQ(run.StepResult, 1006);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    const RecordedBox& box = RecordedBoxes()[0];
    EXPECT_EQ(box.Owner, run.Dialog);
    EXPECT_EQ(box.Caption, TableText(1021));
    EXPECT_EQ(box.Text, LoadMessageText(1053));
    // MB_TASKMODAL is not visible on a box with an owner (see stubfixture.h).
    EXPECT_EQ(box.Style, (UINT)(MB_OK | MB_ICONERROR));
    EXPECT_EQ(GetFileAttributesA((dir + STUB_DLL_NAME).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(notes, (std::vector<std::string>{"Failed to find resource for stub DLL.",
                                               "Access to TDSHLEXT.DLL in resources failed."}));
    RemoveInstallDir(dir);
}

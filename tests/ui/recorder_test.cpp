// The message-box recorder that every test under Wine relies on: what it
// reads back from real boxes, and that a box beyond the script fails the
// test instead of hanging it.
#include "mbrecorder.h"
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

TEST(BoxRecorder, ReadsButtonsIconAndDefaultButton)
{
    const UINT styles[] = {
        MB_OK,
        MB_OKCANCEL | MB_ICONQUESTION,
        MB_YESNO | MB_ICONERROR | MB_DEFBUTTON2,
        MB_YESNOCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON3,
        MB_RETRYCANCEL | MB_ICONINFORMATION,
        MB_ABORTRETRYIGNORE | MB_DEFBUTTON2,
        MB_YESNO | MB_ICONQUESTION,
    };
    const int answers[] = { IDOK, IDCANCEL, IDNO, IDCANCEL, IDRETRY, IDIGNORE, IDYES };
    const size_t count = sizeof styles / sizeof styles[0];
    StartBoxRecorder(std::vector<int>(answers, answers + count));
    for (size_t i = 0; i < count; i++)
        EXPECT_EQ(answers[i], MessageBoxA(NULL, "text", "caption", styles[i])) << i;
    StopBoxRecorder();
    ASSERT_EQ(count, RecordedBoxes().size());
    for (size_t i = 0; i < count; i++) {
        EXPECT_EQ(styles[i], RecordedBoxes()[i].Style) << i;
        EXPECT_EQ("caption", RecordedBoxes()[i].Caption);
        EXPECT_EQ("text", RecordedBoxes()[i].Text);
    }
    EXPECT_EQ(0, UnexpectedBoxCount());
}

TEST(BoxRecorder, UnscriptedBoxFailsAndIsAnswered)
{
    StartBoxRecorder();
    int answer = 0;
    EXPECT_NONFATAL_FAILURE(answer = MessageBoxA(NULL, "surprise", NULL, MB_OK),
                            "unexpected message box");
    StopBoxRecorder();
    EXPECT_EQ(IDOK, answer);
    EXPECT_EQ(1, UnexpectedBoxCount());
    ASSERT_EQ(1u, RecordedBoxes().size());
    EXPECT_EQ("Error", RecordedBoxes()[0].Caption);
}

// The progress dialog under Wine, made from the linked template 300 with
// the real meter class: its answers to the engine's private messages, the
// meter position, and the Cancel confirmation driven through real boxes.
#include "progress.h"
#include "meter.h"
#include "setupstate.h"
#include "mbrecorder.h"
#include "programtable.h"
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>

class ProgressDialog : public testing::Test {
protected:
    HWND Dialog = NULL;

    void SetUp() override
    {
        AppInstance = GetModuleHandleA(NULL);
        strcpy(SetupCaption, TableText(1021));
        CancelRequested = 0;
        CopiedBytes = 0;
        RegisterMeterClass(AppInstance);
        Dialog = CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(300), NULL, ProgressDlgProc, 0);
        ASSERT_TRUE(Dialog != NULL);
    }
    void TearDown() override
    {
        StopBoxRecorder();
        DestroyWindow(Dialog);
        CancelRequested = 0;
        CopiedBytes = 0;
    }

    std::string StatusText()
    {
        char text[256];
        GetDlgItemTextA(Dialog, 104, text, sizeof text);
        return text;
    }
    BOOL CancelEnabled() { return IsWindowEnabled(GetDlgItem(Dialog, IDCANCEL)); }
    LRESULT Report(WPARAM progress) { return SendMessageA(Dialog, PROGRESS_REPORT, progress, 0); }
    void PumpMessages()
    {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    // The position as stored, all 32 bits.
    DWORD MeterPos() { return (DWORD)GetWindowLongA(GetDlgItem(Dialog, 100), 4); }
};

TEST_F(ProgressDialog, InitDialogSetsTitleAndCentres)
{
    char title[64];
    GetWindowTextA(Dialog, title, sizeof title);
    EXPECT_STREQ(TableText(1021), title);
    RECT rect;
    GetWindowRect(Dialog, &rect);
    EXPECT_EQ((GetSystemMetrics(SM_CXSCREEN) - (rect.right - rect.left)) / 2, rect.left);
    EXPECT_EQ((GetSystemMetrics(SM_CYSCREEN) - (rect.bottom - rect.top)) / 2, rect.top);
    EXPECT_FALSE(IsWindowVisible(Dialog));
    char name[32];
    GetClassNameA(GetDlgItem(Dialog, 100), name, sizeof name);
    EXPECT_STRCASEEQ("Meter", name);
    EXPECT_EQ(100, SendDlgItemMessageA(Dialog, 100, METER_GETRANGE, 0, 0));
}

// Showing makes Cancel available and clears the status; hiding keeps both.
TEST_F(ProgressDialog, ShowingResetsButtonAndStatus)
{
    EnableWindow(GetDlgItem(Dialog, IDCANCEL), FALSE);
    SetDlgItemTextA(Dialog, 104, "stale");
    ShowWindow(Dialog, SW_SHOW);
    EXPECT_TRUE(CancelEnabled());
    EXPECT_EQ("", StatusText());
    EnableWindow(GetDlgItem(Dialog, IDCANCEL), FALSE);
    SetDlgItemTextA(Dialog, 104, "kept");
    ShowWindow(Dialog, SW_HIDE);
    EXPECT_FALSE(CancelEnabled());
    EXPECT_EQ("kept", StatusText());
}

TEST_F(ProgressDialog, SetTextShowsTheStatusAndAnswersZero)
{
    ShowWindow(Dialog, SW_SHOW);
    EXPECT_EQ(0, SendMessageA(Dialog, PROGRESS_SETTEXT, 0, (LPARAM) "README.TXT"));
    EXPECT_EQ("README.TXT", StatusText());
    EXPECT_EQ(0, SendMessageA(Dialog, PROGRESS_SETTEXT, 0, (LPARAM) ""));
    EXPECT_EQ("", StatusText());
}

// The meter continues where the copy left it: engine units plus the
// copied bytes in the same 10240-byte units, truncated.
TEST_F(ProgressDialog, ReportMovesTheMeterAndAnswersCancelState)
{
    struct Case {
        unsigned long Copied;
        WPARAM Progress;
        DWORD Pos;
    } cases[] = {
        { 25600, 5, 7 },
        { 0, 0, 0 },
        { 10239, 3, 3 },
        { 10240, 3, 4 },
        { 1024000, 1, 101 },
        { 0xFFFFFFFFul, 2, 419432 },
    };
    for (const Case& c : cases) {
        CopiedBytes = c.Copied;
        EXPECT_EQ(0, Report(c.Progress)) << c.Copied;
        EXPECT_EQ(c.Pos, MeterPos()) << c.Copied << " + " << c.Progress;
    }
}

// The messages the meter receives for one report, in the manner of a
// message-sequence test: the position with lParam 0, then its paint.
struct MeterMessage {
    UINT Message;
    WPARAM WParam;
    LPARAM LParam;
    bool Params;  // compare wParam and lParam too
};
static WNDPROC MeterProc;
static std::vector<MeterMessage> MeterMessages;

static LRESULT CALLBACK RecordMeter(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    MeterMessages.push_back({ message, wParam, lParam, true });
    return CallWindowProcA(MeterProc, wnd, message, wParam, lParam);
}

TEST_F(ProgressDialog, ReportSendsThePositionToTheMeter)
{
    ShowWindow(Dialog, SW_SHOW);
    UpdateWindow(Dialog);
    HWND meter = GetDlgItem(Dialog, 100);
    MeterProc = (WNDPROC)SetWindowLongPtrA(meter, GWLP_WNDPROC, (LONG_PTR)RecordMeter);
    MeterMessages.clear();
    CopiedBytes = 25600;
    EXPECT_EQ(0, Report(5));
    SetWindowLongPtrA(meter, GWLP_WNDPROC, (LONG_PTR)MeterProc);
    const MeterMessage expected[] = {
        { METER_SETPOS, 7, 0, true },
        { WM_PAINT, 0, 0, false },
        { METER_GETRANGE, 0, 0, true },
        { METER_GETPOS, 0, 0, true },
    };
    ASSERT_EQ(sizeof expected / sizeof expected[0], MeterMessages.size());
    for (size_t i = 0; i < MeterMessages.size(); i++) {
        EXPECT_EQ(expected[i].Message, MeterMessages[i].Message) << i;
        if (expected[i].Params) {
            EXPECT_EQ(expected[i].WParam, MeterMessages[i].WParam) << i;
            EXPECT_EQ(expected[i].LParam, MeterMessages[i].LParam) << i;
        }
    }
}

// No leaves everything as it was; Yes disables Cancel and sets the flag,
// after which every report answers 1 and still moves the meter.
TEST_F(ProgressDialog, CancelAskedNoThenYes)
{
    ShowWindow(Dialog, SW_SHOW);
    StartBoxRecorder({ IDNO, IDYES });
    SendDlgItemMessageA(Dialog, IDCANCEL, BM_CLICK, 0, 0);
    EXPECT_EQ(0, CancelRequested);
    EXPECT_TRUE(CancelEnabled());
    EXPECT_EQ(0, Report(1));
    // The system menu's Close arrives as the same command, posted; the
    // engine's pump delivers it.
    SendMessageA(Dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    PumpMessages();
    EXPECT_EQ(1, CancelRequested);
    EXPECT_FALSE(CancelEnabled());
    StopBoxRecorder();

    const std::vector<RecordedBox>& boxes = RecordedBoxes();
    ASSERT_EQ(2u, boxes.size());
    for (const RecordedBox& box : boxes) {
        EXPECT_EQ(Dialog, box.Owner);
        EXPECT_EQ(TableText(1021), box.Caption);
        EXPECT_EQ(TableText(1005), box.Text);
        EXPECT_EQ((UINT)(MB_YESNO | MB_ICONQUESTION), box.Style);
    }
    EXPECT_EQ(0, UnexpectedBoxCount());

    CopiedBytes = 25600;
    for (WPARAM progress = 5; progress < 8; progress++) {
        EXPECT_EQ(1, Report(progress));
        EXPECT_EQ(progress + 2, MeterPos());
    }
    EXPECT_EQ(0, SendMessageA(Dialog, PROGRESS_SETTEXT, 0, (LPARAM) "after"));
}

// IDOK with notification code 0 asks as well.
TEST_F(ProgressDialog, PlainOkCommandAsksToo)
{
    StartBoxRecorder({ IDNO });
    SendMessageA(Dialog, WM_COMMAND, IDOK, 0);
    StopBoxRecorder();
    EXPECT_EQ(1u, RecordedBoxes().size());
    EXPECT_EQ(0, CancelRequested);
}

// With Cancel disabled (confirmed already, or the work over and the last
// messages up) nothing asks again: not the command of the button or of the
// Enter key, not the system menu's Close.
TEST_F(ProgressDialog, DisabledCancelTakesNoCommand)
{
    ShowWindow(Dialog, SW_SHOW);
    EnableWindow(GetDlgItem(Dialog, IDCANCEL), FALSE);
    StartBoxRecorder();
    EXPECT_EQ(TRUE, ProgressDlgProc(Dialog, WM_COMMAND, IDCANCEL, 0));
    EXPECT_EQ(TRUE, ProgressDlgProc(Dialog, WM_COMMAND, IDOK, 0));
    PostMessageA(Dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 (LPARAM)GetDlgItem(Dialog, IDCANCEL));
    SendMessageA(Dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    PumpMessages();
    StopBoxRecorder();
    EXPECT_TRUE(RecordedBoxes().empty());
    EXPECT_EQ(0, CancelRequested);
    EXPECT_EQ(0, Report(1));
}

// A command with a notification code, or from another control, asks
// nothing and is still answered TRUE; messages of no interest are FALSE.
TEST_F(ProgressDialog, OtherCommandsAreIgnoredButAnswered)
{
    StartBoxRecorder();
    HWND button = GetDlgItem(Dialog, IDCANCEL);
    const WPARAM commands[] = { MAKEWPARAM(IDCANCEL, BN_SETFOCUS), MAKEWPARAM(IDOK, 1), 3,
                                MAKEWPARAM(IDCANCEL, BN_KILLFOCUS) };
    for (WPARAM command : commands)
        EXPECT_EQ(TRUE, ProgressDlgProc(Dialog, WM_COMMAND, command, (LPARAM)button)) << command;
    StopBoxRecorder();
    EXPECT_TRUE(RecordedBoxes().empty());
    EXPECT_EQ(0, CancelRequested);
    EXPECT_EQ(FALSE, ProgressDlgProc(Dialog, WM_USER + 279, 0, 0));
    EXPECT_EQ(FALSE, ProgressDlgProc(Dialog, WM_TIMER, 1, 0));
}

// Drives the welcome dialog on the test's thread: steps on timer ticks of
// the dialog's own modal loop, keystrokes into the field, button clicks.
#include "flowtest.h"
#include "mbrecorder.h"
#include "setupflow.h"
#include "dialog.h"
#include <gtest/gtest.h>

// The dialog driver's state: one dialog at a time on the test's thread.
static std::vector<DialogStep> Steps;
static size_t NextStep;
static HWND DriverDialog;
static bool StepRunning;
static DWORD DriverStart;
static DWORD DriverTimeout;

static void CALLBACK DriverTick(HWND, UINT, UINT_PTR, DWORD)
{
    // A step's message boxes run nested loops that dispatch this timer too.
    if (StepRunning || !DriverDialog || !IsWindow(DriverDialog))
        return;
    if (NextStep < Steps.size()) {
        StepRunning = true;
        Steps[NextStep++](DriverDialog);
        StepRunning = false;
    } else if (GetTickCount() - DriverStart > DriverTimeout) {
        ADD_FAILURE() << "the dialog did not end by itself";
        EndDialog(DriverDialog, -2);
    }
}

static void OnDialogActivated(HWND dialog)
{
    if (!DriverDialog && GetDlgItem(dialog, IDC_FOLDER))
        DriverDialog = dialog;
}

INT_PTR RunWelcomeDialog(const std::vector<DialogStep>& steps, DWORD timeoutMs)
{
    Steps = steps;
    NextStep = 0;
    DriverDialog = NULL;
    StepRunning = false;
    DriverStart = GetTickCount();
    DriverTimeout = timeoutMs;
    SetDialogActivateHandler(OnDialogActivated);
    UINT_PTR timer = SetTimer(NULL, 0, 10, DriverTick);
    INT_PTR result = DialogBoxParamA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDD_WELCOME), NULL,
                                     WelcomeDlgProc, 0);
    KillTimer(NULL, timer);
    EXPECT_EQ(NextStep, Steps.size()) << "the dialog ended before its script did";
    DriverDialog = NULL;
    return result;
}

void TypeFolder(HWND dialog, const std::string& text)
{
    HWND field = GetDlgItem(dialog, IDC_FOLDER);
    SetFocus(field);
    SendMessageA(field, EM_SETSEL, 0, -1);
    SendMessageA(field, WM_CHAR, VK_BACK, 1);
    for (char c : text)
        SendMessageA(field, WM_CHAR, (BYTE)c, 1);
}

void PressButton(HWND dialog, int id)
{
    SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}


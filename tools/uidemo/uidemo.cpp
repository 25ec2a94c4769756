// Shows the progress dialog of the setup program without installing
// anything: the meter moves as the file copy and the engine would move it,
// and at the end the Cancel confirmation comes up as if Cancel had been
// pressed.
//   uidemo                 moving meter, then the confirmation (answer it)
//   uidemo -auto MS        the same; the confirmation is answered No after
//                          MS milliseconds (runs without a person)
//   uidemo -pos P -hold MS the meter held at P percent for MS milliseconds,
//                          for a screenshot; the dialog's screen rectangle
//                          is printed first so it can be cut out
#include "meter.h"
#include "msgtext.h"
#include "progress.h"
#include "setupstate.h"
#include "dialog.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct DemoOptions {
    int HoldPercent;       // -1: moving demo
    DWORD HoldMilliseconds;
    DWORD AutoAnswerMilliseconds;  // 0: wait for the user
};

// Dispatches every waiting message, as the copy and the engine do between
// their steps.
static void PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessageA(ProgressWnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

// Keeps the dialog alive for the given time.
static void PumpFor(DWORD milliseconds)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
        PumpMessages();
        Sleep(10);
    }
}

// Answers the open confirmation No, for runs without a person: the box is
// the thread's message box owned by the progress dialog.
static BOOL CALLBACK AnswerConfirmation(HWND window, LPARAM)
{
    char name[16];
    GetClassNameA(window, name, sizeof name);
    if (window != ProgressWnd && lstrcmpA(name, "#32770") == 0 &&
        GetWindow(window, GW_OWNER) == ProgressWnd) {
        PostMessageA(window, WM_COMMAND, IDNO, 0);
        return FALSE;
    }
    return TRUE;
}

static void CALLBACK AutoAnswerTimer(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(NULL, timer);
    EnumThreadWindows(GetCurrentThreadId(), AnswerConfirmation, 0);
}

// Creates, shows and prepares the dialog as the setup's main flow does.
static BOOL OpenProgressDialog(HINSTANCE instance, DWORD range)
{
    RegisterMeterClass(instance);
    ProgressWnd = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_PROGRESS), NULL,
                                     ProgressDlgProc, 0);
    if (!ProgressWnd)
        return FALSE;
    MeterWnd = GetDlgItem(ProgressWnd, IDC_METER);
    ShowWindow(ProgressWnd, SW_SHOW);
    SendMessageA(MeterWnd, METER_SETPOS, 0, 0);
    SendMessageA(MeterWnd, METER_SETRANGE, range, 0);
    return TRUE;
}

// Moves the meter through a sample installation: first a "copy" that sets
// the status line and counts CopiedBytes, then "extraction" through the
// engine's two messages. Stops at a confirmed Cancel.
static BOOL RunMovingDemo(const DemoOptions* options)
{
    static const char* const copied[] = { "README.TXT", "LICENSE.TXT", "ORDER.TXT" };
    static const char* const extracted[] = { "KESTAL32.EX_", "kestal.hlp", "tdshlex1.dll",
                                             "KESTAL.CNT", "WHATSNEW.TXT" };
    const DWORD range = 160;  // units of 10240 bytes
    if (!OpenProgressDialog(AppInstance, range))
        return FALSE;
    for (int i = 0; i < 3 && !CancelRequested; i++) {
        SetDlgItemTextA(ProgressWnd, IDC_STATUS, copied[i]);
        for (int step = 0; step < 10 && !CancelRequested; step++) {
            CopiedBytes += 10240;
            SendMessageA(MeterWnd, METER_SETPOS, CopiedBytes / 10240, 0);
            PumpFor(25);
        }
    }
    DWORD progress = 0;
    for (int i = 0; i < 5 && !CancelRequested; i++) {
        SendMessageA(ProgressWnd, PROGRESS_SETTEXT, 0, (LPARAM)extracted[i]);
        for (int step = 0; step < 26 && !CancelRequested; step++) {
            progress++;
            if (SendMessageA(ProgressWnd, PROGRESS_REPORT, progress, 0))
                break;
            PumpFor(25);
        }
    }
    if (!CancelRequested) {
        SendMessageA(MeterWnd, METER_SETPOS, range, 0);
        if (options->AutoAnswerMilliseconds)
            SetTimer(NULL, 0, options->AutoAnswerMilliseconds, AutoAnswerTimer);
        // As if the user pressed Cancel now.
        SendMessageA(ProgressWnd, WM_COMMAND, IDCANCEL, 0);
    }
    SetDlgItemTextA(ProgressWnd, IDC_STATUS, CancelRequested ? "Cancelled" : "Done");
    PumpFor(800);
    ShowWindow(ProgressWnd, SW_HIDE);
    DestroyWindow(ProgressWnd);
    return TRUE;
}

// Holds the meter at a percentage for a screenshot.
static BOOL RunHeldDemo(const DemoOptions* options)
{
    if (!OpenProgressDialog(AppInstance, 100))
        return FALSE;
    SendMessageA(ProgressWnd, PROGRESS_SETTEXT, 0, (LPARAM) "KESTAL32.EX_");
    SendMessageA(MeterWnd, METER_SETPOS, (WPARAM)options->HoldPercent, 0);
    PumpMessages();
    RECT rect;
    GetWindowRect(ProgressWnd, &rect);
    printf("dialog %ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left,
           rect.bottom - rect.top);
    fflush(stdout);
    PumpFor(options->HoldMilliseconds);
    DestroyWindow(ProgressWnd);
    return TRUE;
}

// Reads the options; FALSE on anything it does not know.
static BOOL ParseOptions(int argc, char** argv, DemoOptions* options)
{
    options->HoldPercent = -1;
    options->HoldMilliseconds = 5000;
    options->AutoAnswerMilliseconds = 0;
    for (int i = 1; i < argc; i++) {
        if (i + 1 < argc && strcmp(argv[i], "-pos") == 0)
            options->HoldPercent = atoi(argv[++i]);
        else if (i + 1 < argc && strcmp(argv[i], "-hold") == 0)
            options->HoldMilliseconds = (DWORD)atol(argv[++i]);
        else if (i + 1 < argc && strcmp(argv[i], "-auto") == 0)
            options->AutoAnswerMilliseconds = (DWORD)atol(argv[++i]);
        else
            return FALSE;
    }
    return TRUE;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    AppInstance = instance;
    LoadStringA(instance, IDS_SETUP_CAPTION, SetupCaption, sizeof SetupCaption);
    DemoOptions options;
    if (!ParseOptions(__argc, __argv, &options)) {
        MessageBoxA(NULL, "uidemo [-auto MS] | [-pos PERCENT [-hold MS]]", SetupCaption, MB_OK);
        return 1;
    }
    BOOL shown = options.HoldPercent >= 0 ? RunHeldDemo(&options) : RunMovingDemo(&options);
    return shown ? 0 : 2;
}

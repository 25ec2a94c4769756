// The modeless progress dialog (template 300): heading, status line, meter
// and a Cancel button whose confirmation sets CancelRequested. It has no
// message loop of its own; the copy and the engine pump its messages.
#include "progress.h"
#include "meter.h"
#include "msgtext.h"
#include "setupstate.h"
#include "dialog.h"

// The engine reports in units of this many bytes; the copy's bytes are
// added in the same unit so the bar continues where the copy left it.
enum { MeterUnitBytes = 10240 };

// WM_INITDIALOG: title and place on screen.
static INT_PTR OnProgressInitDialog(HWND dialog)
{
    SetWindowTextA(dialog, SetupCaption);
    CenterWindow(dialog);
    return TRUE;
}

// WM_SHOWWINDOW: each time the dialog is shown, Cancel is available again
// and the status line starts empty. Hiding changes nothing.
static INT_PTR OnProgressShowWindow(HWND dialog, WPARAM shown)
{
    if (shown) {
        EnableWindow(GetDlgItem(dialog, IDCANCEL), TRUE);
        SetDlgItemTextA(dialog, IDC_STATUS, "");
    }
    return FALSE;
}

// WM_COMMAND: a plain IDOK or IDCANCEL (notification code 0: the button or
// the system menu's Close) asks before it cancels. The box is modal to the
// dialog, so a second Cancel cannot arrive while it is open. A disabled
// Cancel (confirmed already, or the work is over) takes no command.
static INT_PTR OnProgressCommand(HWND dialog, WPARAM wParam)
{
    if (!IsWindowEnabled(GetDlgItem(dialog, IDCANCEL)))
        return TRUE;
    if (wParam == IDOK || wParam == IDCANCEL) {
        if (ShowMessage(dialog, 1005, MB_YESNO | MB_ICONQUESTION) == IDYES) {
            EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
            CancelRequested = 1;
        }
    }
    return TRUE;
}

// PROGRESS_REPORT: moves the meter, then answers whether the user has
// confirmed cancelling.
static INT_PTR OnProgressReport(HWND dialog, WPARAM progress)
{
    DWORD pos = (DWORD)progress + (DWORD)(CopiedBytes / MeterUnitBytes);
    SendDlgItemMessageA(dialog, IDC_METER, METER_SETPOS, pos, 0);
    SetWindowLongPtrA(dialog, DWLP_MSGRESULT, (LONG_PTR)CancelRequested);
    return TRUE;
}

// The dialog procedure: dispatch only.
INT_PTR CALLBACK ProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: return OnProgressInitDialog(dialog);
    case WM_SHOWWINDOW: return OnProgressShowWindow(dialog, wParam);
    case WM_COMMAND: return OnProgressCommand(dialog, wParam);
    case PROGRESS_SETTEXT:
        SetDlgItemTextA(dialog, IDC_STATUS, (LPCSTR)lParam);
        return TRUE;
    case PROGRESS_REPORT: return OnProgressReport(dialog, wParam);
    }
    return FALSE;
}

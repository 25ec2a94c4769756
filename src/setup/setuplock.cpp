// One setup at a time. Two setups started together (a double click that
// registered twice, an impatient second start) would extract into the same
// folder at once and break each other's main program; the second one
// steps aside before it touches anything and shows the user the first.
#include <windows.h>
#include <string.h>

#include "dialog.h"
#include "setuplock.h"
#include "setupstate.h"
#include "trace.h"

// The lock's handle stays open until the process ends: the hand-off starts
// the main program and returns, and only then is the name free again. It
// is not inheritable (no security attributes), so the main program cannot
// keep it alive.
static HANDLE SetupLock;

// Windows 2000 and later: platform NT (high bit clear), major version 5 up.
const char* SetupLockName(DWORD version)
{
    BOOL hasNamespaces = (version & 0x80000000u) == 0 && LOBYTE(LOWORD(version)) >= 5;
    return hasNamespaces ? "Local\\" SETUP_LOCK_BASE_NAME : SETUP_LOCK_BASE_NAME;
}

// ERROR_ALREADY_EXISTS: another setup made the lock. ERROR_ACCESS_DENIED:
// the lock exists but was made by a setup of higher rights (an elevated
// one), which is running just as well.
BOOL TakeSetupLock(void)
{
    const char* name = SetupLockName(GetVersion());
    // Only an existing name sets the error; a stale one must not look like it.
    SetLastError(ERROR_SUCCESS);
    HANDLE lock = CreateMutexA(NULL, FALSE, name);
    DWORD error = GetLastError();
    if (lock && error == ERROR_ALREADY_EXISTS) {
        CloseHandle(lock);
        return FALSE;
    }
    if (!lock && error == ERROR_ACCESS_DENIED)
        return FALSE;
    if (!lock) {
        Trace("Cannot create the setup lock %s (error %lu), going on without it", name, error);
        return TRUE;
    }
    SetupLock = lock;
    Trace("Setup holds the setup lock %s", name);
    return TRUE;
}

// Setup's own dialogs: caption SetupCaption, and the welcome dialog's
// folder field or the progress dialog's meter. A message box carries the
// caption too but neither item.
static BOOL IsSetupDialog(HWND window)
{
    char name[16];
    char caption[64];
    if (!GetClassNameA(window, name, sizeof name) || lstrcmpA(name, "#32770") != 0)
        return FALSE;
    GetWindowTextA(window, caption, sizeof caption);
    if (!SetupCaption[0] || lstrcmpA(caption, SetupCaption) != 0)
        return FALSE;
    if (GetDlgItem(window, IDC_FOLDER))
        return TRUE;
    HWND meter = GetDlgItem(window, IDC_METER);
    return meter && GetClassNameA(meter, name, sizeof name) && lstrcmpiA(name, "Meter") == 0;
}

// EnumWindows step of FindRunningSetupDialog: the first match ends it. A
// hidden dialog is one that setup is taking down.
static BOOL CALLBACK FindSetupDialogProc(HWND window, LPARAM lParam)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() || !IsWindowVisible(window) || !IsSetupDialog(window))
        return TRUE;
    *(HWND*)lParam = window;
    return FALSE;
}

// Only the window list is read: nothing is sent to the other setup, which
// may be busy extracting and take its messages late.
HWND FindRunningSetupDialog(void)
{
    HWND found = NULL;
    EnumWindows(FindSetupDialogProc, (LPARAM)&found);
    return found;
}

// ShowWindowAsync and SetForegroundWindow leave their work to the other
// setup's thread and return at once: this one must not wait for it. A box
// that the dialog owns is what the user has to answer, so it comes first.
BOOL ShowRunningSetup(void)
{
    HWND dialog = FindRunningSetupDialog();
    if (!dialog) {
        Trace("The running setup shows no window");
        return FALSE;
    }
    if (IsIconic(dialog))
        ShowWindowAsync(dialog, SW_RESTORE);
    HWND popup = GetLastActivePopup(dialog);
    SetForegroundWindow(popup && IsWindowVisible(popup) ? popup : dialog);
    Trace("Brought the running setup's window to the front");
    return TRUE;
}

// The first step after the caption is loaded: before the version check,
// the search for the main program, the File Manager and the install folder.
BOOL IsAnotherSetupRunning(void)
{
    if (TakeSetupLock())
        return FALSE;
    Trace("Another setup is running");
    ShowRunningSetup();
    return TRUE;
}

// One setup at a time. Two setups started together (a double click that
// registered twice, an impatient second start) would extract into the same
// folder at once and break each other's main program; the second one
// steps aside before it touches anything and shows the user the first.
#include <windows.h>

#include "setuplock.h"
#include "trace.h"

// The lock's handle stays open until the process ends: the hand-off starts
// the main program and returns, and only then is the name free again. It
// is not inheritable (no security attributes), so the main program cannot
// keep it alive. The mark names the process that holds the lock, so that
// a second setup raises that process's windows and no other program's.
static HANDLE SetupLock;
static HANDLE SetupMark;

// Windows 2000 and later: platform NT (high bit clear), major version 5 up.
const char* SetupLockName(DWORD version)
{
    BOOL hasNamespaces = (version & 0x80000000u) == 0 && LOBYTE(LOWORD(version)) >= 5;
    return hasNamespaces ? "Local\\" SETUP_LOCK_BASE_NAME : SETUP_LOCK_BASE_NAME;
}

// The lock's name, a dot and the process id: at most 27 + 1 + 10 characters.
void SetupMarkName(char* buffer, DWORD process)
{
    wsprintfA(buffer, "%s.%lu", SetupLockName(GetVersion()), process);
}

// The mark is made after the lock: a second setup that finds the lock
// before the mark exists finds no window to raise, as before the first
// setup's dialog is up. Without a mark setup runs on; it is only not found.
static void MarkSetupProcess(void)
{
    char name[SETUP_MARK_NAME_SIZE];
    SetupMarkName(name, GetCurrentProcessId());
    SetupMark = CreateEventA(NULL, TRUE, FALSE, name);
    if (!SetupMark)
        Trace("Cannot create the setup mark %s (error %lu)", name, GetLastError());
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
    MarkSetupProcess();
    return TRUE;
}

// TRUE when the process holds a setup lock: its mark exists. A mark that
// this process may not open belongs to a setup of higher rights, as a lock
// that it may not open does. The right asked for is one that every system
// checks against the mark's rights (Wine grants SYNCHRONIZE to anyone), so
// that such a mark takes the same path everywhere.
BOOL IsSetupProcess(DWORD process)
{
    char name[SETUP_MARK_NAME_SIZE];
    SetupMarkName(name, process);
    HANDLE mark = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (!mark)
        return GetLastError() == ERROR_ACCESS_DENIED;
    CloseHandle(mark);
    return TRUE;
}

// EnumWindows step of FindRunningSetupWindow: the first match ends it. A
// hidden window is one that setup is taking down or has not shown yet.
static BOOL CALLBACK FindSetupWindowProc(HWND window, LPARAM lParam)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() || !IsWindowVisible(window) || !IsSetupProcess(process))
        return TRUE;
    *(HWND*)lParam = window;
    return FALSE;
}

// The topmost visible window of the setup that holds the lock (welcome or
// progress dialog, or a box of its own such as the running-program
// question); NULL when there is none. Only the window list is read:
// nothing is sent to the other setup, which may be busy extracting and
// take its messages late.
HWND FindRunningSetupWindow(void)
{
    HWND found = NULL;
    EnumWindows(FindSetupWindowProc, (LPARAM)&found);
    return found;
}

// The window that owns it and is owned by none (GetAncestor is missing
// from Windows 95).
static HWND RootOwnerOf(HWND window)
{
    HWND owner;
    while ((owner = GetWindow(window, GW_OWNER)) != NULL)
        window = owner;
    return window;
}

// ShowWindowAsync and SetForegroundWindow leave their work to the other
// setup's thread and return at once: this one must not wait for it. A box
// that the dialog owns is what the user has to answer, so it comes first.
BOOL ShowRunningSetup(void)
{
    HWND window = FindRunningSetupWindow();
    if (!window) {
        Trace("The running setup shows no window");
        return FALSE;
    }
    HWND root = RootOwnerOf(window);
    if (IsIconic(root))
        ShowWindowAsync(root, SW_RESTORE);
    HWND popup = GetLastActivePopup(root);
    SetForegroundWindow(popup && IsWindowVisible(popup) ? popup : window);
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

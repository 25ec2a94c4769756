// One setup at a time: a named mutex that the first setup of a session
// holds until it ends, and what a second setup does instead of installing
// (bring the first one's dialog to the front, change nothing). Windows only.
#ifndef KESTAL_SETUPLOCK_H
#define KESTAL_SETUPLOCK_H

#include <windows.h>

// The lock's name without a namespace prefix.
#define SETUP_LOCK_BASE_NAME "KestalSetup32.Running"

// The lock's name for the Windows version that GetVersion returned: in the
// session namespace ("Local\") from Windows 2000 on; Windows 95, 98, Me and
// NT 4.0 know no namespaces and refuse a backslash in an object name.
const char* SetupLockName(DWORD version);

// The name of the mark that a setup holding the lock keeps beside it,
// for the process with that id; the buffer holds SETUP_MARK_NAME_SIZE.
#define SETUP_MARK_NAME_SIZE 64
void SetupMarkName(char* buffer, DWORD process);

// Takes the lock for the rest of the process, and the process's mark with
// it; FALSE when another setup holds the lock. When no lock can be made at
// all, setup runs on without one (TRUE), as it did before there was a lock.
BOOL TakeSetupLock(void);

// TRUE when the process with that id is a setup holding the lock.
BOOL IsSetupProcess(DWORD process);

// The topmost visible window of another setup process that holds the lock
// (its welcome or progress dialog, or a box it shows); NULL when there is
// none. Another program's windows never count, whatever their caption.
HWND FindRunningSetupWindow(void);

// Restores and activates the other setup's window (the box that it shows
// over its dialog first) without waiting for that setup; FALSE when it has
// none.
BOOL ShowRunningSetup(void);

// TRUE when another setup is running: it has been brought to the front,
// and this one must end without showing, writing or changing anything.
BOOL IsAnotherSetupRunning(void);

#endif

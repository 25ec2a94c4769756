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

// Takes the lock for the rest of the process; FALSE when another setup
// holds it. When no lock can be made at all, setup runs on without one
// (TRUE), as it did before there was a lock.
BOOL TakeSetupLock(void);

// The visible welcome or progress dialog of another setup process; NULL
// when there is none.
HWND FindRunningSetupDialog(void);

// Restores and activates the other setup's dialog (or the box that it
// shows over it) without waiting for that setup; FALSE when it has none.
BOOL ShowRunningSetup(void);

// TRUE when another setup is running: it has been brought to the front,
// and this one must end without showing, writing or changing anything.
BOOL IsAnotherSetupRunning(void);

#endif

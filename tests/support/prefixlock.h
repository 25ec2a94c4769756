// A lock shared by name between the test programs that ctest runs side by
// side in one Wine session. It guards prefix-wide things that only a few
// tests of a program touch (the small full drive Y:), where a RESOURCE_LOCK
// on the whole program would serialise all of its tests.
#ifndef KESTAL_PREFIXLOCK_H
#define KESTAL_PREFIXLOCK_H

#include <windows.h>

class PrefixLock {
public:
    // Waits up to a minute; a holder that died leaves the lock abandoned,
    // which hands it on.
    explicit PrefixLock(const char* name)
    {
        Mutex = CreateMutexA(NULL, FALSE, name);
        DWORD wait = Mutex ? WaitForSingleObject(Mutex, 60000) : WAIT_FAILED;
        Held = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    }
    ~PrefixLock()
    {
        if (Held)
            ReleaseMutex(Mutex);
        if (Mutex)
            CloseHandle(Mutex);
    }
    PrefixLock(const PrefixLock&) = delete;
    PrefixLock& operator=(const PrefixLock&) = delete;
    bool Held;

private:
    HANDLE Mutex;
};

// Drive Y:, the 64 KB tmpfs that the full-disk tests fill.
#define FULL_DISK_LOCK "KestalTests.FullDiskY"

#endif

// Small file helpers of the setup flow, shared with the shell-extension
// maintenance: a patient exclusive open, the message dispatch of waits,
// what kind of thing a path names, the folder separator at a path's end,
// and the move of a new file over an installed one.
#include "setupflow.h"
#include "shellext.h"
#include "namescan.h"
#include <string.h>

// No translation: nothing that waits here types.
void DispatchWaitingMessages(void)
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

// Tries an exclusive read-write open until it works or timeout ms are up:
// the stub update's wait for its DLLs, for one file (the second path of
// that wait, null, counts as free).
BOOL WaitForExclusiveOpen(const char* path, DWORD timeout)
{
    return WaitForDllsReleased(timeout, path, NULL);
}

// path exists and is a folder.
BOOL IsExistingFolder(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// path exists and is a file, not a folder.
BOOL IsExistingFile(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Ends path with a folder separator so that names can be appended to it.
BOOL AppendBackslash(char* path)
{
    size_t length = lstrlenA(path);
    // By character: a double-byte character may end in 0x5C.
    if (EndsWithNameSeparator(path))
        return TRUE;
    if (length + 1 >= MAX_PATH)
        return FALSE;
    path[length] = '\\';
    path[length + 1] = '\0';
    return TRUE;
}

typedef BOOL(WINAPI* MoveFileExProc)(LPCSTR, LPCSTR, DWORD);

// MoveFileExA where the system has it. The Windows 95 family lacks it (or
// has it fail), so it is looked up, not imported: an import would keep
// SETUP.EXE from loading there at all.
static MoveFileExProc FindMoveFileEx(void)
{
    OSVERSIONINFOA info;
    info.dwOSVersionInfoSize = sizeof info;
    if (GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS)
        return NULL;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return kernel ? (MoveFileExProc)(void*)GetProcAddress(kernel, "MoveFileExA") : NULL;
}

// A read-only file is not replaced: Windows refuses to delete it, and its
// one-step replace refuses it too (Wine's would not).
static BOOL IsReadOnlyFile(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

BOOL MoveFileOver(const char* source, const char* target)
{
    if (IsReadOnlyFile(target))
        return FALSE;
    MoveFileExProc moveFileEx = FindMoveFileEx();
    if (moveFileEx) {
        if (moveFileEx(source, target, MOVEFILE_REPLACE_EXISTING))
            return TRUE;
        if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED)
            return FALSE;
    }
    return MoveFileOverInTwoSteps(source, target);
}

BOOL MoveFileOverInTwoSteps(const char* source, const char* target)
{
    if (IsReadOnlyFile(target))
        return FALSE;
    if (!IsExistingFile(target))
        return MoveFileA(source, target);
    // The earlier file waits beside itself, under its name with a '~' for
    // its last character, until the new one stands in its place.
    char aside[MAX_PATH];
    size_t length = strlen(target);
    if (length == 0 || length >= sizeof aside || target[length - 1] == '~')
        return FALSE;
    memcpy(aside, target, length + 1);
    aside[length - 1] = '~';
    DeleteFileA(aside);  // left over from a run that stopped half-way
    if (!MoveFileA(target, aside))
        return FALSE;
    if (MoveFileA(source, target)) {
        DeleteFileA(aside);
        return TRUE;
    }
    MoveFileA(aside, target);
    return FALSE;
}

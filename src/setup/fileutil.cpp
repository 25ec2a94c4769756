// Small file helpers of the setup flow, shared with the shell-extension
// maintenance: a patient exclusive open, the message dispatch of waits,
// what kind of thing a path names, and the folder separator.
#include "setupflow.h"
#include "shellext.h"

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

// Windows takes a slash for a backslash in a path.
BOOL IsPathSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Ends path with a folder separator so that names can be appended to it.
BOOL AppendBackslash(char* path)
{
    size_t length = lstrlenA(path);
    if (length > 0 && IsPathSeparator(path[length - 1]))
        return TRUE;
    if (length + 1 >= MAX_PATH)
        return FALSE;
    path[length] = '\\';
    path[length + 1] = '\0';
    return TRUE;
}

// Whether two spellings name the same folder or file on disk. Forward
// slashes, another case, "." and ".." parts, 8.3 short names and a second
// drive letter for the same folder all pass a comparison of texts; setup
// would then truncate its own distribution while it copies it. The volume
// serial number and file index of an open handle tell them apart. Windows 95
// cannot open a folder that way; there the full long-name paths are compared
// instead, which catches every spelling but another drive letter or share.
#include "setupflow.h"
#include "namescan.h"
#include <string.h>

// Where a file or folder is: its volume and its index on that volume.
struct DiskIdentity {
    DWORD Volume;
    DWORD IndexHigh, IndexLow;
};

// The identity behind an open handle; FALSE when the system cannot tell it.
static BOOL ReadHandleIdentity(HANDLE handle, DiskIdentity* identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
        return FALSE;
    identity->Volume = info.dwVolumeSerialNumber;
    identity->IndexHigh = info.nFileIndexHigh;
    identity->IndexLow = info.nFileIndexLow;
    return TRUE;
}

// The identity of path, a file or a folder. It is opened without access
// rights, so it works on files that others hold open; a folder needs
// FILE_FLAG_BACKUP_SEMANTICS, which Windows 95 lacks. (FILE_SHARE_DELETE
// is left out: Windows 95 refuses every open that asks for it.)
static BOOL ReadPathIdentity(const char* path, DiskIdentity* identity)
{
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (handle == INVALID_HANDLE_VALUE)
        return FALSE;
    BOOL known = ReadHandleIdentity(handle, identity);
    CloseHandle(handle);
    return known;
}

// The same volume and the same index: the same file or folder.
static BOOL SameIdentity(const DiskIdentity* a, const DiskIdentity* b)
{
    return a->Volume == b->Volume && a->IndexHigh == b->IndexHigh && a->IndexLow == b->IndexLow;
}

// The full path of path in long-name form without a trailing separator
// (a drive root keeps its backslash), into output (MAX_PATH); FALSE when
// the full path does not fit. A path that cannot be expanded (it does not
// exist, for one) stays in its full form.
static BOOL FullLongName(const char* path, char* output)
{
    char full[MAX_PATH];
    char* namePart;
    DWORD length = GetFullPathNameA(path, sizeof full, full, &namePart);
    if (length == 0 || length >= sizeof full)
        return FALSE;
    while (length > 3 && EndsWithNameSeparator(full))
        full[--length] = '\0';
    memcpy(output, full, length + 1);
    ExpandToLongName(output);
    return TRUE;
}

// TRUE when the full long-name paths of a and b are equal, without regard
// to case: the comparison where no identity can be read.
BOOL SameLongPathName(const char* a, const char* b)
{
    char longA[MAX_PATH], longB[MAX_PATH];
    return FullLongName(a, longA) && FullLongName(b, longB) && lstrcmpiA(longA, longB) == 0;
}

// Whether folder, in whatever spelling, is the folder other on disk.
BOOL IsSameFolder(const char* folder, const char* other)
{
    DiskIdentity folderIdentity, otherIdentity;
    if (!ReadPathIdentity(other, &otherIdentity))
        return SameLongPathName(folder, other);
    if (ReadPathIdentity(folder, &folderIdentity))
        return SameIdentity(&folderIdentity, &otherIdentity);
    // A folder that does not exist yet is no other folder; one that exists
    // but cannot be opened is compared by its name.
    return IsExistingFolder(folder) && SameLongPathName(folder, other);
}

// Whether path names the file that open (opened as openPath) is open on.
BOOL IsOpenFileAt(HFILE open, const char* openPath, const char* path)
{
    DiskIdentity openIdentity, pathIdentity;
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
        return FALSE;  // nothing there to overwrite
    if (ReadHandleIdentity((HANDLE)(INT_PTR)open, &openIdentity) &&
        ReadPathIdentity(path, &pathIdentity))
        return SameIdentity(&openIdentity, &pathIdentity);
    return SameLongPathName(openPath, path);
}

// The typed install folder made one absolute folder before anything is
// created in it: a drive-relative folder resolved against the drive's
// current directory, the blanks and dots that Windows drops from the end
// of a path dropped here too (so that the folder created and the names
// composed in it agree), and folders that name a device, or that hold a
// folder where setup must write a file, refused.
#include "setupflow.h"
#include "shellext.h"
#include "devicename.h"
#include "namescan.h"
#include "winmain.h"
#include <string.h>

// Every name that setup composes in the install folder besides the
// archive's members (which the engine checks itself), and whether setup
// writes a file under it: the 16-bit edition's program is only deleted.
// The main program comes out of the archive under its name ending in '_'.
// The stub is written under a temporary name first, and the Windows 95
// family's two-step move keeps the earlier stub and program aside.
static const struct {
    const char* Name;
    BOOL Written;
} InstallNames[] = {
    {"kestal.hlp", TRUE},      {"kestal.exe", FALSE},       {STUB_DLL_NAME, TRUE},
    {WORKER_DLL_NAME, TRUE},   {MAIN_PROGRAM_NAME, TRUE},   {"KESTAL32.EX_", TRUE},
    {STUB_DLL_NEW_NAME, TRUE}, {"TDSHLSTB.DL~", TRUE},      {"KESTAL32.EX~", TRUE},
};
enum { InstallNameCount = sizeof InstallNames / sizeof InstallNames[0] };

const char* InstallName(int index, BOOL* written)
{
    *written = TRUE;
    if (index < InstallNameCount) {
        *written = InstallNames[index].Written;
        return InstallNames[index].Name;
    }
    return RequiredFiles[index - InstallNameCount].Name;
}

// "C:KestalR" names a folder in the drive's current directory, which
// setup's own _chdir would move: resolve it once, now. The bare drive
// forms keep their meaning ("C:\" is absolute; "C:", from a typed "C:\",
// names the drive's current directory, as it always has).
static BOOL ResolveDriveRelative(char* folder)
{
    if (folder[1] != ':' || folder[2] == '\0' || IsNameSeparator(folder[2]))
        return TRUE;
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(folder, sizeof full, full, NULL);
    if (length == 0 || length >= sizeof full)
        return FALSE;
    memcpy(folder, full, length + 1);
    return TRUE;
}

// Where the last component starts, after the drive or the last separator.
static size_t LastComponentStart(const char* folder)
{
    size_t start = folder[0] && folder[1] == ':' ? 2 : 0;
    const char* separator = LastNameSeparator(folder + start);
    return separator ? (size_t)(separator - folder) + 1 : start;
}

// Windows drops the blanks and dots that end a path (unless a separator
// ends it, or the last component is "." or ".."), so "Kestal TB  " is
// created as "Kestal TB" while "Kestal TB  \README.TXT" keeps them: drop
// them here. A last component made only of blanks and dots is refused.
static BOOL TrimFolderEnd(char* folder)
{
    size_t start = LastComponentStart(folder), end = strlen(folder);
    const char* last = folder + start;
    if (start == end || strcmp(last, ".") == 0 || strcmp(last, "..") == 0)
        return TRUE;
    while (end > start && (folder[end - 1] == ' ' || folder[end - 1] == '.'))
        end--;
    if (end == start)
        return FALSE;
    folder[end] = '\0';
    return TRUE;
}

// Where the folder's own components begin: after the drive, or after the
// server and share of a network path, whose names are not looked up as
// devices.
static size_t FirstComponentStart(const char* folder)
{
    if (folder[0] && folder[1] == ':')
        return 2;
    const char* at = folder + 2;
    size_t parts = 0;
    while (*at && parts < 2) {
        if (IsNameSeparator(*at))
            parts++;
        at = NextNameChar(at);
    }
    return (size_t)(at - folder);
}

// Some component of the folder is a device name: "C:\nul.txt" or
// "C:\Program Files\aux\Kestal" would reach the device, not a folder. A
// network path to the server "." or "?" is Windows' device namespace
// ("\\.\COM1"), which is also what a drive-relative device resolves to.
static BOOL RunsThroughDeviceName(const char* folder)
{
    if (IsNameSeparator(folder[0]) && IsNameSeparator(folder[1])
        && (folder[2] == '.' || folder[2] == '?') && (IsNameSeparator(folder[3]) || !folder[3]))
        return TRUE;
    return PathHasDeviceName(folder + FirstComponentStart(folder));
}

// Normalises the typed folder (after the bare-drive and trailing-backslash
// rules) into one absolute folder; FALSE when it must be refused.
BOOL MakeOneAbsoluteFolder(char* folder)
{
    return ResolveDriveRelative(folder) && TrimFolderEnd(folder) && !RunsThroughDeviceName(folder);
}

// Whether each composed name fits MAX_PATH in the folder (with its backslash).
BOOL InstallDirFitsNames(const char* folderWithBackslash)
{
    char path[MAX_PATH];
    BOOL written;
    for (int i = 0; const char* name = InstallName(i, &written); i++)
        if (!ComposePath(path, folderWithBackslash, name))
            return FALSE;
    return TRUE;
}

// A file that setup must write exists in dir (with its backslash) as a
// folder: no wait for it to be released can end, so the folder is refused.
BOOL FolderStandsInPlaceOfFile(const char* dir)
{
    char path[MAX_PATH];
    BOOL written;
    for (int i = 0; const char* name = InstallName(i, &written); i++)
        if (written && ComposePath(path, dir, name) && IsExistingFolder(path))
            return TRUE;
    return FALSE;
}

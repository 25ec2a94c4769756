// The install folder that the welcome dialog proposes: the Program Files
// folder from the registry, moved aside from a 16-bit edition, or the folder
// of the program that win.ini associates with ".zip" when that is ours, in
// its long-name form.
#include "setupflow.h"
#include "setupstate.h"
#include "trace.h"
#include "namescan.h"
#include <string.h>

#define PROGRAM_FILES_LIMIT 200  // bytes of the registry value that are accepted
#define ASSOCIATION_LIMIT 300
#define LONG_NAME_SIZE 261       // output of the long-name expansion, with terminator

// Appends tail to buffer of size bytes; FALSE (buffer unchanged) when it does not fit.
static BOOL AppendText(char* buffer, size_t size, const char* tail)
{
    size_t length = strlen(buffer), extra = strlen(tail);
    if (length + extra >= size)
        return FALSE;
    memcpy(buffer + length, tail, extra + 1);
    return TRUE;
}

// Expands environment strings ("%SystemDrive%") of text in place; FALSE
// (text unchanged) when the result would not fit size bytes.
static BOOL ExpandEnvironmentInPlace(char* text, size_t size)
{
    // One byte to spare: the ANSI call may count one more than it writes.
    char expanded[ASSOCIATION_LIMIT + 2];
    DWORD needed = ExpandEnvironmentStringsA(text, expanded, sizeof expanded);
    if (needed == 0 || needed > sizeof expanded)
        return FALSE;
    expanded[sizeof expanded - 1] = '\0';
    size_t length = strlen(expanded);
    if (length >= size)
        return FALSE;
    memcpy(text, expanded, length + 1);
    return TRUE;
}

// Reads the Program Files folder that Windows records for programs.
BOOL GetProgramFilesDir(char* buffer)
{
    HKEY key;
    char value[PROGRAM_FILES_LIMIT + 1];
    DWORD size = PROGRAM_FILES_LIMIT;
    Trace("In get program files directory");
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", &key) !=
        ERROR_SUCCESS) {
        Trace("Failed to get registry key to Windows CurrentVersion");
        return FALSE;
    }
    // The type is not looked at; a value longer than the limit fails the read.
    LONG status = RegQueryValueExA(key, "ProgramFilesDir", NULL, NULL, (BYTE*)value, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return FALSE;
    // Stored data need not carry its terminator.
    value[size < PROGRAM_FILES_LIMIT ? size : PROGRAM_FILES_LIMIT] = '\0';
    // Whatever its type, "%SystemDrive%\Program Files" means the folder it
    // expands to; expanded, it is held to the limit of a stored value, so
    // that "\Kestal32" always fits behind it.
    if (!ExpandEnvironmentInPlace(value, PROGRAM_FILES_LIMIT))
        return FALSE;
    memcpy(buffer, value, strlen(value) + 1);
    Trace("Program Files Directory is: %s", buffer);
    return TRUE;
}

// Looks for the 16-bit edition's program file in folder.
BOOL Lacks16BitVersion(const char* folder)
{
    char path[MAX_PATH];
    WIN32_FIND_DATAA found;
    Trace("Checking for a 16 bit Kestal file in %s", folder);
    size_t length = strlen(folder);
    if (length >= MAX_PATH)
        length = MAX_PATH - 1;  // a longer folder cannot hold a findable marker anyway
    memcpy(path, folder, length);
    path[length] = '\0';
    if (length == 0 || !EndsWithNameSeparator(path))
        AppendText(path, sizeof path, "\\");
    if (!AppendText(path, sizeof path, "kestal.exe")) {
        Trace("No 16 bit Kestal file found");
        return TRUE;
    }
    if (ProbeFile(path, &found) != 0) {
        Trace("No 16 bit Kestal file found");
        return TRUE;
    }
    Trace("16 bit Kestal file found");
    return FALSE;
}

// The first separator (a backslash or a slash, as Windows takes either) at
// or after text, or NULL; by character, as a double-byte character may end
// in 0x5C. text begins a character.
static const char* NextSeparator(const char* text)
{
    return FirstNameSeparator(text);
}

// Copies length characters of source to output with every slash made a
// backslash, so that both spellings give one folder name.
static void CopyWithBackslashes(char* output, const char* source, size_t length)
{
    for (size_t i = 0; i < length; i++)
        output[i] = source[i] == '/' ? '\\' : source[i];
}

// Length of the part of source that the expansion copies unchanged: a drive,
// or a network server and share.
static size_t LongNamePrefixLength(const char* source)
{
    if (source[0] && source[1] == ':' && IsNameSeparator(source[2])) {
        Trace("path appears to start with c:\\");
        return 3;
    }
    if (source[0] && source[1] == ':') {
        Trace("path appears to start with c:...");
        return 2;
    }
    if (IsNameSeparator(source[0]) && IsNameSeparator(source[1])) {
        Trace("path appears to start with \\...");
        const char* share = NextSeparator(source + 2);
        const char* end = share ? NextSeparator(share + 1) : NULL;
        return end ? (size_t)(end - source) + 1 : strlen(source);
    }
    return 0;
}

// The long name of the last element of path, as a file search reports it.
static BOOL FindLongName(const char* path, char* name, size_t size)
{
    WIN32_FIND_DATAA found;
    if (ProbeFile(path, &found) != 0)
        return FALSE;
    size_t length = strlen(found.cFileName);
    if (length >= size)
        return FALSE;
    memcpy(name, found.cFileName, length + 1);
    return TRUE;
}

// Rebuilds source level by level from the long names that searches report.
int ExpandLongPathName(const char* source, char* output, int size)
{
    char work[MAX_PATH];
    char name[MAX_PATH];
    if (size <= 0)
        return 0;
    Trace("zero out memory for storing longname");
    memset(output, 0, size);
    Trace("zero out memory for short path");
    memset(work, 0, sizeof work);

    size_t prefix = LongNamePrefixLength(source);
    if (prefix >= (size_t)size)
        return 0;
    CopyWithBackslashes(output, source, prefix);
    size_t used = prefix;

    const char* last = source + prefix;
    for (const char* sep = NextSeparator(last); sep; sep = NextSeparator(sep + 1)) {
        size_t partial = (size_t)(sep - source);
        if (partial >= sizeof work)
            return 0;
        memcpy(work, source, partial);
        work[partial] = '\0';
        Trace("expanding %s", work);
        if (!FindLongName(work, name, sizeof name)) {
            Trace("%s not found", work);
            return 0;
        }
        Trace("%s found, expanded to %s", work, name);
        size_t extra = strlen(name) + 1;
        // The output keeps room for its terminator.
        if (used + extra >= (size_t)size) {
            Trace("not enough room to expand the name");
            return 0;
        }
        memcpy(output + used, name, extra - 1);
        output[used + extra - 1] = '\\';
        used += extra;
        output[used] = '\0';
        last = sep + 1;
    }

    const char* part = last;
    if (!strpbrk(last, "*?")) {
        Trace("get the file's longname");
        if (!FindLongName(source, name, sizeof name)) {
            Trace("Failed to find the file");
            return 0;
        }
        Trace("File exists");
        // A trailing "." names the folder itself, which the output already
        // ends with; some file systems report the folder's name for it.
        part = (strcmp(name, ".") == 0 || strcmp(last, ".") == 0) ? "" : name;
    }
    Trace("Now we need to add the last part: %s", part);
    size_t extra = strlen(part);
    if (used + extra >= (size_t)size) {
        Trace("not enough room to expand the name");
        return 0;
    }
    memcpy(output + used, part, extra + 1);
    return (int)(used + extra);
}

// Replaces path by its long-name form when that works and fits MAX_PATH.
char* ExpandToLongName(char* path)
{
    char work[LONG_NAME_SIZE];
    int length = ExpandLongPathName(path, work, sizeof work);
    if (length > 0 && length < MAX_PATH)
        memcpy(path, work, length + 1);
    return path;
}

// Leaves only the program's path of an association entry: a quoted path
// ends at its closing quote (or the entry's end), and its quotes go; an
// unquoted one ends at the last blank, which drops the arguments.
static void TakeProgramPath(char* entry)
{
    if (entry[0] == '"') {
        const char* close = strchr(entry + 1, '"');
        size_t length = close ? (size_t)(close - entry - 1) : strlen(entry + 1);
        memmove(entry, entry + 1, length);
        entry[length] = '\0';
        return;
    }
    char* blank = strrchr(entry, ' ');
    if (blank)
        *blank = '\0';
}

// The program's folder from win.ini's ".zip" association when that program
// is ours; FALSE when the association is missing or foreign.
static BOOL FindAssociatedFolder(char* entry)
{
    GetProfileStringA("extensions", "zip", "", entry, ASSOCIATION_LIMIT);
    if (!entry[0])
        return FALSE;
    // "%ProgramFiles%\Kestal\KESTAL32.EXE %1" names the folder it expands to;
    // an entry that does not fit expanded is not taken at all.
    if (!ExpandEnvironmentInPlace(entry, ASSOCIATION_LIMIT))
        return FALSE;
    TakeProgramPath(entry);
    if (!entry[0])
        return FALSE;
    char* separator = NULL;
    for (char* p = entry; *p; p = (char*)NextNameChar(p)) {
        if (*p == '/')
            *p = '\\';  // one spelling of the folder, whichever was written
        if (*p == '\\')
            separator = p;
    }
    if (!separator)
        return FALSE;
    const char* name = separator + 1;
    if (strlen(name) < 6 || _strnicmp(name, "kestal", 6) != 0)
        return FALSE;
    Trace("Found Kestal as the associated .zip program");
    *separator = '\0';
    return TRUE;
}

// Works out SuggestedDir before the welcome dialog opens.
void SuggestInstallFolder(void)
{
    char entry[ASSOCIATION_LIMIT];
    Trace("Getting Program Files Directory");
    if (GetProgramFilesDir(SuggestedDir))
        AppendText(SuggestedDir, sizeof SuggestedDir, "\\Kestal");
    Trace("Will suggest %s unless it contains a 16-bit version of Kestal", SuggestedDir);
    if (!Lacks16BitVersion(SuggestedDir))
        AppendText(SuggestedDir, sizeof SuggestedDir, "32");
    Trace("Will suggest %s", SuggestedDir);
    Trace("See if we have an existing association");
    if (!FindAssociatedFolder(entry))
        return;
    // A folder that does not fit SuggestedDir is not adopted.
    if (Lacks16BitVersion(entry) && strlen(entry) < sizeof SuggestedDir) {
        memcpy(SuggestedDir, entry, strlen(entry) + 1);
        Trace("Will Suggest %s as the install folder now", SuggestedDir);
    }
    Trace("Getting longname of install folder");
    ExpandToLongName(SuggestedDir);
    Trace("Longname is %s", SuggestedDir);
}

// hostfiles.h over Win32, for mkdist.exe: paths as Windows takes them
// (either slash, drive letters, UNC names), times as FILETIMEs.
#include "hostfiles.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wincrypt.h>

// "error N: the system's text" for the last Win32 error.
static std::string LastErrorText()
{
    DWORD code = GetLastError();
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  NULL, code, 0, text, sizeof text, NULL);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                          text[length - 1] == ' ' || text[length - 1] == '.'))
        length--;
    return "error " + std::to_string(code) + (length ? ": " + std::string(text, length) : "");
}

// An existing file or folder opened for its attributes only; folders too.
static HANDLE OpenForAttributes(const std::string& path, DWORD access)
{
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
}

// The kind of thing at path: a name such as "NUL" or "COM1" opens a
// device, which is no file to read a product from.
HostKind HostKindOf(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return HostMissing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return HostFolder;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return HostOther;
    HANDLE file = OpenForAttributes(path, 0);
    if (file == INVALID_HANDLE_VALUE)
        return HostOther;
    DWORD type = GetFileType(file);
    CloseHandle(file);
    return type == FILE_TYPE_DISK ? HostFile : HostOther;
}

// The size of a file in bytes, both halves.
bool HostFileSize(const std::string& path, unsigned long long* size, std::string* error)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        *error = "cannot read " + path + ": " + LastErrorText();
        return false;
    }
    *size = (unsigned long long)data.nFileSizeHigh << 32 | data.nFileSizeLow;
    return true;
}

// Whether the file can be opened for reading.
bool HostCanRead(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

// The names in a folder, "." and ".." left out; an empty folder is no error.
bool HostListFolder(const std::string& folder, std::vector<std::string>* names,
                    std::string* error)
{
    names->clear();
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(HostJoin(folder, "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return true;
        *error = "cannot read the folder " + folder + ": " + LastErrorText();
        return false;
    }
    do {
        if (strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0)
            names->push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    DWORD ended = GetLastError();
    FindClose(search);
    if (ended != ERROR_NO_MORE_FILES) {
        SetLastError(ended);
        *error = "cannot read the folder " + folder + ": " + LastErrorText();
        return false;
    }
    return true;
}

// folder and name joined with a backslash, unless the folder ends in a
// separator or is a bare drive ("C:" means that drive's current folder).
std::string HostJoin(const std::string& folder, const std::string& name)
{
    if (folder.empty() || strchr("\\/:", folder.back()))
        return folder + name;
    return folder + "\\" + name;
}

// Creates a folder.
bool HostMakeFolder(const std::string& path, std::string* error)
{
    if (CreateDirectoryA(path.c_str(), NULL))
        return true;
    *error = "cannot create the output folder " + path + ": " + LastErrorText();
    return false;
}

// Removes a folder if it is empty (RemoveDirectoryA refuses any other).
void HostRemoveEmptyFolder(const std::string& path)
{
    RemoveDirectoryA(path.c_str());
}

// Whether both paths name one file or folder: the same volume and file
// index, whatever spelling (short name, other case, other slash) each uses.
bool HostSameFile(const std::string& a, const std::string& b)
{
    BY_HANDLE_FILE_INFORMATION first, second;
    HANDLE one = OpenForAttributes(a, 0);
    if (one == INVALID_HANDLE_VALUE)
        return false;
    HANDLE two = OpenForAttributes(b, 0);
    bool same = two != INVALID_HANDLE_VALUE && GetFileInformationByHandle(one, &first) &&
                GetFileInformationByHandle(two, &second) &&
                first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
                first.nFileIndexHigh == second.nFileIndexHigh &&
                first.nFileIndexLow == second.nFileIndexLow;
    CloseHandle(one);
    if (two != INVALID_HANDLE_VALUE)
        CloseHandle(two);
    return same;
}

// The last-write time, as Windows keeps it.
bool HostLastWrite(const std::string& path, HostStamp* stamp, std::string* error)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        *error = "cannot read " + path + ": " + LastErrorText();
        return false;
    }
    *stamp = data.ftLastWriteTime;
    return true;
}

// Gives a file the stamp as its last-access and last-write time.
bool HostSetLastWrite(const std::string& path, const HostStamp& stamp, std::string* error)
{
    HANDLE file = OpenForAttributes(path, FILE_WRITE_ATTRIBUTES);
    bool ok = file != INVALID_HANDLE_VALUE && SetFileTime(file, NULL, &stamp, &stamp);
    if (!ok)
        *error = "cannot set the time of " + path + ": " + LastErrorText();
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return ok;
}

// Local time in the two MS-DOS fields, by the zone's rules for the
// file's own date (its daylight saving time or not), as localtime does for
// the native build. FileTimeToLocalFileTime would apply today's offset to
// every date, so that the same file got another DOS time in another season
// of the run.
bool HostDosTime(const HostStamp& stamp, unsigned* dosTime, unsigned* dosDate)
{
    SYSTEMTIME utc, localParts;
    FILETIME local;
    WORD date, time;
    if (!FileTimeToSystemTime(&stamp, &utc) ||
        !SystemTimeToTzSpecificLocalTime(NULL, &utc, &localParts) ||
        !SystemTimeToFileTime(&localParts, &local) || !FileTimeToDosDateTime(&local, &date, &time))
        return false;
    *dosTime = time;
    *dosDate = date;
    return true;
}

// Bytes from the system's cryptographic provider; rand() only when it
// cannot give them.
void HostRandomBytes(unsigned char* bytes, size_t count)
{
    HCRYPTPROV provider;
    bool filled = false;
    if (CryptAcquireContextA(&provider, NULL, NULL, PROV_RSA_FULL,
                             CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
        filled = CryptGenRandom(provider, (DWORD)count, bytes) != 0;
        CryptReleaseContext(provider, 0);
    }
    if (!filled)
        for (size_t i = 0; i < count; i++)
            bytes[i] = (unsigned char)rand();
}

// The _l file calls and file times over POSIX. ANSI paths become host
// paths as Wine makes them: '\' turns into '/', and Windows-1252 bytes
// above 127 are stored as their UTF-8 forms.
#include "../win32.h"
#include "faults.h"
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static DWORD LastError;

// The Win32 error code of the last failed call of the stand-in.
DWORD GetLastError(void)
{
    return LastError;
}

// Sets the code that GetLastError returns, as the failing calls do.
void SetLastError(DWORD code)
{
    LastError = code;
}

// Records the Win32 error code that matches errno.
static void SetErrorFromErrno(void)
{
    switch (errno) {
    case ENOENT: LastError = 2; break;   // ERROR_FILE_NOT_FOUND
    case ENOTDIR: LastError = 3; break;  // ERROR_PATH_NOT_FOUND
    case EACCES:
    case EPERM:
    case EISDIR: LastError = 5; break;   // ERROR_ACCESS_DENIED
    case ENOSPC: LastError = 112; break; // ERROR_DISK_FULL
    case ENAMETOOLONG: LastError = 206; break;
    default: LastError = 31; break;      // ERROR_GEN_FAILURE
    }
}

// Appends the UTF-8 form of a code point below 0x10000; false when full.
static bool PutUtf8(char* host, size_t size, size_t* length, unsigned code)
{
    unsigned char bytes[3];
    size_t n;
    if (code < 0x80) {
        bytes[0] = (unsigned char)code;
        n = 1;
    } else if (code < 0x800) {
        bytes[0] = (unsigned char)(0xC0 | (code >> 6));
        bytes[1] = (unsigned char)(0x80 | (code & 0x3F));
        n = 2;
    } else {
        bytes[0] = (unsigned char)(0xE0 | (code >> 12));
        bytes[1] = (unsigned char)(0x80 | ((code >> 6) & 0x3F));
        bytes[2] = (unsigned char)(0x80 | (code & 0x3F));
        n = 3;
    }
    if (*length + n >= size)
        return false;
    memcpy(host + *length, bytes, n);
    *length += n;
    return true;
}

// An ANSI path in its host form.
BOOL NativeHostPath(LPCSTR path, char* host, size_t size)
{
    size_t length = 0;
    if (!path || !size)
        return FALSE;
    for (const unsigned char* p = (const unsigned char*)path; *p; p++) {
        unsigned code = *p == '\\' ? '/' : NativeAnsiToUnicode(*p);
        if (!PutUtf8(host, size, &length, code)) {
            host[0] = 0;
            return FALSE;
        }
    }
    host[length] = 0;
    return TRUE;
}

enum { HostPathSize = 4096 };

// Files opened with writes denied to others (OF_SHARE_DENY_WRITE or
// OF_SHARE_EXCLUSIVE): while one is open, Win32 refuses to open it for
// writing, so a member named like the archive it comes from cannot
// truncate that archive. Win32 keeps the share modes per open file; so do
// we, by the host file's identity.
struct DenyWriteEntry {
    int Fd;
    dev_t Device;
    ino_t Inode;
};
enum { MaxDenyWrite = 16 };
static DenyWriteEntry DenyWrite[MaxDenyWrite];
static int DenyWriteCount;

// Whether an open file denies writes to the host file at host.
static bool IsWriteDenied(const char* host)
{
    struct stat info;
    if (stat(host, &info) != 0)
        return false;
    for (int i = 0; i < DenyWriteCount; i++)
        if (DenyWrite[i].Device == info.st_dev && DenyWrite[i].Inode == info.st_ino)
            return true;
    return false;
}

// Opens a host file; a folder is refused, as Win32 refuses to open one,
// and so is writing to a file that an open file denies writes to.
static HFILE OpenHost(LPCSTR path, int flags)
{
    char host[HostPathSize];
    if (!NativeHostPath(path, host, sizeof host)) {
        LastError = 206;  // ERROR_FILENAME_EXCED_RANGE
        return HFILE_ERROR;
    }
    if ((flags & (O_WRONLY | O_RDWR)) && IsWriteDenied(host)) {
        LastError = 32;  // ERROR_SHARING_VIOLATION
        return HFILE_ERROR;
    }
    int fd = open(host, flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetErrorFromErrno();
        return HFILE_ERROR;
    }
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        LastError = 5;
        return HFILE_ERROR;
    }
    return fd;
}

// Opens an existing file for the access that mode asks.
HFILE _lopen(LPCSTR path, int mode)
{
    int access = mode & 3;
    int flags = access == OF_WRITE ? O_WRONLY : access == OF_READWRITE ? O_RDWR : O_RDONLY;
    int share = mode & 0x70;
    bool denyWrite = share == OF_SHARE_DENY_WRITE || share == OF_SHARE_EXCLUSIVE;
    if (denyWrite && DenyWriteCount == MaxDenyWrite) {
        LastError = 4;  // ERROR_TOO_MANY_OPEN_FILES
        return HFILE_ERROR;
    }
    HFILE file = OpenHost(path, flags);
    struct stat info;
    if (file != HFILE_ERROR && denyWrite && fstat(file, &info) == 0)
        DenyWrite[DenyWriteCount++] = { file, info.st_dev, info.st_ino };
    return file;
}

// Creates a file, or truncates an existing one, for reading and writing.
HFILE _lcreat(LPCSTR path, int attribute)
{
    (void)attribute;  // hidden, system and read-only have no host meaning here
    return OpenHost(path, O_RDWR | O_CREAT | O_TRUNC);
}

// Reads up to count bytes; fewer only at the end of the file.
UINT _lread(HFILE file, LPVOID buffer, UINT count)
{
    if (NativeFaultDue(FaultRead))
        count /= 2;
    size_t done = 0;
    while (done < count) {
        ssize_t n = read(file, (char*)buffer + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            SetErrorFromErrno();
            return done ? (UINT)done : (UINT)HFILE_ERROR;
        }
        if (n == 0)
            break;
        done += (size_t)n;
    }
    return (UINT)done;
}

// Writes count bytes; fewer, or HFILE_ERROR, when the disk is full.
UINT _lwrite(HFILE file, LPCSTR buffer, UINT count)
{
    if (NativeFaultDue(FaultWrite)) {
        count /= 2;
        LastError = 112;
    }
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(file, buffer + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            SetErrorFromErrno();
            return done ? (UINT)done : (UINT)HFILE_ERROR;
        }
        done += (size_t)n;
    }
    return (UINT)done;
}

// Moves the file position by a signed 32-bit offset, as SetFilePointer
// does without a high part: the new position must lie between 0 and
// 0xFFFFFFFF, else the move fails (ERROR_NEGATIVE_SEEK before the start,
// ERROR_INVALID_PARAMETER beyond 4 GB) and the position stays. On success
// the result is the new position's 32 bits as a LONG, so a position of
// 2 GB or more comes back negative, and 0xFFFFFFFF as HFILE_ERROR.
LONG _llseek(HFILE file, LONG offset, int origin)
{
    off_t base;
    if (origin == FILE_CURRENT)
        base = lseek(file, 0, SEEK_CUR);
    else if (origin == FILE_END)
        base = lseek(file, 0, SEEK_END);
    else
        base = 0;
    if (base < 0) {
        SetErrorFromErrno();
        return HFILE_ERROR;
    }
    int64_t target = (int64_t)base + offset;
    if (target < 0) {
        LastError = 131;  // ERROR_NEGATIVE_SEEK
        return HFILE_ERROR;
    }
    if (target > 0xFFFFFFFFll) {
        LastError = 87;   // ERROR_INVALID_PARAMETER
        return HFILE_ERROR;
    }
    if (lseek(file, (off_t)target, SEEK_SET) < 0) {
        SetErrorFromErrno();
        return HFILE_ERROR;
    }
    return (LONG)(uint32_t)target;
}

// Closes a file, and ends the writes it denied.
HFILE _lclose(HFILE file)
{
    for (int i = 0; i < DenyWriteCount; i++)
        if (DenyWrite[i].Fd == file) {
            DenyWrite[i] = DenyWrite[--DenyWriteCount];
            break;
        }
    if (close(file) != 0) {
        SetErrorFromErrno();
        return HFILE_ERROR;
    }
    return 0;
}

// Deletes a file.
BOOL DeleteFileA(LPCSTR path)
{
    char host[HostPathSize];
    if (!NativeHostPath(path, host, sizeof host))
        return FALSE;
    if (unlink(host) != 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

// ---- File times ---------------------------------------------------------

static const uint64_t TicksPerSecond = 10000000ull;
static const uint64_t EpochDifference = 11644473600ull;  // 1601 to 1970, in seconds

// A file time as one 64-bit count.
static uint64_t TicksOf(const FILETIME* time)
{
    return ((uint64_t)time->dwHighDateTime << 32) | time->dwLowDateTime;
}

// Stores a 64-bit count in a file time.
static void SetTicks(FILETIME* time, uint64_t ticks)
{
    time->dwLowDateTime = (DWORD)ticks;
    time->dwHighDateTime = (DWORD)(ticks >> 32);
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
static int64_t DaysFromCivil(int year, unsigned month, unsigned day)
{
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = (unsigned)(year - era * 400);
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (int64_t)doe - 719468;
}

// Days of a month, February of leap years included.
static unsigned DaysInMonth(int year, unsigned month)
{
    static const unsigned char days[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// A DOS date and time as a file time; FALSE for a field out of range.
BOOL DosDateTimeToFileTime(WORD date, WORD time, FILETIME* fileTime)
{
    int year = 1980 + (date >> 9);
    unsigned month = (date >> 5) & 15, day = date & 31;
    unsigned hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return FALSE;
    int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    SetTicks(fileTime, ((uint64_t)seconds + EpochDifference) * TicksPerSecond);
    return TRUE;
}

// A file time as a DOS date and time (1980 to 2107).
BOOL FileTimeToDosDateTime(const FILETIME* fileTime, WORD* date, WORD* time)
{
    time_t seconds = (time_t)(TicksOf(fileTime) / TicksPerSecond - EpochDifference);
    struct tm fields;
    if (!gmtime_r(&seconds, &fields) || fields.tm_year < 80 || fields.tm_year > 207)
        return FALSE;
    *date = (WORD)(((fields.tm_year - 80) << 9) | ((fields.tm_mon + 1) << 5) | fields.tm_mday);
    *time = (WORD)((fields.tm_hour << 11) | (fields.tm_min << 5) | (fields.tm_sec / 2));
    return TRUE;
}

// The host's present offset of local time from UTC, in file-time ticks,
// as an unsigned count, so that adding or taking it away wraps as Win32's
// 64-bit arithmetic does.
static uint64_t CurrentUtcOffsetTicks(void)
{
    time_t now = time(0);
    struct tm fields;
    localtime_r(&now, &fields);
    return (uint64_t)((int64_t)fields.tm_gmtoff * (int64_t)TicksPerSecond);
}

// Local time to UTC by the present offset. Like Win32 it never fails: the
// 64-bit count wraps, so a zeroed local time west of UTC becomes 1601 plus
// the bias, and east of UTC a time past 2^63 that SetFileTime refuses.
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc)
{
    SetTicks(utc, TicksOf(local) - CurrentUtcOffsetTicks());
    return TRUE;
}

// UTC to local time by the present offset.
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local)
{
    SetTicks(local, TicksOf(utc) + CurrentUtcOffsetTicks());
    return TRUE;
}

// Whether a file time leaves that time of the file as it is: none given,
// all zero, or both halves 0xFFFFFFFF (Win32's "do not change").
static bool LeavesTime(const FILETIME* time)
{
    return !time || TicksOf(time) == 0 || TicksOf(time) == ~0ull;
}

// A file time that SetFileTime refuses: above 2^63 - 1 (negative as the
// signed count Win32 keeps).
static bool IsInvalidTime(const FILETIME* time)
{
    return !LeavesTime(time) && (TicksOf(time) >> 63) != 0;
}

// A host time for futimens, 1601 and later; UTIME_OMIT for one left alone.
static struct timespec HostTime(const FILETIME* time)
{
    struct timespec hostTime;
    if (LeavesTime(time)) {
        hostTime.tv_sec = 0;
        hostTime.tv_nsec = UTIME_OMIT;
        return hostTime;
    }
    uint64_t ticks = TicksOf(time);
    hostTime.tv_sec = (time_t)((int64_t)(ticks / TicksPerSecond) - (int64_t)EpochDifference);
    hostTime.tv_nsec = (long)(ticks % TicksPerSecond) * 100;
    return hostTime;
}

// Sets the access and last-write times; any time from 1601 on, as Win32
// does, and FALSE with ERROR_INVALID_PARAMETER for a count above 2^63 - 1.
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access,
                 const FILETIME* write)
{
    (void)creation;  // the host keeps no settable creation time
    if (IsInvalidTime(creation) || IsInvalidTime(access) || IsInvalidTime(write)) {
        LastError = 87;
        return FALSE;
    }
    struct timespec times[2] = { HostTime(access), HostTime(write) };
    if (futimens((int)(intptr_t)file, times) != 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

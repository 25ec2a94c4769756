// The Win32 calls on which the engine's handling of hostile archives rests,
// in both builds: under Wine these are the real ones, natively the
// stand-in's, so a stand-in that differs from Win32 fails here rather than
// hiding a fault of the engine.
#include "win32.h"
#include <gtest/gtest.h>
#include <stdio.h>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

struct DosCase {
    const char* Name;
    WORD Date, Time;
    bool Converts;
};

// The case in the test log by its name, not as a byte dump.
static void PrintTo(const DosCase& c, std::ostream* out)
{
    *out << c.Name;
}

const DosCase DosCases[] = {
    { "FirstDay", (0 << 9) | (1 << 5) | 1, 0, true },
    { "LastDay", (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29, true },
    { "LeapDay", (0 << 9) | (2 << 5) | 29, 0, true },
    { "JanuaryThirtyOne", (0 << 9) | (1 << 5) | 31, 0, true },
    { "DateZero", 0, 0, false },
    { "DayZero", (0 << 9) | (1 << 5) | 0, 0, false },
    { "MonthZero", (0 << 9) | (0 << 5) | 1, 0, false },
    { "MonthThirteen", (0 << 9) | (13 << 5) | 1, 0, false },
    { "FebruaryThirty", (0 << 9) | (2 << 5) | 30, 0, false },
    { "AprilThirtyOne", (0 << 9) | (4 << 5) | 31, 0, false },
    { "HourTwentyFour", (0 << 9) | (1 << 5) | 1, 24 << 11, false },
    { "MinuteSixty", (0 << 9) | (1 << 5) | 1, 60 << 5, false },
    { "SecondSixty", (0 << 9) | (1 << 5) | 1, 30, false },
};

class DosDateCall : public ::testing::TestWithParam<DosCase> {};

// DosDateTimeToFileTime accepts the days that exist, with the documented
// field ranges, and fails for any other.
TEST_P(DosDateCall, ConvertsOnlyDaysThatExist)
{
    const DosCase& c = GetParam();
    FILETIME time = { 0, 0 };
    EXPECT_EQ(c.Converts, DosDateTimeToFileTime(c.Date, c.Time, &time) != FALSE);
    if (c.Converts) {
        WORD date, back;
        ASSERT_TRUE(FileTimeToDosDateTime(&time, &date, &back));
        EXPECT_EQ(c.Date, date);
        EXPECT_EQ(c.Time, back);
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, DosDateCall, ::testing::ValuesIn(DosCases),
                         [](const ::testing::TestParamInfo<DosCase>& info) {
                             return std::string(info.param.Name);
                         });

// LocalFileTimeToFileTime never fails: a zeroed local time becomes 0 minus
// the bias, which is 1601 plus the bias west of UTC. This is the time that
// a stamp from an unchecked conversion would have carried.
TEST(Calls, LocalTimeOfZeroIsMovedByTheBias)
{
    FILETIME local = { 0, 0 }, utc = { 1, 1 };
    EXPECT_TRUE(LocalFileTimeToFileTime(&local, &utc));
    FILETIME back = { 1, 1 };
    EXPECT_TRUE(FileTimeToLocalFileTime(&utc, &back));
    EXPECT_EQ(0u, back.dwLowDateTime);
    EXPECT_EQ(0u, back.dwHighDateTime);
}

// A temporary file of the test's own, as an _l file.
struct TemporaryFile {
    std::string Path;
    TemporaryFile()
    {
#ifdef _WIN32
        char folder[MAX_PATH], name[MAX_PATH];
        GetTempPathA(sizeof folder, folder);
        GetTempFileNameA(folder, "kxc", 0, name);
        Path = name;
#else
        char name[] = "/tmp/kxcallsXXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        Path = name;
#endif
    }
    ~TemporaryFile() { DeleteFileA(Path.c_str()); }
};

// 100 ns units from 1601 to 1970.
const unsigned long long UnixEpoch = 116444736000000000ull;

// A file time from one 64-bit count.
FILETIME Ticks(unsigned long long ticks)
{
    FILETIME time = { (DWORD)ticks, (DWORD)(ticks >> 32) };
    return time;
}

// The 64-bit count of a file time.
unsigned long long TicksOf(const FILETIME& time)
{
    return (unsigned long long)time.dwHighDateTime << 32 | time.dwLowDateTime;
}

// The last-write time of a file, read back by name.
unsigned long long WrittenTicks(const std::string& path)
{
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return TicksOf(data.ftLastWriteTime);
#else
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return 0;
    return (unsigned long long)((long long)info.st_mtime * 10000000 + (long long)UnixEpoch) +
           (unsigned long long)info.st_mtim.tv_nsec / 100;
#endif
}

// SetFileTime sets a last-write time after 1970 exactly; leaves the time
// alone for all zeros and all ones; fails for a count above 2^63 - 1.
TEST(Calls, SetFileTimeTakesWhatWin32Takes)
{
    TemporaryFile temporary;
    HFILE file = _lopen(temporary.Path.c_str(), OF_READWRITE);
    ASSERT_NE(HFILE_ERROR, file);
    HANDLE handle = (HANDLE)(INT_PTR)file;
    FILETIME set = Ticks(UnixEpoch + 1700000000ull * 10000000 + 1234567);
    EXPECT_TRUE(SetFileTime(handle, NULL, NULL, &set));
    _lclose(file);
    EXPECT_EQ(TicksOf(set), WrittenTicks(temporary.Path));
    const FILETIME unchanged[] = { Ticks(0), Ticks(~0ull) };
    for (const FILETIME& time : unchanged) {
        file = _lopen(temporary.Path.c_str(), OF_READWRITE);
        EXPECT_TRUE(SetFileTime((HANDLE)(INT_PTR)file, NULL, NULL, &time));
        _lclose(file);
        EXPECT_EQ(TicksOf(set), WrittenTicks(temporary.Path));
    }
    file = _lopen(temporary.Path.c_str(), OF_READWRITE);
    FILETIME negative = Ticks(1ull << 63);
    EXPECT_FALSE(SetFileTime((HANDLE)(INT_PTR)file, NULL, NULL, &negative));
    _lclose(file);
    EXPECT_EQ(TicksOf(set), WrittenTicks(temporary.Path));
}

// _llseek takes a signed offset and gives the new position back as a
// LONG: positions of 2 GB and more come back negative, and a move before
// the start fails without moving. The file is 3 GB with nothing stored.
TEST(Calls, LlseekBeyondTwoGigabytes)
{
    TemporaryFile temporary;
#ifdef _WIN32
    HANDLE handle = CreateFileA(temporary.Path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, handle);
    LARGE_INTEGER size;
    size.QuadPart = 0xC0000000ll;
    ASSERT_TRUE(SetFilePointerEx(handle, size, NULL, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(handle));
    CloseHandle(handle);
#else
    ASSERT_EQ(0, truncate(temporary.Path.c_str(), 0xC0000000ll));
#endif
    HFILE file = _lopen(temporary.Path.c_str(), OF_READ);
    ASSERT_NE(HFILE_ERROR, file);
    EXPECT_EQ(0x7FFFFFFF, _llseek(file, 0x7FFFFFFF, FILE_CURRENT));
    EXPECT_EQ((LONG)0xFFFFFFFEu, _llseek(file, 0x7FFFFFFF, FILE_CURRENT));
    EXPECT_EQ((LONG)0xFFFFFFFEu, _llseek(file, 0, FILE_CURRENT));
    EXPECT_EQ((LONG)0xBFFFFFFCu, _llseek(file, (LONG)0xBFFFFFFCu - (LONG)0xFFFFFFFEu, FILE_CURRENT));
    char bytes[8];
    EXPECT_EQ(4u, _lread(file, bytes, sizeof bytes));  // the last 4 bytes of the file
    EXPECT_EQ(5, _llseek(file, 5, FILE_BEGIN));
    EXPECT_EQ(HFILE_ERROR, _llseek(file, -6, FILE_CURRENT));
    EXPECT_EQ(5, _llseek(file, 0, FILE_CURRENT));
    EXPECT_EQ(HFILE_ERROR, _llseek(file, -1, FILE_BEGIN));
    EXPECT_EQ(5, _llseek(file, 0, FILE_CURRENT));
    _lclose(file);
}

#ifndef _WIN32
// Beyond 4 GB a move without a high part fails and leaves the position, as
// SetFilePointer is documented to do. (Wine moves the position and returns
// its low 32 bits; the engine never asks for such a move, so it depends on
// neither.)
TEST(Calls, LlseekBeyondFourGigabytesFails)
{
    TemporaryFile temporary;
    HFILE file = _lopen(temporary.Path.c_str(), OF_READ);
    ASSERT_NE(HFILE_ERROR, file);
    EXPECT_EQ(0x7FFFFFFF, _llseek(file, 0x7FFFFFFF, FILE_BEGIN));
    EXPECT_EQ((LONG)0xFFFFFFFEu, _llseek(file, 0x7FFFFFFF, FILE_CURRENT));
    EXPECT_EQ((LONG)0xFFFFFFFEu, _llseek(file, 0, FILE_CURRENT));
    EXPECT_EQ(HFILE_ERROR, _llseek(file, 2, FILE_CURRENT));
    EXPECT_EQ(87u, GetLastError());
    EXPECT_EQ((LONG)0xFFFFFFFEu, _llseek(file, 0, FILE_CURRENT));
    EXPECT_EQ(HFILE_ERROR, _llseek(file, 1, FILE_CURRENT));  // 0xFFFFFFFF: valid, but reads as the error
    _lclose(file);
}
#endif

// UTF-8 to UTF-16 with MB_ERR_INVALID_CHARS, then to the ANSI code page
// (Windows-1252, as Wine gives it here) with WC_NO_BEST_FIT_CHARS: the two
// calls by which the engine takes names flagged UTF-8. A sequence that is
// no UTF-8 fails the first; a character that Windows-1252 lacks sets the
// used-default flag of the second (each unit of a surrogate pair).
struct ConversionCase {
    const char* Name;
    const char* Utf8;
    std::vector<WCHAR> Units;  // empty: the first call fails, no translation
    const char* Ansi;
    bool Exact;
};

// The case in the test log by its name, not as a byte dump.
static void PrintTo(const ConversionCase& c, std::ostream* out)
{
    *out << c.Name;
}

const ConversionCase ConversionCases[] = {
    { "Umlaut", "M\xC3\xBCller", { 'M', 0xFC, 'l', 'l', 'e', 'r' }, "M\xFCller", true },
    { "Euro", "\xE2\x82\xAC", { 0x20AC }, "\x80", true },
    { "Ascii", "a/b.txt", { 'a', '/', 'b', '.', 't', 'x', 't' }, "a/b.txt", true },
    { "FullwidthSolidus", "\xEF\xBC\x8F", { 0xFF0F }, "?", false },
    { "AWithMacron", "\xC4\x81", { 0x0101 }, "?", false },
    { "OutsideTheBasicPlane", "\xF0\x9F\x98\x80", { 0xD83D, 0xDE00 }, "??", false },
    { "Overlong", "\xC0\xAF", {}, nullptr, false },
    { "EncodedSurrogate", "\xED\xA0\x80", {}, nullptr, false },
    { "CutShort", "ab\xE2\x82", {}, nullptr, false },
    { "BadContinuation", "\xC3\x28", {}, nullptr, false },
    { "NoLeadByte", "\x80", {}, nullptr, false },
    { "AboveTheLastCodePoint", "\xF4\x90\x80\x80", {}, nullptr, false },
};

class ConversionCall : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionCall, ExactOrFlagged)
{
    const ConversionCase& c = GetParam();
    int length = (int)strlen(c.Utf8);
    WCHAR wide[16];
    SetLastError(0);
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.Utf8, length, wide, 16);
    if (c.Units.empty()) {
        EXPECT_EQ(0, units);
        EXPECT_EQ((DWORD)ERROR_NO_UNICODE_TRANSLATION, GetLastError());
        return;
    }
    ASSERT_EQ((int)c.Units.size(), units);
    EXPECT_EQ(c.Units, std::vector<WCHAR>(wide, wide + units));
    EXPECT_EQ(units, MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.Utf8, length, NULL, 0));
    char ansi[16];
    BOOL lossy = c.Exact;  // the opposite of what the call must write
    int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, units, ansi, 16, NULL, &lossy);
    EXPECT_EQ(std::string(c.Ansi), std::string(ansi, bytes > 0 ? (size_t)bytes : 0));
    EXPECT_EQ(!c.Exact, lossy != FALSE);
}

INSTANTIATE_TEST_SUITE_P(Calls, ConversionCall, ::testing::ValuesIn(ConversionCases),
                         [](const ::testing::TestParamInfo<ConversionCase>& info) {
                             return std::string(info.param.Name);
                         });

// The rest of the two calls' contract: a length of -1 takes the
// terminator too, a buffer too small fails with ERROR_INSUFFICIENT_BUFFER,
// a length of 0 with ERROR_INVALID_PARAMETER; without the flags an invalid
// sequence becomes U+FFFD and a lone surrogate its UTF-8 form; a default
// character of the caller's replaces what the code page lacks.
TEST(Calls, ConversionEdges)
{
    WCHAR wide[8];
    EXPECT_EQ(3, MultiByteToWideChar(CP_UTF8, 0, "ab", -1, wide, 8));
    EXPECT_EQ(0, wide[2]);
    SetLastError(0);
    EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 2));
    EXPECT_EQ((DWORD)ERROR_INSUFFICIENT_BUFFER, GetLastError());
    SetLastError(0);
    EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, 0, "abc", 0, wide, 8));
    EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, GetLastError());
    EXPECT_EQ(2, MultiByteToWideChar(CP_UTF8, 0, "\xC3(", 2, wide, 8));
    EXPECT_EQ((std::vector<WCHAR>{ 0xFFFD, '(' }), std::vector<WCHAR>(wide, wide + 2));

    const WCHAR lone[] = { 'x', 0xD800 };
    char bytes[8];
    EXPECT_EQ(4, WideCharToMultiByte(CP_UTF8, 0, lone, 2, bytes, 8, NULL, NULL));
    EXPECT_EQ(std::string("x\xEF\xBF\xBD"), std::string(bytes, 4));
    SetLastError(0);
    EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 2, bytes, 8, NULL, NULL));
    EXPECT_EQ((DWORD)ERROR_NO_UNICODE_TRANSLATION, GetLastError());
    const WCHAR text[] = { 0x20AC, 0x0101, 'z' };
    BOOL lossy = FALSE;
    EXPECT_EQ(3, WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, 3, bytes, 8, "#", &lossy));
    EXPECT_EQ(std::string("\x80#z"), std::string(bytes, 3));
    EXPECT_TRUE(lossy);
    EXPECT_EQ(3, WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, 3, NULL, 0, NULL, NULL));
    SetLastError(0);
    EXPECT_EQ(0, WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, 3, bytes, 2, NULL, NULL));
    EXPECT_EQ((DWORD)ERROR_INSUFFICIENT_BUFFER, GetLastError());
}

#ifndef _WIN32
// Arguments that the documentation rules out fail in the stand-in as it
// says: flags other than MB_ERR_INVALID_CHARS for UTF-8, WC_ERR_INVALID_CHARS
// towards a single-byte set, a default character or its flag for UTF-8,
// an unknown code page. (Wine takes the first three and converts; the
// engine passes none of them.)
TEST(Calls, ConversionArgumentsRuledOut)
{
    WCHAR wide[4];
    char bytes[4];
    BOOL used;
    const WCHAR a[] = { 'a' };
    SetLastError(0);
    EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, 0x1, "a", 1, wide, 4));
    EXPECT_EQ((DWORD)ERROR_INVALID_FLAGS, GetLastError());
    SetLastError(0);
    EXPECT_EQ(0, WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, a, 1, bytes, 4, NULL, NULL));
    EXPECT_EQ((DWORD)ERROR_INVALID_FLAGS, GetLastError());
    SetLastError(0);
    EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, 0, a, 1, bytes, 4, NULL, &used));
    EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, GetLastError());
    SetLastError(0);
    EXPECT_EQ(0, MultiByteToWideChar(932, 0, "a", 1, wide, 4));
    EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, GetLastError());
    EXPECT_EQ(1, MultiByteToWideChar(CP_OEMCP, MB_ERR_INVALID_CHARS, "\x81", 1, wide, 4));
    EXPECT_EQ(0xFC, wide[0]);
}
#endif

}  // namespace

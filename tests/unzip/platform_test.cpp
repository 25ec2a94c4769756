// The native stand-in's Win32 behaviour that the engine relies on.
#include "win32.h"
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <stdlib.h>
#include <unistd.h>

namespace {

TEST(NativePlatform, HostPathsAreUtf8WithSlashes)
{
    char host[64];
    // Both backslashes become slashes, and the two ANSI bytes grow to two and three UTF-8 bytes.
    ASSERT_TRUE(NativeHostPath("a\\caf\xE9\\\x80.txt", host, sizeof host));
    EXPECT_STREQ("a/caf\xC3\xA9/\xE2\x82\xAC.txt", host);
    // Three characters of two bytes each need 6 bytes plus the terminator, so a buffer of 6 is one
    // short and the call fails.
    EXPECT_FALSE(NativeHostPath("\xE9\xE9\xE9", host, 6));
}

TEST(NativePlatform, OemAndAnsiTables)
{
    // Each pair is checked in both directions, so only characters that map one to one between the
    // code pages belong here.
    struct { unsigned char Oem, Ansi; } pairs[] = {
        { 0x82, 0xE9 }, { 0x81, 0xFC }, { 0x9C, 0xA3 }, { 0xE1, 0xDF }, { 0xFF, 0xA0 },
        { 0x9F, 0x83 }, { 0xF8, 0xB0 }, { 'A', 'A' },
    };
    for (auto pair : pairs) {
        char text[2] = { (char)pair.Oem, 0 };
        // Source and target are the same buffer: the conversion has to work in place.
        OemToCharA(text, text);
        EXPECT_EQ(pair.Ansi, (unsigned char)text[0]) << (int)pair.Oem;
        CharToOemA(text, text);
        EXPECT_EQ(pair.Oem, (unsigned char)text[0]) << (int)pair.Ansi;
    }
    char box[] = "\xC9\xCD\xBB";  // box drawing has no ANSI form
    OemToCharA(box, box);
    EXPECT_STREQ("???", box);
    char euro[] = "\x80";
    CharToOemA(euro, euro);
    EXPECT_STREQ("?", euro);
}

TEST(NativePlatform, CaseInsensitiveCompare)
{
    EXPECT_EQ(0, lstrcmpiA("Sub/File.TXT", "sub/file.txt"));
    EXPECT_EQ(0, lstrcmpiA("\xC9T\xC9", "\xE9t\xE9"));
    // This pair lies 0x10 apart, not 0x20 as ASCII letters do, so folding by a fixed offset would
    // miss it.
    EXPECT_EQ(0, lstrcmpiA("\x8A", "\x9A"));
    EXPECT_NE(0, lstrcmpiA("a/b", "a\\b"));
    EXPECT_LT(lstrcmpiA("abc", "abd"), 0);
    EXPECT_GT(lstrcmpiA("abcd", "ABC"), 0);
}

TEST(NativePlatform, DosDateTime)
{
    FILETIME time;
    // The date word holds the year since 1980 from bit 9, the month from bit 5 and the day below;
    // ticks are 100 ns units since 1601.
    ASSERT_TRUE(DosDateTimeToFileTime((0 << 9) | (1 << 5) | 1, 0, &time));
    uint64_t ticks = ((uint64_t)time.dwHighDateTime << 32) | time.dwLowDateTime;
    EXPECT_EQ(119600064000000000ull, ticks);  // 1980-01-01 00:00:00
    WORD date, clock;
    // 2026-02-28 23:59:58: seconds are stored halved, so 29 means 58 and the round trip loses
    // nothing.
    ASSERT_TRUE(DosDateTimeToFileTime((46 << 9) | (2 << 5) | 28, (23 << 11) | (59 << 5) | 29, &time));
    ASSERT_TRUE(FileTimeToDosDateTime(&time, &date, &clock));
    EXPECT_EQ((46 << 9) | (2 << 5) | 28, date);
    EXPECT_EQ((23 << 11) | (59 << 5) | 29, clock);
    EXPECT_FALSE(DosDateTimeToFileTime((46 << 9) | (2 << 5) | 29, 0, &time));  // 2026-02-29
    // Month 13, day 0 and hour 24 all fit their bit fields, so the conversion itself must refuse
    // them.
    EXPECT_FALSE(DosDateTimeToFileTime((0 << 9) | (13 << 5) | 1, 0, &time));
    EXPECT_FALSE(DosDateTimeToFileTime((0 << 9) | (1 << 5) | 0, 0, &time));
    EXPECT_FALSE(DosDateTimeToFileTime((0 << 9) | (1 << 5) | 1, 24 << 11, &time));
    EXPECT_FALSE(DosDateTimeToFileTime((0 << 9) | (1 << 5) | 1, 30, &time));  // 60 seconds
}

TEST(NativePlatform, MovableGlobalMemory)
{
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 32776);
    ASSERT_TRUE(memory);
    unsigned char* data = (unsigned char*)GlobalLock(memory);
    ASSERT_TRUE(data);
    for (int i = 0; i < 32776; i++)
        ASSERT_EQ(0, data[i]);
    EXPECT_EQ(memory, GlobalHandle(data));
    EXPECT_FALSE(GlobalUnlock(memory));  // lock count back to 0
    EXPECT_EQ((HGLOBAL)0, GlobalFree(memory));
}

TEST(NativePlatform, InjectedAllocationFailure)
{
    // The 2 fails the second allocation only; NativeAllocate and GlobalAlloc share one count,
    // which includes the failed call.
    NativeFaults faults = { 2, 0, 0 };
    NativeInjectFaults(&faults);
    void* first = NativeAllocate(10);
    HGLOBAL second = GlobalAlloc(GMEM_MOVEABLE, 10);
    void* third = NativeAllocate(10);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_TRUE(third);
    EXPECT_EQ(3u, NativeGetCallCounts().Allocations);
    free(first);
    free(third);
    NativeInjectFaults(NULL);
}

LRESULT Record(HWND, UINT message, WPARAM wParam, LPARAM);
std::string Log;
LRESULT Record(HWND, UINT message, WPARAM wParam, LPARAM)
{
    Log += std::to_string(message) + ":" + std::to_string(wParam) + " ";
    // Doubling wParam makes the reply distinct: 21 sent must come back as 42.
    return (LRESULT)wParam * 2;
}

TEST(NativePlatform, MessagesAndQueue)
{
    HWND window = NativeCreateWindow(Record);
    Log.clear();
    EXPECT_EQ(42, SendMessageA(window, 1000, 21, 0));
    EXPECT_TRUE(PostMessageA(window, 1001, 1, 0));
    EXPECT_TRUE(PostMessageA(window, 1002, 2, 0));
    MSG msg;
    // The filter passes over 1001 at the head of the queue, and PM_NOREMOVE leaves 1002 there for
    // the loop below.
    EXPECT_TRUE(PeekMessageA(&msg, NULL, 1002, 1002, PM_NOREMOVE));
    EXPECT_EQ(1002u, msg.message);
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    EXPECT_EQ("1000:21 1001:1 1002:2 ", Log);
    NativeDestroyWindow(window);
    EXPECT_EQ(0, SendMessageA(window, 1000, 1, 0));
    EXPECT_FALSE(PostMessageA(window, 1000, 1, 0));
}

TEST(NativePlatform, FileCalls)
{
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char folder[] = "/tmp/kxplatXXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::string path = std::string(folder) + "\\f\xE9.bin";
    HFILE file = _lcreat(path.c_str(), 0);
    ASSERT_NE(HFILE_ERROR, file);
    EXPECT_EQ(5u, _lwrite(file, "hello", 5));
    EXPECT_EQ(0, _lclose(file));
    file = _lopen(path.c_str(), OF_READ | OF_SHARE_DENY_WRITE);
    ASSERT_NE(HFILE_ERROR, file);
    EXPECT_EQ(HFILE_ERROR, _llseek(file, -1, FILE_BEGIN));
    EXPECT_EQ(3, _llseek(file, 3, FILE_BEGIN));
    char buffer[8] = {};
    // From offset 3 only 2 of the 8 bytes asked for remain; the zeroed buffer terminates the text.
    EXPECT_EQ(2u, _lread(file, buffer, 8));
    EXPECT_STREQ("lo", buffer);
    // The position is 5 after the read, so going back 6 would land before the start.
    EXPECT_EQ(HFILE_ERROR, _llseek(file, -6, FILE_CURRENT));
    _lclose(file);
    // A folder must be refused even though a plain POSIX open for reading would accept it.
    EXPECT_EQ(HFILE_ERROR, _lopen(folder, OF_READ));
    EXPECT_TRUE(DeleteFileA(path.c_str()));
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_EQ(HFILE_ERROR, _lopen(path.c_str(), OF_READ));
    // 2 is ERROR_FILE_NOT_FOUND, read directly after the failed open before another call can
    // replace it.
    EXPECT_EQ(2u, GetLastError());
    // rmdir removes only an empty folder, so the file has to be deleted first.
    rmdir(folder);
}

}  // namespace

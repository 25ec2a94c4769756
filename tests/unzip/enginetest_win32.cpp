// The engine tests' harness on Windows (under Wine): the same EngineTest as
// the native one, over the real kernel32 and user32. A temporary folder of
// the real file system per test, the boxes that the engine shows seen by a
// CBT hook on the test's thread and answered with OK, and NotifyWindow a
// real window whose messages from WM_USER on are recorded.
#include "enginetest.h"
#include "boxstyle.h"
#include "setupstate.h"
#include "foldertree.h"
#include <algorithm>
#include <string.h>

const char FolderSeparator[] = "\\";

static EngineTest* Current;
static HHOOK BoxHook;
static HWND LastBox;  // the box already recorded: activation comes more than once

// Records a message box of this thread once and answers it with OK. A box
// without a caption of its own shows the system's "Error".
static LRESULT CALLBACK BoxHookProcedure(int code, WPARAM wParam, LPARAM lParam)
{
    HWND box = (HWND)wParam;
    if (code == HCBT_ACTIVATE && Current && box != LastBox &&
        GetWindowThreadProcessId(box, NULL) == GetCurrentThreadId() && IsMessageBoxWindow(box)) {
        LastBox = box;
        char text[1100] = "", caption[256] = "";
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        GetWindowTextA(box, caption, sizeof caption);
        UINT style = ReadBoxButtons(box) | ReadBoxIcon(box);
        Current->Boxes.push_back(
            RecordedBox{ GetWindow(box, GW_OWNER), text, strcmp(caption, "Error") != 0, style });
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(box, IDOK));
    }
    return CallNextHookEx(BoxHook, code, wParam, lParam);
}

// NotifyWindow's procedure: records the messages from WM_USER on (the
// system's own are not the engine's).
static LRESULT CALLBACK NotifyProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message < WM_USER || !Current)
        return DefWindowProcA(window, message, wParam, lParam);
    return Current->Notified(message, wParam, lParam);
}

// A new folder name in the temporary folder, without a '.' (the ".ZIP"
// rule looks at the whole path).
static std::string NewTemporaryFolder(void)
{
    static unsigned serial;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    for (;;) {
        char name[MAX_PATH];
        wsprintfA(name, "%skxu%lx%lx", temp, GetCurrentProcessId(), ++serial);
        if (CreateDirectoryA(name, NULL))
            return name;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return "";
    }
}

// A fresh folder, the notify window and the box hook for each test.
void EngineTest::SetUp()
{
    Current = this;
    Root = NewTemporaryFolder();
    ASSERT_FALSE(Root.empty());
    Out = Root + "\\out";
    MakeFolder(Out);
    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = NotifyProcedure;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "EngineTestNotify";
    RegisterClassA(&windowClass);
    Notify = CreateWindowA("EngineTestNotify", "notify", WS_OVERLAPPED, 0, 0, 10, 10, NULL, NULL,
                           GetModuleHandleA(NULL), NULL);
    ASSERT_TRUE(Notify);
    LastBox = NULL;
    BoxHook = SetWindowsHookExA(WH_CBT, BoxHookProcedure, NULL, GetCurrentThreadId());
    ASSERT_TRUE(BoxHook);
    ResetEngineState();
}

// Undoes SetUp and deletes the test's folder.
void EngineTest::TearDown()
{
    if (BoxHook)
        UnhookWindowsHookEx(BoxHook);
    BoxHook = NULL;
    DestroyWindow(Notify);
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
    }
    if (!Root.empty())
        RemoveTree(Root);
    CancelRequested = 0;
    Current = NULL;
}

void EngineTest::MakeFolder(const std::string& path)
{
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), NULL)) << path;
}

bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// 100 ns units from 1601 to 1970.
static const long long UnixEpochTicks = 116444736000000000LL;

// Last-write time in seconds since 1970, rounded down.
long long FileMtime(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    long long ticks = (long long)data.ftLastWriteTime.dwHighDateTime << 32 |
                      data.ftLastWriteTime.dwLowDateTime;
    long long seconds = (ticks - UnixEpochTicks) / 10000000;
    return ticks < UnixEpochTicks && (ticks - UnixEpochTicks) % 10000000 ? seconds - 1 : seconds;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
static long long DaysFromCivil(int year, unsigned month, unsigned day)
{
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = (unsigned)(year - era * 400);
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long long)doe - 719468;
}

// The DOS date and time as local time, moved to UTC by the present bias.
long long ExpectedStamp(uint16_t date, uint16_t time)
{
    long long local = DaysFromCivil(1980 + (date >> 9), (date >> 5) & 15, date & 31) * 86400 +
                      (time >> 11) * 3600 + ((time >> 5) & 63) * 60 + (time & 31) * 2;
    // UTC = local time + bias, the bias in force now (daylight time included).
    TIME_ZONE_INFORMATION zone;
    DWORD which = GetTimeZoneInformation(&zone);
    long bias = zone.Bias + (which == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias
                             : which == TIME_ZONE_ID_STANDARD ? zone.StandardBias : 0);
    return local + bias * 60LL;
}

std::vector<std::string> ListFolder(const std::string& path)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, ".."))
            names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// The engine tests' harness natively: EngineTest over the platform stand-in,
// its message box hook and its windows, in a temporary folder per test.
#include "enginetest.h"
#include "setupstate.h"
#include <algorithm>
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

const char FolderSeparator[] = "/";

static EngineTest* Current;

static int RecordBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    Current->Boxes.push_back(RecordedBox{ owner, text ? text : "", caption != NULL, style });
    return IDOK;
}

// NotifyWindow's procedure: every message that reaches it is the engine's.
static LRESULT NotifyProcedure(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Current->Notified(message, wParam, lParam);
}

void EngineTest::SetUp()
{
    Current = this;
    char pattern[] = "/tmp/kxunzipXXXXXX";  // no '.' in it: the ".ZIP" rule looks
    ASSERT_TRUE(mkdtemp(pattern));
    Root = pattern;
    Out = Root + "/out";
    MakeFolder(Out);
    NativeSetMessageBoxHook(RecordBox);
    Notify = NativeCreateWindow(NotifyProcedure);
    NativeInjectFaults(NULL);
    ResetEngineState();
}

void EngineTest::TearDown()
{
    NativeInjectFaults(NULL);
    NativeDestroyWindow(Notify);
    NativeSetMessageBoxHook(NULL);
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
    }
    std::string command = "rm -rf '" + Root + "'";
    if (system(command.c_str()) != 0)
        ADD_FAILURE() << "cannot remove " << Root;
    CancelRequested = 0;
    Current = NULL;
}

void EngineTest::MakeFolder(const std::string& path)
{
    ASSERT_EQ(0, mkdir(path.c_str(), 0777)) << path;
}

bool FileExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

long long FileMtime(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return -1;
    return (long long)info.st_mtime;
}

long long ExpectedStamp(uint16_t date, uint16_t time)
{
    struct tm fields;
    memset(&fields, 0, sizeof fields);
    fields.tm_year = 80 + (date >> 9);
    fields.tm_mon = ((date >> 5) & 15) - 1;
    fields.tm_mday = date & 31;
    fields.tm_hour = time >> 11;
    fields.tm_min = (time >> 5) & 63;
    fields.tm_sec = (time & 31) * 2;
    time_t now = ::time(NULL);
    struct tm local;
    localtime_r(&now, &local);
    return (long long)timegm(&fields) - local.tm_gmtoff;
}

std::vector<std::string> ListFolder(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return names;
    while (struct dirent* entry = readdir(dir))
        if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, ".."))
            names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

#include "enginetest.h"
#include "engine.h"
#include "progress.h"
#include "setupstate.h"
#include <algorithm>
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

static EngineTest* Current;

std::ostream& operator<<(std::ostream& out, const SentMessage& sent)
{
    const char* name = sent.Message == PROGRESS_SETTEXT ? "PROGRESS_SETTEXT"
                       : sent.Message == PROGRESS_REPORT ? "PROGRESS_REPORT"
                                                         : "other";
    return out << "{" << name << " (" << sent.Message << "), wParam " << sent.WParam
               << ", lParam " << sent.LParam << ", \"" << sent.Text << "\"}";
}

SentMessage SetText(const std::string& name)
{
    return SentMessage{ PROGRESS_SETTEXT, 0, 1, name };
}

SentMessage Report(WPARAM units)
{
    return SentMessage{ PROGRESS_REPORT, units, 0, "" };
}

static int RecordBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    Current->Boxes.push_back(RecordedBox{ owner, text ? text : "", caption != NULL, style });
    return IDOK;
}

// NotifyWindow's procedure: records, answers PROGRESS_REPORT as told. The
// SETTEXT pointer is recorded as 1 (valid) and its text copied.
static LRESULT NotifyProcedure(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    SentMessage sent{ message, wParam, lParam, "" };
    if (message == PROGRESS_SETTEXT) {
        sent.Text = lParam ? (const char*)lParam : "";
        sent.LParam = lParam != 0;
    }
    Current->Sent.push_back(sent);
    if (Current->OnNotify)
        Current->OnNotify(message, wParam, lParam);
    return message == PROGRESS_REPORT ? Current->ReportReply : 0;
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
    CancelRequested = 0;
    // Each test starts with the built-in password in force.
    if (CurrentPassword != DefaultPassword)
        free(CurrentPassword);
    CurrentPassword = (char*)DefaultPassword;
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

std::string EngineTest::WriteFile(const std::string& name, const std::string& bytes)
{
    std::string path = Root + "/" + name;
    WriteWholeFile(path, bytes);
    return path;
}

std::string EngineTest::WriteArchive(const FixtureArchive& archive, const std::string& name)
{
    return WriteFile(name, BuildZip(archive));
}

ExtractRequest EngineTest::MakeRequest(const std::string& archive, const char* folder)
{
    static std::string archivePath;
    archivePath = archive;
    ExtractRequest request;
    memset(&request, 0, sizeof request);
    request.ArchivePath = archivePath.c_str();
    request.OutputFolder = folder;
    request.NotifyWindow = Notify;
    return request;
}

void EngineTest::Run(ExtractRequest& request)
{
    ASSERT_EQ(1, ExtractArchive(&request));
    EXPECT_FALSE(Busy);
    EXPECT_EQ(NULL, Window);
    EXPECT_EQ(NULL, InputBuffer);
    EXPECT_EQ(NULL, OutputBuffer);
    EXPECT_EQ(HFILE_ERROR, ArchiveFile);
    EXPECT_EQ(HFILE_ERROR, OutputFile);
}

void EngineTest::ExpectFailure(const ExtractRequest& request, const std::string& text)
{
    EXPECT_EQ(2, request.Result);
    ASSERT_EQ(1u, Boxes.size()) << "expected one box \"" << text << "\"";
    EXPECT_EQ(text, Boxes[0].Text);
    EXPECT_EQ(Notify, Boxes[0].Owner);
    EXPECT_FALSE(Boxes[0].HasCaption);
    EXPECT_EQ((UINT)(MB_OK | MB_ICONERROR), Boxes[0].Style);
}

std::string Backslashed(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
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

IncludeEntry* MakeIncludeList(const std::vector<std::string>& names)
{
    IncludeEntry* first = NULL;
    IncludeEntry** link = &first;
    for (const std::string& name : names) {
        IncludeEntry* entry = (IncludeEntry*)calloc(1, sizeof(IncludeEntry) + name.size());
        memcpy(entry->EntryName, name.c_str(), name.size() + 1);
        *link = entry;
        link = &entry->NextEntry;
    }
    return first;
}

void FreeIncludeList(IncludeEntry* list)
{
    while (list) {
        IncludeEntry* next = list->NextEntry;
        free(list);
        list = next;
    }
}

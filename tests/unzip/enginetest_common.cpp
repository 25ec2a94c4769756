// The part of the engine tests' harness that does not depend on the
// platform, compiled into the native tests and into the Windows ones: the
// requests, the checks after a run, the recording of NotifyWindow's messages.
// What touches folders, files, times and boxes is in enginetest.cpp (over the
// stand-in) and enginetest_win32.cpp (over kernel32 and user32).
#include "enginetest.h"
#include "engine.h"
#include "progress.h"
#include "setupstate.h"
#include <stdlib.h>
#include <string.h>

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

// Records a message that reached NotifyWindow and gives the answer the test
// set for PROGRESS_REPORT. The SETTEXT pointer is recorded as 1 (valid) and
// its text copied.
LRESULT EngineTest::Notified(UINT message, WPARAM wParam, LPARAM lParam)
{
    SentMessage sent{ message, wParam, lParam, "" };
    if (message == PROGRESS_SETTEXT) {
        sent.Text = lParam ? (const char*)lParam : "";
        sent.LParam = lParam != 0;
    }
    Sent.push_back(sent);
    if (OnNotify)
        OnNotify(message, wParam, lParam);
    return message == PROGRESS_REPORT ? ReportReply : 0;
}

// The engine's state as a fresh run finds it: no cancel asked for, and the
// built-in password in force.
void EngineTest::ResetEngineState()
{
    CancelRequested = 0;
    if (CurrentPassword != DefaultPassword)
        free(CurrentPassword);
    CurrentPassword = (char*)DefaultPassword;
}

std::string EngineTest::WriteFile(const std::string& name, const std::string& bytes)
{
    std::string path = Root + FolderSeparator + name;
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
    std::string shown;
    for (const RecordedBox& box : Boxes)
        shown += " \"" + box.Text + "\"";
    ASSERT_EQ(1u, Boxes.size()) << "expected one box \"" << text << "\", shown:" << shown;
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

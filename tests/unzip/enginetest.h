// Shared harness of the engine's tests, native and on Windows: a temporary
// folder per test, the message boxes that the engine shows and the messages
// it sends to its NotifyWindow, recorded for comparison. Its platform-free
// part is enginetest_common.cpp; each build adds its own platform file.
#ifndef KESTAL_ENGINETEST_H
#define KESTAL_ENGINETEST_H

#include "win32.h"
#include "unzip.h"
#include "zipfixture.h"
#include "programtable.h"
#include "wholefile.h"
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

struct RecordedBox {
    HWND Owner;
    std::string Text;
    bool HasCaption;
    UINT Style;
};

// One message that reached NotifyWindow; Text is the PROGRESS_SETTEXT name.
struct SentMessage {
    UINT Message;
    WPARAM WParam;
    LPARAM LParam;
    std::string Text;
    bool operator==(const SentMessage& other) const
    {
        return Message == other.Message && WParam == other.WParam &&
               LParam == other.LParam && Text == other.Text;
    }
};
std::ostream& operator<<(std::ostream& out, const SentMessage& sent);

SentMessage SetText(const std::string& name);
SentMessage Report(WPARAM units);

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes bytes to a file below the test's folder; returns its path.
    std::string WriteFile(const std::string& name, const std::string& bytes);
    std::string WriteArchive(const FixtureArchive& archive, const std::string& name = "test.zip");
    // A zeroed request for the archive into the output folder (or test mode
    // when folder is null).
    ExtractRequest MakeRequest(const std::string& archive, const char* folder);
    ExtractRequest MakeRequest(const std::string& archive) { return MakeRequest(archive, Out.c_str()); }
    // Runs the engine and checks that it took place.
    void Run(ExtractRequest& request);
    // Expects exactly one engine box with text, owned by the notify window,
    // no caption, MB_OK | MB_ICONERROR, and Result 2.
    void ExpectFailure(const ExtractRequest& request, const std::string& text);
    std::string OutFile(const std::string& name) const { return Out + "/" + name; }
    void MakeFolder(const std::string& path);
    // Puts the engine's state back as a fresh run finds it.
    void ResetEngineState();

public:
    std::string Root;  // the test's own folder
    std::string Out;   // Root/out, the output folder
    HWND Notify = 0;
    std::vector<RecordedBox> Boxes;
    std::vector<SentMessage> Sent;
    LRESULT ReportReply = 0;
    // Called after each message reached NotifyWindow is recorded.
    std::function<void(UINT, WPARAM, LPARAM)> OnNotify;
    // Records one of the engine's messages to NotifyWindow; its answer.
    LRESULT Notified(UINT message, WPARAM wParam, LPARAM lParam);
};

// The host's folder separator in the paths the harness makes.
extern const char FolderSeparator[];

// A host path as the engine writes it, with backslashes.
std::string Backslashed(std::string path);
bool FileExists(const std::string& path);
// Host mtime of a file, in seconds since 1970.
long long FileMtime(const std::string& path);
// The UTC time the engine stamps for a DOS date and time: the local time
// shifted by the host's present offset from UTC.
long long ExpectedStamp(uint16_t date, uint16_t time);
std::vector<std::string> ListFolder(const std::string& path);
// Builds an include list; the caller frees it with FreeIncludeList.
IncludeEntry* MakeIncludeList(const std::vector<std::string>& names);
void FreeIncludeList(IncludeEntry* list);

#endif

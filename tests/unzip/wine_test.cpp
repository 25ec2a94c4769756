// The engine on Windows (under Wine): real archives written by Python's
// zipfile and 7z, extracted into a real folder with real time stamps,
// progress sent to a real window, boxes seen by the CBT recorder, and a
// cancel through the real progress dialog.
#include "foldertree.h"
#include <windows.h>
#include "dialog.h"
#include "mbrecorder.h"
#include "programtable.h"
#include "wholefile.h"
#include "meter.h"
#include "msgtext.h"
#include "progress.h"
#include "setupstate.h"
#include "unzip.h"
#include "engine.h"
#include <gtest/gtest.h>
#include <stdio.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The Unix fixture folder as Wine shows it: drive Z: is the root.
std::string WinePath(const std::string& unix)
{
    std::string path = "Z:" + unix;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

const std::string Fixtures = WinePath(FIXTURE_DIR);

struct ManifestEntry {
    std::string Name;
    WORD Date, Time;
};

std::vector<ManifestEntry> ReadManifest()
{
    std::vector<ManifestEntry> entries;
    std::ifstream manifest(Fixtures + "\\manifest.txt");
    ManifestEntry entry;
    while (manifest >> entry.Name >> entry.Date >> entry.Time)
        entries.push_back(entry);
    return entries;
}

std::string Backslashed(std::string name)
{
    for (char& c : name)
        if (c == '/')
            c = '\\';
    return name;
}

struct Sent {
    UINT Message;
    WPARAM WParam;
    std::string Text;
};
std::vector<Sent> SentMessages;

LRESULT CALLBACK NotifyProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == PROGRESS_SETTEXT || message == PROGRESS_REPORT) {
        SentMessages.push_back(
            Sent{ message, wParam, message == PROGRESS_SETTEXT ? (const char*)lParam : "" });
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class WineEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        char name[MAX_PATH];
        GetTempFileNameA(temp, "kxu", 0, name);
        DeleteFileA(name);
        Folder = name;
        ASSERT_TRUE(CreateDirectoryA(Folder.c_str(), NULL));
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = NotifyProcedure;
        windowClass.hInstance = GetModuleHandleA(NULL);
        windowClass.lpszClassName = "UnzipTestNotify";
        RegisterClassA(&windowClass);
        Notify = CreateWindowA("UnzipTestNotify", "notify", WS_OVERLAPPED, 0, 0, 10, 10, NULL,
                               NULL, GetModuleHandleA(NULL), NULL);
        ASSERT_TRUE(Notify);
        SentMessages.clear();
        CancelRequested = 0;
        Manifest = ReadManifest();
        ASSERT_EQ(4u, Manifest.size()) << "fixtures missing in " << Fixtures;
    }

    void TearDown() override
    {
        StopBoxRecorder();
        DestroyWindow(Notify);
        RemoveTree(Folder);
        CancelRequested = 0;
    }

    ExtractRequest Request(const std::string& archive)
    {
        ArchivePath = archive;
        ExtractRequest request;
        ZeroMemory(&request, sizeof request);
        request.ArchivePath = ArchivePath.c_str();
        request.OutputFolder = Folder.c_str();
        request.NotifyWindow = Notify;
        return request;
    }

    void MakeMemberFolders()
    {
        ASSERT_TRUE(CreateDirectoryA((Folder + "\\docs").c_str(), NULL));
        ASSERT_TRUE(CreateDirectoryA((Folder + "\\bin").c_str(), NULL));
    }

    // Bytes and last-write time (as a local DOS date and time) of every
    // member's file.
    void ExpectExtracted(bool keptPaths)
    {
        for (const ManifestEntry& entry : Manifest) {
            SCOPED_TRACE(entry.Name);
            std::string name = Backslashed(entry.Name);
            std::string path = Folder + "\\" + (keptPaths ? name : name.substr(name.rfind('\\') + 1));
            EXPECT_EQ(ReadWholeFile(Fixtures + "\\expected\\" + name), ReadWholeFile(path));
            HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                                      OPEN_EXISTING, 0, NULL);
            ASSERT_NE(INVALID_HANDLE_VALUE, file);
            FILETIME written, local;
            ASSERT_TRUE(GetFileTime(file, NULL, NULL, &written));
            CloseHandle(file);
            FileTimeToLocalFileTime(&written, &local);
            WORD date, time;
            ASSERT_TRUE(FileTimeToDosDateTime(&local, &date, &time));
            EXPECT_EQ(entry.Date, date);
            EXPECT_EQ(entry.Time, time);
        }
    }

    std::string Folder;
    std::string ArchivePath;
    HWND Notify;
    std::vector<ManifestEntry> Manifest;
};

TEST_F(WineEngineTest, ExtractsPythonArchiveWithTimeStamps)
{
    MakeMemberFolders();
    StartBoxRecorder();
    ExtractRequest request = Request(Fixtures + "\\python.zip");
    request.KeepPaths = 1;
    request.CrcCheck = 1;
    ASSERT_EQ(1, ExtractArchive(&request));
    EXPECT_EQ(0, request.Result);
    EXPECT_TRUE(RecordedBoxes().empty());
    ExpectExtracted(true);
    // Each member is announced by its base name, then a report follows.
    std::vector<std::string> announced;
    for (size_t i = 0; i < SentMessages.size(); i++)
        if (SentMessages[i].Message == PROGRESS_SETTEXT) {
            announced.push_back(SentMessages[i].Text);
            ASSERT_LT(i + 1, SentMessages.size());
            EXPECT_EQ((UINT)PROGRESS_REPORT, SentMessages[i + 1].Message);
        }
    EXPECT_EQ((std::vector<std::string>{ "readme.txt", "manual.txt", "tool.dat", "empty.txt" }),
              announced);
}

TEST_F(WineEngineTest, ExtractsZipCryptoArchive)
{
    if (GetFileAttributesA((Fixtures + "\\zipcrypto.zip").c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "7z was not installed at build time";
    StartBoxRecorder();
    ExtractRequest request = Request(Fixtures + "\\zipcrypto.zip");
    request.CrcCheck = 1;
    request.HasPassword = 1;
    request.Password = "PASS";
    ASSERT_EQ(1, ExtractArchive(&request));
    EXPECT_EQ(0, request.Result);
    EXPECT_TRUE(RecordedBoxes().empty());
    ExpectExtracted(false);
}

// A failure box: owned by NotifyWindow, the system's own caption, an OK
// button and the stop icon.
TEST_F(WineEngineTest, FailureBoxAsWindowsShowsIt)
{
    StartBoxRecorder({ IDOK });
    std::string missing = Folder + "\\missing.zip";
    ExtractRequest request = Request(missing);
    ASSERT_EQ(1, ExtractArchive(&request));
    EXPECT_EQ(2, request.Result);
    ASSERT_EQ(1u, RecordedBoxes().size());
    const RecordedBox& box = RecordedBoxes()[0];
    EXPECT_EQ(TableMessage(1031, missing.c_str()), box.Text);
    EXPECT_EQ(Notify, box.Owner);
    EXPECT_EQ("Error", box.Caption);
    EXPECT_EQ((UINT)(MB_OK | MB_ICONERROR), box.Style);
}

// Kept paths need their folders: the first member whose folder is missing
// stops the run, and the earlier member's file stays.
TEST_F(WineEngineTest, MissingFolderForKeptPath)
{
    StartBoxRecorder({ IDOK });
    ExtractRequest request = Request(Fixtures + "\\python.zip");
    request.KeepPaths = 1;
    ASSERT_EQ(1, ExtractArchive(&request));
    EXPECT_EQ(2, request.Result);
    ASSERT_EQ(1u, RecordedBoxes().size());
    EXPECT_EQ(TableMessage(1030, (Folder + "\\docs\\manual.txt").c_str()), RecordedBoxes()[0].Text);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((Folder + "\\readme.txt").c_str()));
}

// Cancel through the real progress dialog: its Cancel command, dispatched
// by the engine's pump, asks message 1005; Yes sets CancelRequested, and the
// run stops with 99 and deletes the member it had begun.
TEST_F(WineEngineTest, CancelThroughProgressDialog)
{
    RegisterMeterClass(GetModuleHandleA(NULL));
    HWND dialog = CreateDialogParamA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDD_PROGRESS), NULL,
                                     ProgressDlgProc, 0);
    ASSERT_TRUE(dialog);
    ShowWindow(dialog, SW_SHOW);
    StartBoxRecorder({ IDYES });
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    ExtractRequest request = Request(Fixtures + "\\python.zip");
    request.NotifyWindow = dialog;
    ASSERT_EQ(1, ExtractArchive(&request));
    EXPECT_EQ(99, request.Result);
    ASSERT_EQ(1u, RecordedBoxes().size());
    EXPECT_EQ(LoadMessageText(1005), RecordedBoxes()[0].Text);
    EXPECT_EQ(1, CancelRequested);
    char status[MAX_PATH];
    GetDlgItemTextA(dialog, IDC_STATUS, status, sizeof status);
    EXPECT_STREQ("readme.txt", status);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((Folder + "\\readme.txt").c_str()));
    DestroyWindow(dialog);
}

}  // namespace

#ifdef KXTRACT_EXE
// Commands that reached the bystander dialog below.
static std::vector<WPARAM> BystanderCommands;

static INT_PTR CALLBACK BystanderProc(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_COMMAND && LOWORD(wParam) != IDC_FOLDER)
        BystanderCommands.push_back(wParam);
    return message == WM_INITDIALOG;
}

// Runs kxtract on an archive that makes it show a box, keeping dialog in
// the foreground meanwhile and handling the test's messages until shortly
// after kxtract has ended; the exit code, or -1 when it did not end.
static int RunKxtractBeside(HWND dialog, const std::string& archive)
{
    std::string command = "\"" + WinePath(KXTRACT_EXE) + "\" -t -p WRONG \"" + archive + "\"";
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return -1;
    DWORD exitedAt = 0;
    for (DWORD start = GetTickCount(); GetTickCount() - start < 20000;) {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        // The foreground held by another window while kxtract's box goes
        // away is what makes the system offer kxtract the next window.
        SetForegroundWindow(dialog);
        if (!exitedAt && WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0)
            exitedAt = GetTickCount();
        if (exitedAt && GetTickCount() - exitedAt > 300)
            break;
    }
    DWORD exitCode = (DWORD)-1;
    if (exitedAt)
        GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return (int)exitCode;
}

// kxtract closes the boxes that it shows itself; another program's dialog
// with a static text, next in line when kxtract's box goes away, gets no
// command. The moment is a race, so kxtract runs a few times.
TEST(KxtractBoxes, LeavesOtherProgramsDialogsAlone)
{
    std::string archive = Fixtures + "\\zipcrypto.zip";
    if (GetFileAttributesA(archive.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "7z was not installed at build time";
    BystanderCommands.clear();
    HWND dialog = CreateDialogParamA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDD_WELCOME), NULL,
                                     BystanderProc, 0);
    ASSERT_TRUE(dialog);
    ShowWindow(dialog, SW_SHOW);
    for (int run = 0; run < 8 && BystanderCommands.empty(); run++) {
        SCOPED_TRACE(run);
        int exitCode = RunKxtractBeside(dialog, archive);
        EXPECT_NE(-1, exitCode) << "kxtract did not start or end";
        EXPECT_NE(0, exitCode);
    }
    DestroyWindow(dialog);
    EXPECT_TRUE(BystanderCommands.empty()) << "command 0x" << std::hex << BystanderCommands[0];
}
#endif

// CRC-32 in the product's own build: each way of folding bytes in that this
// processor runs (carry-less multiplication where CPUID reports it, as on
// most machines under Wine, and the tables) against the bit-by-bit rule,
// for every length to 4096 at every alignment of a 16-byte load. The bit
// rule is written here once more on purpose: this program holds real tools'
// archives only and links none of the engine tests' fixtures (CrcBitRule).
namespace {
uint32_t CrcBitByBit(uint32_t crc, const unsigned char* data, size_t length)
{
    while (length--) {
        crc ^= *data++;
        for (int k = 0; k < 8; k++)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}
}  // namespace

TEST(WineCrc, EachMethodMatchesTheBitRuleForEveryLengthAndAlignment)
{
    std::vector<unsigned char> data(4096 + 16);
    uint32_t seed = 1;
    for (unsigned char& c : data) {
        seed = seed * 1103515245u + 12345u;
        c = (unsigned char)(seed >> 23);
    }
    std::vector<std::pair<const char*, void (*)(const unsigned char*, size_t)>> methods = {
        {"chosen", UpdateCrc}, {"tables", UpdateCrcByTables}};
#if CRC_HAS_CLMUL
    if (CrcClmulAvailable())
        methods.push_back({"clmul", UpdateCrcByClmul});
    printf("carry-less multiplication %s\n", CrcClmulAvailable() ? "chosen" : "not available");
#endif
    for (const auto& method : methods)
        for (size_t start = 0; start < 16; start++) {
            // The reference register after each length, built up a byte at a time.
            uint32_t expected = 0xFFFFFFFFu;
            for (size_t length = 0; length <= 4096; length++) {
                CrcValue = 0xFFFFFFFFu;
                method.second(data.data() + start, length);
                ASSERT_EQ(expected, CrcValue) << method.first << " " << start << " " << length;
                if (length < 4096)
                    expected = CrcBitByBit(expected, data.data() + start + length, 1);
            }
        }
}

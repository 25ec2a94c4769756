// The File Manager extension unload against the prefix's real winfile.ini,
// with a stand-in File Manager (holder.exe --fm: a window of class
// "WFS_Frame" in another process that holds the extension DLL). These
// tests share winfile.ini and the window class, so ctest runs them one at
// a time (resource lock kestal_winfile).
#include "sxtest.h"
#include "shellext.h"
#include "setupstate.h"
#include "msgtext.h"
#include "mbrecorder.h"
#include "programtable.h"
#include <gtest/gtest.h>

static std::string ReadEntry()
{
    char value[MAX_PATH];
    GetPrivateProfileStringA("AddOns", "Kestal", "", value, sizeof value, "winfile.ini");
    return value;
}

// The settings file as the File Manager would read it.
static std::string SettingsFile()
{
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    return ReadWholeFile(std::string(windows) + "\\winfile.ini");
}

static void WriteEntry(const std::string& value)
{
    WritePrivateProfileStringA("AddOns", "Kestal", value.c_str(), "winfile.ini");
}

class FileManagerUnload : public ::testing::Test {
protected:
    std::string Dir, Extension;
    HANDLE FileManager = NULL;
    void SetUp() override
    {
        PrepareSetupState();
        Dir = MakeInstallDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        PlaceFile(BuiltFile("worker/tdshlex1.dll"), Dir, "KESTALFM.DLL");
        Extension = Dir + "KESTALFM.DLL";
        WritePrivateProfileStringA("AddOns", "Kestal", NULL, "winfile.ini");
        ASSERT_EQ(FindWindowA(FM_WINDOW_CLASS, NULL), (HWND)NULL) << "a File Manager is running";
        StartTraceRecorder();
    }
    void TearDown() override
    {
        StopBoxRecorder();
        StopTraceRecorder();
        StopHolder(FileManager);
        WritePrivateProfileStringA("AddOns", "Kestal", NULL, "winfile.ini");
        RemoveInstallDir(Dir);
    }
    void ExpectNotes(const std::vector<std::string>& expected)
    {
        std::vector<std::string> notes = StopTraceRecorder();
        EXPECT_EQ(notes, expected);
    }
    // The one box of a failed unload: no owner, setup's caption, error icon.
    void ExpectMessage1044()
    {
        ASSERT_EQ(RecordedBoxes().size(), 1u);
        const RecordedBox& box = RecordedBoxes()[0];
        EXPECT_EQ(box.Owner, (HWND)NULL);
        EXPECT_EQ(box.Caption, TableText(1021));
        EXPECT_EQ(box.Text, LoadMessageText(1044));
        EXPECT_EQ(box.Style, (UINT)(MB_OK | MB_ICONERROR));
    }
};

// No entry: nothing to do, and a running File Manager is not even asked.
TEST_F(FileManagerUnload, NoEntry)
{
    FileManager = StartHolder("reload", 0, true, {Extension});
    ASSERT_TRUE(FileManager);
    std::string settings = SettingsFile();
    StartBoxRecorder();
    EXPECT_TRUE(UnloadFileManagerExtension());
    StopBoxRecorder();
    EXPECT_TRUE(RecordedBoxes().empty());
    EXPECT_EQ(SettingsFile(), settings);
    Sleep(300);
    EXPECT_FALSE(CanOpenExclusive(Extension.c_str())) << "no reload message was posted";
    EXPECT_EQ(ReadEntry(), "");
    ExpectNotes({"Inside unload FMX", "FMX not being used"});
}

// An entry but no File Manager: the entry stays for the next start.
TEST_F(FileManagerUnload, EntryWithoutFileManager)
{
    WriteEntry(Extension);
    std::string settings = SettingsFile();
    StartBoxRecorder();
    EXPECT_TRUE(UnloadFileManagerExtension());
    StopBoxRecorder();
    EXPECT_TRUE(RecordedBoxes().empty());
    EXPECT_EQ(SettingsFile(), settings);
    EXPECT_EQ(ReadEntry(), Extension);
    ExpectNotes({"Inside unload FMX", "FMX being used, see if it is running", "FMX is not running"});
}

// The File Manager reloads its extensions and, the entry being gone, does
// not load ours again.
TEST_F(FileManagerUnload, ReleasedInTime)
{
    WriteEntry(Extension);
    FileManager = StartHolder("reload", 0, true, {Extension});
    ASSERT_TRUE(FileManager);
    StartBoxRecorder();
    DWORD start = GetTickCount();
    EXPECT_TRUE(UnloadFileManagerExtension());
    DWORD elapsed = GetTickCount() - start;
    StopBoxRecorder();
    EXPECT_TRUE(RecordedBoxes().empty());
    EXPECT_LT(elapsed, 2000u);
    EXPECT_EQ(ReadEntry(), "");
    Sleep(200);
    EXPECT_TRUE(CanOpenExclusive(Extension.c_str())) << "the extension was loaded again";
    ExpectNotes({"Inside unload FMX", "FMX being used, see if it is running", "FMX needs to be unloaded",
                 "FMX has been unloaded"});
}

// A File Manager that keeps the DLL: message 1044 after the two-second
// wait, FALSE, and the entry stays removed.
TEST_F(FileManagerUnload, NotReleased)
{
    WriteEntry(Extension);
    FileManager = StartHolder("hold", 0, true, {Extension});
    ASSERT_TRUE(FileManager);
    StartBoxRecorder({IDOK});
    DWORD start = GetTickCount();
    EXPECT_FALSE(UnloadFileManagerExtension());
    DWORD elapsed = GetTickCount() - start;
    StopBoxRecorder();
    ExpectMessage1044();
    EXPECT_GE(elapsed, 2000u);
    EXPECT_EQ(ReadEntry(), "");
    ExpectNotes({"Inside unload FMX", "FMX being used, see if it is running", "FMX needs to be unloaded",
                 "FMX could not be unloaded"});
}

// An entry naming a file that is not there can never be opened, so it
// counts as not unloaded.
TEST_F(FileManagerUnload, EntryNamingAMissingFile)
{
    std::string missing = Dir + "GONE.DLL";
    WriteEntry(missing);
    FileManager = StartHolder("reload", 0, true, {Extension});
    ASSERT_TRUE(FileManager);
    StartBoxRecorder({IDOK});
    EXPECT_FALSE(UnloadFileManagerExtension());
    StopBoxRecorder();
    ExpectMessage1044();
    EXPECT_EQ(ReadEntry(), "");
}

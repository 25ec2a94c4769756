// The entry point's own steps under Wine: the "-argv0" rule, the volume
// label rule on drives with real labels, the version rule, the search for
// a running main program, the rename of the main program file and the
// hand-off command lines. The whole run is covered by the end-to-end
// scenarios (tests/e2e); these pin down each rule's cases.
#include <gtest/gtest.h>
#include <algorithm>
#include <windows.h>
#include <string>
#include <vector>

#include "mbrecorder.h"
#include "wholefile.h"
#include "programtable.h"
#include "setupstate.h"
#include "tracenotes.h"
#include "winmain.h"

namespace {

struct CommandLineCase {
    const char* Tail;
    const char* File;
};

// The rest of the line after the switch is the file, blanks and quotes
// included; only spaces count as blanks.
const CommandLineCase CommandLineCases[] = {
    { "-ARGV0   my setup file.txt", "my setup file.txt" },
    { "-argv0install.lst", "install.lst" },
    { "   -ArGv0 x.txt", "x.txt" },
    { "-argv0 \"quoted name\" and more ", "\"quoted name\" and more " },
    { "-argv0\tx.txt", "\tx.txt" },
    { "\t-argv0 x.txt", "" },
    { "/quiet -argv0 x.txt", "" },
    { "-argv", "" },
    { "-argv0", "" },
    { "-argv0     ", "" },
    { "", "" },
};

TEST(SetupInstallFile, TakesTheRestOfTheLineAfterTheSwitch)
{
    for (const CommandLineCase& c : CommandLineCases) {
        ReadSetupInstallFile(c.Tail);
        EXPECT_STREQ(c.File, SetupInstallFile) << "tail [" << c.Tail << "]";
    }
}

TEST(SetupInstallFile, KeepsAtMost259Characters)
{
    std::string tail = "-argv0 " + std::string(300, 'n');
    ReadSetupInstallFile(tail.c_str());
    EXPECT_EQ(std::string(259, 'n'), SetupInstallFile);
}

TEST(SetupInstallFile, NotesTheFileOrItsAbsence)
{
    TraceClear();
    ReadSetupInstallFile("-argv0 a b.txt");
    ReadSetupInstallFile("-argv0");
    std::vector<std::string> expected = { "Setup install file is a b.txt",
                                          "Did not find setup install file in arg list." };
    EXPECT_EQ(expected, RecordedTraceNotes());
}

struct LabelCase {
    const char* Label;
    BOOL SelectsR;
};

const LabelCase LabelCases[] = {
    { "kestalR", TRUE },      { "KESTAL 8.0 DISK R", TRUE }, { "KestalDiskR", TRUE },
    { "KestalDiskr", FALSE }, { "kestaR", FALSE },           { "KESTAL", FALSE },
    { "R", FALSE },           { "", FALSE },                 { "kestxlR", FALSE },
    { "xkestalR", FALSE },
};

TEST(VolumeLabel, ProductWordFirstAndUpperCaseRLast)
{
    for (const LabelCase& c : LabelCases)
        EXPECT_EQ(c.SelectsR, LabelSelectsLetterR(c.Label)) << "label [" << c.Label << "]";
}

// Drives K: ("KestalDiskR") and L: ("KestalDiskr") come from the prefix
// hook scripts/prefix.d/e2e-drives.sh.
TEST(VolumeLabel, ReadFromTheSourceDrive)
{
    const struct {
        const char* Source;
        BOOL SelectsR;
    } cases[] = { { "K:\\disk1\\", TRUE }, { "L:\\disk1\\", FALSE }, { "C:\\disk1\\", FALSE },
                  { "\\\\server\\share\\", FALSE } };
    for (const auto& c : cases) {
        lstrcpyA(SourceDir, c.Source);
        LabelSelectsR = !c.SelectsR;
        CheckVolumeLabel();
        EXPECT_EQ(c.SelectsR, LabelSelectsR) << c.Source;
    }
}

TEST(WindowsVersion, Win32sAndNt3Refused)
{
    const struct {
        DWORD Platform, Major;
        BOOL Supported;
    } cases[] = { { VER_PLATFORM_WIN32s, 3, FALSE },       { VER_PLATFORM_WIN32s, 4, FALSE },
                  { VER_PLATFORM_WIN32_WINDOWS, 4, TRUE }, { VER_PLATFORM_WIN32_WINDOWS, 0, TRUE },
                  { VER_PLATFORM_WIN32_NT, 3, FALSE },     { VER_PLATFORM_WIN32_NT, 4, TRUE },
                  { VER_PLATFORM_WIN32_NT, 10, TRUE } };
    for (const auto& c : cases)
        EXPECT_EQ(c.Supported, IsSupportedWindows(c.Platform, c.Major))
            << "platform " << c.Platform << " major " << c.Major;
}

TEST(WindowsVersion, WinesDefaultPassesWithoutABox)
{
    StartBoxRecorder();
    EXPECT_TRUE(CheckWindowsVersion(NULL));
    StopBoxRecorder();
    EXPECT_TRUE(RecordedBoxes().empty());
}

const char* const Message1025 = TableText(1025);

TEST(RunningMainProgram, NoWindowNoBox)
{
    StartBoxRecorder();
    EXPECT_TRUE(WaitForMainProgramClosed());
    StopBoxRecorder();
    EXPECT_TRUE(RecordedBoxes().empty());
}

// Retry searches again while the window stays; Cancel gives up. Both
// window classes count.
TEST(RunningMainProgram, RetryRepeatsUntilCancel)
{
    for (const char* className : { MAIN_WINDOW_CLASS, MAIN_WINDOW_CLASS2 }) {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(NULL);
        windowClass.lpszClassName = className;
        ASSERT_TRUE(RegisterClassA(&windowClass));
        HWND running = CreateWindowA(className, "Kestal", WS_POPUP, 0, 0, 10, 10, NULL, NULL,
                                     GetModuleHandleA(NULL), NULL);
        ASSERT_TRUE(running);
        lstrcpyA(SetupCaption, TableText(1021));
        TraceClear();
        StartBoxRecorder({ IDRETRY, IDRETRY, IDCANCEL });
        EXPECT_FALSE(WaitForMainProgramClosed());
        StopBoxRecorder();
        DestroyWindow(running);
        UnregisterClassA(className, GetModuleHandleA(NULL));
        ASSERT_EQ(3u, RecordedBoxes().size()) << className;
        for (const RecordedBox& box : RecordedBoxes()) {
            EXPECT_EQ(NULL, box.Owner);
            EXPECT_EQ(TableText(1021), box.Caption);
            EXPECT_EQ(Message1025, box.Text);
            EXPECT_EQ((UINT)(MB_RETRYCANCEL | MB_ICONERROR), box.Style);
        }
        EXPECT_EQ(3u, RecordedTraceNotes().size());
        EXPECT_EQ("Setup detected that Kestal is runnning", RecordedTraceNotes().front());
    }
}

// A private folder C:\kwinmain\<test>\ with a trailing backslash.
std::string MakeFolderForTest()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string dir = std::string("C:\\kwinmain\\") + info->name() + "\\";
    CreateDirectoryA("C:\\kwinmain", NULL);
    CreateDirectoryA(dir.c_str(), NULL);
    DeleteFileA((dir + "KESTAL32.EXE").c_str());
    RemoveDirectoryA((dir + "KESTAL32.EXE").c_str());
    DeleteFileA((dir + "KESTAL32.EX_").c_str());
    RemoveDirectoryA((dir + "KESTAL32.EX_").c_str());
    return dir;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(RenameMainProgram, MovesTheUnderscoreFileIntoPlace)
{
    std::string dir = MakeFolderForTest();
    WriteWholeFile(dir + "KESTAL32.EX_", "new program");
    StartBoxRecorder();
    EXPECT_TRUE(RenameMainProgram(NULL, dir.c_str(), MAIN_PROGRAM_NAME));
    StopBoxRecorder();
    EXPECT_TRUE(RecordedBoxes().empty());
    EXPECT_EQ("new program", ReadWholeFile(dir + "KESTAL32.EXE"));
    EXPECT_FALSE(Exists(dir + "KESTAL32.EX_"));
}

TEST(RenameMainProgram, ReplacesAnOlderProgram)
{
    std::string dir = MakeFolderForTest();
    WriteWholeFile(dir + "KESTAL32.EXE", "old program");
    WriteWholeFile(dir + "KESTAL32.EX_", "new program");
    // A box would wait for an answer that no one gives: the recorder
    // answers it and fails the test instead.
    StartBoxRecorder();
    EXPECT_TRUE(RenameMainProgram(NULL, dir.c_str(), MAIN_PROGRAM_NAME));
    StopBoxRecorder();
    EXPECT_TRUE(RecordedBoxes().empty());
    EXPECT_EQ("new program", ReadWholeFile(dir + "KESTAL32.EXE"));
}

// Runs the rename in dir, owned by a window of its own, and expects it to
// fail with one box: message 1018 naming the final name, owned by that
// window, with setup's caption and MB_ICONERROR.
static void ExpectRenameRefused(const std::string& dir)
{
    HWND owner = CreateWindowA("STATIC", "owner", WS_POPUP, 0, 0, 0, 0, NULL, NULL, NULL, NULL);
    lstrcpyA(SetupCaption, TableText(1021));
    StartBoxRecorder({ IDOK });
    EXPECT_FALSE(RenameMainProgram(owner, dir.c_str(), MAIN_PROGRAM_NAME));
    StopBoxRecorder();
    DestroyWindow(owner);
    ASSERT_EQ(1u, RecordedBoxes().size());
    EXPECT_EQ(owner, RecordedBoxes()[0].Owner);
    EXPECT_EQ(TableText(1021), RecordedBoxes()[0].Caption);
    EXPECT_EQ(TableMessage(1018, (dir + "KESTAL32.EXE").c_str()), RecordedBoxes()[0].Text);
    EXPECT_EQ((UINT)MB_ICONERROR, RecordedBoxes()[0].Style);
}

// A folder of the final name cannot be deleted or replaced: message 1018
// with the final name, owned by the given window, and the underscore file
// is deleted so that nothing half-installed can be started.
TEST(RenameMainProgram, FolderInTheWayGives1018AndDeletesTheUnderscoreFile)
{
    std::string dir = MakeFolderForTest();
    ASSERT_TRUE(CreateDirectoryA((dir + "KESTAL32.EXE").c_str(), NULL));
    WriteWholeFile(dir + "KESTAL32.EX_", "new program");
    ExpectRenameRefused(dir);
    EXPECT_FALSE(Exists(dir + "KESTAL32.EX_"));
    RemoveDirectoryA((dir + "KESTAL32.EXE").c_str());
}

struct NoNewProgramCase {
    const char* Title;
    const char* Installed;  // the earlier installation's KESTAL32.EXE, or NULL
    bool UnderscoreFolder;  // a folder stands where KESTAL32.EX_ would be
};

// No new program to move into place (the archive did not deliver it): 1018
// with the final name, and an installed program is left as it was, not
// deleted before a move that cannot happen.
const NoNewProgramCase NoNewProgramCases[] = {
    { "nothing installed, no underscore file", NULL, false },
    { "an earlier program, no underscore file", "old program", false },
    { "an earlier program, a folder of the underscore name", "old program", true },
};

TEST(RenameMainProgram, NoUnderscoreFileGives1018AndKeepsTheInstalledProgram)
{
    for (const NoNewProgramCase& c : NoNewProgramCases) {
        SCOPED_TRACE(c.Title);
        std::string dir = MakeFolderForTest();
        if (c.Installed)
            WriteWholeFile(dir + "KESTAL32.EXE", c.Installed);
        if (c.UnderscoreFolder) {
            ASSERT_TRUE(CreateDirectoryA((dir + "KESTAL32.EX_").c_str(), NULL));
        }
        ExpectRenameRefused(dir);
        if (c.Installed) {
            EXPECT_EQ(c.Installed, ReadWholeFile(dir + "KESTAL32.EXE"));
        } else {
            EXPECT_FALSE(Exists(dir + "KESTAL32.EXE"));
        }
        EXPECT_EQ(c.UnderscoreFolder, Exists(dir + "KESTAL32.EX_"));
        RemoveDirectoryA((dir + "KESTAL32.EX_").c_str());
    }
}

struct HandOffCase {
    const char* Dir;
    BOOL SelectsR;
    const char* File;
    const char* WithFolder;
    const char* WithoutFolder;
};

// The program path is quoted, so that a blank in the folder cannot make
// WinExec start another program; the "/f:" file is passed on unchanged.
const HandOffCase HandOffCases[] = {
    { "C:\\Program Files\\Kestal\\", FALSE, "",
      "\"C:\\Program Files\\Kestal\\KESTAL32.EXE\" /installS /f:\"\"",
      "KESTAL32.EXE /installS /f:\"\"" },
    { "C:\\Kestal\\", TRUE, "my setup file.txt",
      "\"C:\\Kestal\\KESTAL32.EXE\" /installR /f:\"my setup file.txt\"",
      "KESTAL32.EXE /installR /f:\"my setup file.txt\"" },
    { "D:\\", FALSE, "\"odd\"", "\"D:\\KESTAL32.EXE\" /installS /f:\"\"odd\"\"",
      "KESTAL32.EXE /installS /f:\"\"odd\"\"" },
};

TEST(HandOff, CommandLines)
{
    for (const HandOffCase& c : HandOffCases) {
        lstrcpyA(InstallDir, c.Dir);
        LabelSelectsR = c.SelectsR;
        lstrcpyA(SetupInstallFile, c.File);
        char command[HANDOFF_COMMAND_SIZE];
        BuildHandOffCommand(command, TRUE);
        EXPECT_STREQ(c.WithFolder, command);
        BuildHandOffCommand(command, FALSE);
        EXPECT_STREQ(c.WithoutFolder, command);
    }
}

// The longest folder and file still fit the command buffer.
TEST(HandOff, LongestCommandLineFits)
{
    std::string dir = "C:\\" + std::string(MAX_PATH - 5, 'd') + "\\";
    lstrcpyA(InstallDir, dir.c_str());
    std::string file(MAX_PATH - 1, 'f');
    lstrcpyA(SetupInstallFile, file.c_str());
    LabelSelectsR = FALSE;
    char command[HANDOFF_COMMAND_SIZE];
    BuildHandOffCommand(command, TRUE);
    EXPECT_EQ("\"" + dir + "KESTAL32.EXE\" /installS /f:\"" + file + "\"", command);
}

TEST(SourceDir, FolderOfTheProgramAndItsStamp)
{
    char program[MAX_PATH];
    GetModuleFileNameA(NULL, program, MAX_PATH);
    AppInstance = GetModuleHandleA(NULL);
    TraceClear();
    DetermineSourceDir();
    std::string expected(program);
    expected.erase(expected.rfind('\\') + 1);
    EXPECT_EQ(expected, SourceDir);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA(program, GetFileExInfoStandard, &data));
    EXPECT_EQ(0, CompareFileTime(&data.ftLastWriteTime, &SetupStamp));
    std::vector<std::string> notes = RecordedTraceNotes();
    ASSERT_EQ(2u, notes.size());
    EXPECT_EQ("Determining source directory", notes[0]);
    EXPECT_EQ("Source Directory is: " + expected, notes[1]);
}

// The start-up's trace notes, in the order the flow must write them, up to
// the welcome dialog (cancelled here: message 1006, nothing installed). The
// install-folder suggestion's own notes, which depend on the prefix and are
// held by its tests, stand between "Source Directory is" and "registering
// control class"; the lock's note ends in the lock's name.
TEST(StartUp, TraceNotesUpToTheWelcomeDialog)
{
    char program[MAX_PATH];
    GetModuleFileNameA(NULL, program, MAX_PATH);
    std::string dir(program);
    dir.erase(dir.rfind('\\') + 1);
    StartBoxRecorder({IDOK});
    SetDialogActivateHandler([](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); });
    TraceClear();
    WinMain(GetModuleHandleA(NULL), NULL, (LPSTR)"", SW_SHOW);
    StopBoxRecorder();  // and the dialog handler
    EXPECT_EQ(1u, RecordedBoxes().size());  // message 1006 after the cancel

    std::vector<std::string> notes = RecordedTraceNotes();
    std::vector<std::string> startUp;
    bool inSuggestion = false;
    for (const std::string& note : notes) {
        if (note == "Getting Program Files Directory")
            inSuggestion = true;
        if (note == "registering control class")
            inSuggestion = false;
        if (inSuggestion)
            continue;
        const std::string lock = "Setup holds the setup lock ";
        startUp.push_back(note.compare(0, lock.size(), lock) == 0 ? lock + "..." : note);
        if (note == "Displaying Welcome Dialog")
            break;
    }
    const std::vector<std::string> expected = {
        "Setup has been started",
        "Setup holds the setup lock ...",
        "Calling unload fmx",
        "Inside unload FMX",
        "FMX not being used",
        "Did not find setup install file in arg list.",
        "Determining source directory",
        "Source Directory is: " + dir,
        "registering control class",
        "Checking volume label",
        "Displaying Welcome Dialog",
    };
    EXPECT_EQ(expected, startUp);
    EXPECT_NE(std::find(notes.begin(), notes.end(), "Getting Program Files Directory"), notes.end());
}

}  // namespace

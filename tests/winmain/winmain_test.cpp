// The entry point's own steps under Wine: the "-argv0" rule, the volume
// label rule on drives with real labels, the version rule, the search for
// a running main program, the rename of the main program file and the
// hand-off command lines. The whole run is covered by the end-to-end
// scenarios (tests/e2e); these pin down each rule's cases.
#include <gtest/gtest.h>
#include <algorithm>
#include <windows.h>
#include <string.h>
#include <string>
#include <vector>

#include "fileholder.h"
#include "mbrecorder.h"
#include "setupflow.h"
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

// The rest of the line after the switch is the file, blanks included; only
// spaces count as blanks. One pair of quotes around it goes; a name that
// still holds a quote is no file name and is not handed over.
const CommandLineCase CommandLineCases[] = {
    { "-ARGV0   my setup file.txt", "my setup file.txt" },
    { "-argv0install.lst", "install.lst" },
    { "   -ArGv0 x.txt", "x.txt" },
    { "-argv0 \"quoted name\" and more ", "" },
    { "-argv0 \"quoted name\"", "quoted name" },
    { "-argv0 \"quoted name\"   ", "quoted name" },
    { "-argv0 \"", "" },
    { "-argv0 \"\"", "" },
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

// A name that does not fit is not handed over cut short: the cut name
// would name another file. 259 characters fit, with or without quotes.
TEST(SetupInstallFile, TakesAtMost259CharactersAndNeverCutsOne)
{
    const struct {
        std::string Tail;
        std::string File;
    } cases[] = {
        { "-argv0 " + std::string(259, 'n'), std::string(259, 'n') },
        { "-argv0 \"" + std::string(259, 'n') + "\"", std::string(259, 'n') },
        { "-argv0 " + std::string(260, 'n'), "" },
        { "-argv0 \"" + std::string(260, 'n') + "\"", "" },
        { "-argv0 " + std::string(300, 'n'), "" },
        { "-argv0 " + std::string(2000, 'n'), "" },
    };
    for (const auto& c : cases) {
        strcpy(SetupInstallFile, "stale");
        ReadSetupInstallFile(c.Tail.c_str());
        EXPECT_EQ(c.File, SetupInstallFile) << "tail of " << c.Tail.size() << " characters";
    }
}

// Each name that is not handed over says why.
TEST(SetupInstallFile, NotesWhyANameIsNotHandedOver)
{
    TraceClear();
    ReadSetupInstallFile("-argv0 x.txt\" /uninstall \"y");
    ReadSetupInstallFile(("-argv0 " + std::string(300, 'n')).c_str());
    std::vector<std::string> expected = { "Setup install file holds a quote; not handed over",
                                          "Did not find setup install file in arg list.",
                                          "Setup install file is too long; not handed over",
                                          "Did not find setup install file in arg list." };
    EXPECT_EQ(expected, RecordedTraceNotes());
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

// The new program held open by another process without delete sharing (a
// virus scanner right after it was written), or the earlier one so held: the
// move cannot happen, 1018, and the earlier program stays under its name,
// byte for byte; nothing is left under the name it waits under in the move.
TEST(RenameMainProgram, HeldProgramGives1018AndKeepsTheEarlierOne)
{
    for (const char* held : { "KESTAL32.EX_", "KESTAL32.EXE" }) {
        SCOPED_TRACE(held);
        std::string dir = MakeFolderForTest();
        WriteWholeFile(dir + "KESTAL32.EXE", "earlier program");
        WriteWholeFile(dir + "KESTAL32.EX_", "new program");
        HANDLE holder = StartHolder("hold", 0, false, { dir + held }, true);
        ASSERT_TRUE(holder);
        ExpectRenameRefused(dir);
        StopHolder(holder);
        EXPECT_EQ("earlier program", ReadWholeFile(dir + "KESTAL32.EXE"));
        EXPECT_FALSE(Exists(dir + "KESTAL32.EX~"));
        DeleteFileA((dir + "KESTAL32.EX_").c_str());
    }
}

// A read-only program is not replaced, as Windows would not delete it
// (Wine's MoveFileExA would replace it).
TEST(RenameMainProgram, ReadOnlyProgramGives1018AndStays)
{
    std::string dir = MakeFolderForTest();
    WriteWholeFile(dir + "KESTAL32.EXE", "earlier program");
    WriteWholeFile(dir + "KESTAL32.EX_", "new program");
    SetFileAttributesA((dir + "KESTAL32.EXE").c_str(), FILE_ATTRIBUTE_READONLY);
    ExpectRenameRefused(dir);
    SetFileAttributesA((dir + "KESTAL32.EXE").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ("earlier program", ReadWholeFile(dir + "KESTAL32.EXE"));
    EXPECT_FALSE(Exists(dir + "KESTAL32.EX_"));
}

struct MoveOverCase {
    const char* Title;
    const char* Target;  // the file under the target name before, or NULL
    const char* Aside;   // a file left under the aside name before, or NULL
    const char* Held;    // "source" or "target": held without delete sharing
    bool ReadOnly;       // the target is read-only
    bool Moved;
};

const MoveOverCase MoveOverCases[] = {
    { "no target", NULL, NULL, NULL, false, true },
    { "an earlier target", "earlier", NULL, NULL, false, true },
    { "a leftover beside the target", "earlier", "leftover", NULL, false, true },
    { "the source held", "earlier", NULL, "source", false, false },
    { "the target held", "earlier", NULL, "target", false, false },
    { "a read-only target", "earlier", NULL, NULL, true, false },
};

// Both ways of moving a new file over an installed one: the one step that
// MoveFileOver takes here, and the two steps of the Windows 95 family. The
// target is the new file or, when the move fails, the earlier one, never
// missing; the file set aside meanwhile is gone afterwards, and so is one
// that an interrupted run of the two steps left.
TEST(MoveFileOver, TargetIsTheNewFileOrTheEarlierOne)
{
    typedef BOOL (*MoveOver)(const char*, const char*);
    const struct {
        const char* Name;
        MoveOver Move;
    } ways[] = { { "one step", MoveFileOver }, { "two steps", MoveFileOverInTwoSteps } };
    for (const auto& way : ways) {
        for (const MoveOverCase& c : MoveOverCases) {
            SCOPED_TRACE(std::string(way.Name) + ", " + c.Title);
            std::string dir = MakeFolderForTest();
            std::string source = dir + "NEW.DL_", target = dir + "OLD.DLL", aside = dir + "OLD.DL~";
            WriteWholeFile(source, "new");
            DeleteFileA(target.c_str());
            DeleteFileA(aside.c_str());
            if (c.Target)
                WriteWholeFile(target, c.Target);
            if (c.Aside)
                WriteWholeFile(aside, c.Aside);
            if (c.ReadOnly)
                SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
            HANDLE holder = NULL;
            if (c.Held)
                holder = StartHolder("hold", 0, false,
                                     { std::string(c.Held) == "source" ? source : target }, true);
            EXPECT_EQ(c.Moved, way.Move(source.c_str(), target.c_str()) != FALSE);
            if (holder)
                StopHolder(holder);
            SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
            EXPECT_EQ(c.Moved ? "new" : c.Target, ReadWholeFile(target));
            EXPECT_EQ(!c.Moved, Exists(source));
            // One step sets nothing aside, so it has no leftover of its own to clear.
            EXPECT_EQ(c.Aside && way.Move == MoveFileOver, Exists(aside));
            DeleteFileA(source.c_str());
            DeleteFileA(target.c_str());
            DeleteFileA(aside.c_str());
        }
    }
}

struct HandOffCase {
    const char* Dir;
    BOOL SelectsR;
    const char* File;
    const char* Command;
};

// The program path is quoted, so that a blank in the folder cannot make
// WinExec start another program; the "/f:" file goes in quotes with the
// backslashes that end it doubled, so that the closing quote stays one.
const HandOffCase HandOffCases[] = {
    { "C:\\Program Files\\Kestal\\", FALSE, "",
      "\"C:\\Program Files\\Kestal\\KESTAL32.EXE\" /installS /f:\"\"" },
    { "C:\\Kestal\\", TRUE, "my setup file.txt",
      "\"C:\\Kestal\\KESTAL32.EXE\" /installR /f:\"my setup file.txt\"" },
    { "D:\\", FALSE, "C:\\lists\\", "\"D:\\KESTAL32.EXE\" /installS /f:\"C:\\lists\\\\\"" },
    { "D:\\", FALSE, "\\\\server\\share\\\\", "\"D:\\KESTAL32.EXE\" /installS /f:\"\\\\server\\share\\\\\\\\\"" },
    { "D:\\", FALSE, "a\\b", "\"D:\\KESTAL32.EXE\" /installS /f:\"a\\b\"" },
};

TEST(HandOff, CommandLines)
{
    for (const HandOffCase& c : HandOffCases) {
        lstrcpyA(InstallDir, c.Dir);
        LabelSelectsR = c.SelectsR;
        lstrcpyA(SetupInstallFile, c.File);
        char command[HANDOFF_COMMAND_SIZE];
        BuildHandOffCommand(command);
        EXPECT_STREQ(c.Command, command);
    }
}

// The longest folder and file still fit the command buffer, also when
// every character of the file is a backslash to double.
TEST(HandOff, LongestCommandLineFits)
{
    std::string dir = "C:\\" + std::string(MAX_PATH - 5, 'd') + "\\";
    lstrcpyA(InstallDir, dir.c_str());
    LabelSelectsR = FALSE;
    char command[HANDOFF_COMMAND_SIZE];
    std::string file(MAX_PATH - 1, 'f');
    lstrcpyA(SetupInstallFile, file.c_str());
    BuildHandOffCommand(command);
    EXPECT_EQ("\"" + dir + "KESTAL32.EXE\" /installS /f:\"" + file + "\"", command);
    file.assign(MAX_PATH - 1, '\\');
    lstrcpyA(SetupInstallFile, file.c_str());
    BuildHandOffCommand(command);
    EXPECT_EQ("\"" + dir + "KESTAL32.EXE\" /installS /f:\"" + file + file + "\"", command);
}

// The stand-in main program's path in Windows form.
std::string StandInPath()
{
    std::string exe = "Z:" KESTAL_STANDIN_EXE;
    for (char& c : exe)
        if (c == '/')
            c = '\\';
    return exe;
}

// Both of the main program's own parses of its command line, as the
// stand-in records them: the C runtime's argv and CommandLineToArgvW's.
struct SeenArguments {
    std::vector<std::string> Argv, Wargv;
};

// Starts the hand-off command line for SetupInstallFile with the stand-in
// as the installed main program and reads what it recorded.
SeenArguments HandOverAndRecord(const std::string& dir)
{
    std::string record = dir + "args.txt";
    DeleteFileA(record.c_str());
    SetEnvironmentVariableA("STANDIN_ARGS", record.c_str());
    lstrcpyA(InstallDir, dir.c_str());
    char command[HANDOFF_COMMAND_SIZE];
    BuildHandOffCommand(command);
    SeenArguments seen;
    EXPECT_GE(WinExec(command, SW_HIDE), 32u) << command;
    std::string text;
    for (int tenths = 0; tenths < 200; tenths++) {
        text = ReadWholeFile(record);
        if (text.size() >= 5 && text.compare(text.size() - 5, 5, "end\r\n") == 0)
            break;
        Sleep(50);
    }
    SetEnvironmentVariableA("STANDIN_ARGS", NULL);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            break;
        std::string line = text.substr(at, end - at);
        at = end + 2;
        size_t colon = line.find(": ");
        if (line.compare(0, 5, "argv ") == 0 && colon != std::string::npos)
            seen.Argv.push_back(line.substr(colon + 2));
        else if (line.compare(0, 6, "wargv ") == 0 && colon != std::string::npos)
            seen.Wargv.push_back(line.substr(colon + 2));
    }
    return seen;
}

// Whatever follows "-argv0", the main program sees exactly three
// arguments: itself, "/installS" and "/f:" with the intended name or an
// empty one, by the C runtime's parse and by CommandLineToArgvW alike.
TEST(HandOff, MainProgramSeesExactlyOneFileArgument)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string dir = std::string(temp) + "kestal-handoff-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), NULL);
    dir += "\\";
    std::string program = dir + "KESTAL32.EXE";
    ASSERT_TRUE(CopyFileA(StandInPath().c_str(), program.c_str(), FALSE)) << StandInPath();
    LabelSelectsR = FALSE;
    const struct {
        std::string Tail;
        std::string Name;
    } cases[] = {
        { "-argv0 list.txt", "list.txt" },
        { "-argv0   my setup file.txt", "my setup file.txt" },
        { "-argv0 \"C:\\My Files\\list.txt\"", "C:\\My Files\\list.txt" },
        { "-argv0 \"C:\\My Files\\list.txt\"  ", "C:\\My Files\\list.txt" },
        { "-argv0 x.txt\" /uninstall \"y", "" },
        { "-argv0 \"a\"b\"", "" },
        { "-argv0 a\\\"b", "" },
        { "-argv0 \"", "" },
        { "-argv0 C:\\lists\\", "C:\\lists\\" },
        { "-argv0 \"C:\\My lists\\\"", "C:\\My lists\\" },
        { "-argv0 \\\\server\\share\\\\", "\\\\server\\share\\\\" },
        { "-argv0 \"\"", "" },
        { "-argv0 " + std::string(300, 'n'), "" },
        { "-argv0 " + std::string(259, 'n'), std::string(259, 'n') },
        { "-argv0 a.txt -argv0 b.txt", "a.txt -argv0 b.txt" },
        { "-argv0 -argv0 b.txt", "-argv0 b.txt" },
        { "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("tail [" + c.Tail + "]");
        ReadSetupInstallFile(c.Tail.c_str());
        SeenArguments seen = HandOverAndRecord(dir);
        std::vector<std::string> expected = { program, "/installS", "/f:" + c.Name };
        EXPECT_EQ(expected, seen.Argv);
        EXPECT_EQ(expected, seen.Wargv);
    }
    LabelSelectsR = TRUE;
    ReadSetupInstallFile("-argv0 \"C:\\x\\\"");
    SeenArguments seen = HandOverAndRecord(dir);
    std::vector<std::string> expected = { program, "/installR", "/f:C:\\x\\" };
    EXPECT_EQ(expected, seen.Argv);
    EXPECT_EQ(expected, seen.Wargv);
    DeleteFileA(program.c_str());
    DeleteFileA((dir + "STANDIN.LOG").c_str());
    DeleteFileA((dir + "args.txt").c_str());
    RemoveDirectoryA(dir.c_str());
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
    ASSERT_EQ(1u, RecordedBoxes().size());  // message 1006 after the cancel
    EXPECT_EQ(TableText(1006), RecordedBoxes()[0].Text);
    EXPECT_EQ(TableText(1021), RecordedBoxes()[0].Caption);
    EXPECT_EQ((UINT)(MB_OK | MB_ICONINFORMATION | MB_TASKMODAL), RecordedBoxes()[0].Style);
    EXPECT_EQ((HWND)NULL, RecordedBoxes()[0].Owner);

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

namespace {

// A folder under the temp folder for the source-folder cases, made anew.
std::wstring MakeSourceRoot()
{
    WCHAR temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring root = std::wstring(temp) + L"kestal-source-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(root.c_str(), NULL);
    return root + L"\\";
}

void PutFile(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
}

std::string Ansi(const std::wstring& text)
{
    char buffer[2048];
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, buffer, sizeof buffer, NULL, NULL);
    return buffer;
}

}  // namespace

// Setup's own folder named by a look-alike would be another folder, with
// another distribution perhaps: a folder that the ANSI code page cannot
// name is taken in its short form, and the look-alike beside it is never
// read; without a short form setup stops with message 1055 naming the
// folder; a folder too deep for the files beside SETUP.EXE gives 1056.
TEST(SourceDir, TakenExactlyOrRefusedWithAMessageNamingTheFolder)
{
    AppInstance = GetModuleHandleA(NULL);
    std::wstring root = MakeSourceRoot();
    std::wstring own = root + L"D\u0101st";
    CreateDirectoryW(own.c_str(), NULL);
    CreateDirectoryW((root + L"Dast").c_str(), NULL);
    PutFile(own + L"\\SETUP.EXE");
    PutFile(root + L"Dast\\SETUP.EXE");

    StartBoxRecorder();
    EXPECT_TRUE(TakeSourceDir((own + L"\\SETUP.EXE").c_str()));
    WCHAR shortForm[MAX_PATH];
    ASSERT_GT(GetShortPathNameW(own.c_str(), shortForm, MAX_PATH), 0u);
    EXPECT_EQ(Ansi(shortForm) + "\\", SourceDir);
    EXPECT_NE(Ansi(own) + "\\", SourceDir);  // the look-alike "Dast"
    EXPECT_TRUE(RecordedBoxes().empty());

    std::wstring missing = root + L"gone\\\u03A9mega";
    StartBoxRecorder({IDOK});
    EXPECT_FALSE(TakeSourceDir((missing + L"\\SETUP.EXE").c_str()));
    ASSERT_EQ(1u, RecordedBoxes().size());
    EXPECT_EQ(TableMessage(1055, Ansi(missing).c_str()), RecordedBoxes()[0].Text);
    EXPECT_EQ(TableText(1021), RecordedBoxes()[0].Caption);

    // SETUP.EXE fits the folder, WHATSNEW.TXT beside it does not.
    std::wstring deep = root.substr(0, root.size() - 1);
    while (deep.size() + 1 + 100 < MAX_PATH - 12)
        CreateDirectoryW((deep += L"\\" + std::wstring(99, L'd')).c_str(), NULL);
    deep += L"\\" + std::wstring(MAX_PATH - 12 - deep.size() - 2, L'k');
    CreateDirectoryW(deep.c_str(), NULL);
    ASSERT_EQ((size_t)MAX_PATH - 12, deep.size() + 1);
    PutFile(deep + L"\\SETUP.EXE");
    StartBoxRecorder({IDOK});
    EXPECT_FALSE(TakeSourceDir((deep + L"\\SETUP.EXE").c_str()));
    ASSERT_EQ(1u, RecordedBoxes().size());
    EXPECT_EQ(TableMessage(1056, Ansi(deep).c_str()), RecordedBoxes()[0].Text);
    StopBoxRecorder();
}

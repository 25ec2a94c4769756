// The welcome dialog driven for real: keystrokes into the folder field, OK
// and Cancel clicked, message boxes answered, against real folders, files
// and a file held open by another process.
#include "flowtest.h"
#include "mbrecorder.h"
#include "fileholder.h"
#include "setupflow.h"
#include "setupstate.h"
#include "shellext.h"
#include "dialog.h"
#include "programtable.h"
#include <gtest/gtest.h>
#include <direct.h>

// What a step saw of the dialog after an OK that failed.
struct DialogState {
    std::string FieldText;
    bool FieldEnabled = false, OkEnabled = false, CancelEnabled = false;
};

static DialogState ReadState(HWND dialog)
{
    DialogState state;
    state.FieldText = ItemText(dialog, IDC_FOLDER);
    state.FieldEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_FOLDER));
    state.OkEnabled = IsWindowEnabled(GetDlgItem(dialog, IDOK));
    state.CancelEnabled = IsWindowEnabled(GetDlgItem(dialog, IDCANCEL));
    return state;
}

// Controls in the order in which they were disabled (WM_ENABLE with FALSE).
static std::vector<int> DisabledOrder;
static WNDPROC ControlProcs[3];
static const int ControlIds[3] = {IDC_FOLDER, IDOK, IDCANCEL};
static LRESULT CALLBACK RecordingControlProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    int index = 0;
    while (index < 2 && GetDlgCtrlID(wnd) != ControlIds[index])
        index++;
    if (message == WM_ENABLE && !wParam)
        DisabledOrder.push_back(ControlIds[index]);
    return CallWindowProcA(ControlProcs[index], wnd, message, wParam, lParam);
}

static void WatchDisabling(HWND dialog)
{
    DisabledOrder.clear();
    for (int i = 0; i < 3; i++)
        ControlProcs[i] = (WNDPROC)SetWindowLongPtrA(GetDlgItem(dialog, ControlIds[i]),
                                                      GWLP_WNDPROC, (LONG_PTR)RecordingControlProc);
}

class WelcomeDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppInstance = GetModuleHandleA(NULL);
        LoadStringA(AppInstance, 1021, SetupCaption, sizeof SetupCaption);
        GetCurrentDirectoryA(sizeof savedDir, savedDir);
        root = MakeTestRoot();
        MakeDistribution(root + "dist\\");
        lstrcpyA(SuggestedDir, (root + "suggested").c_str());
        StubUpToDate = FALSE;
        TotalSize = 12345;
        TraceClear();
        // "C:" alone names the drive's current directory: keep it inside the test tree.
        MakeFolder(root + "cwd");
        SetCurrentDirectoryA((root + "cwd").c_str());
    }
    void TearDown() override
    {
        StopBoxRecorder();
        EXPECT_EQ(UnexpectedBoxCount(), 0);
        SetCurrentDirectoryA(savedDir);
        RemoveTree(root);
    }
    // The dialog is ended after the steps with Cancel, which gives 1006.
    INT_PTR RunThenCancel(std::vector<DialogStep> steps)
    {
        steps.push_back([](HWND dialog) { PressButton(dialog, IDCANCEL); });
        return RunWelcomeDialog(steps);
    }
    void ExpectBox(size_t index, const std::string& text, UINT style, bool ownedByDialog = true)
    {
        ASSERT_LT(index, RecordedBoxes().size());
        const RecordedBox& box = RecordedBoxes()[index];
        EXPECT_EQ(box.Text, text);
        EXPECT_EQ(box.Style, style);
        if (ownedByDialog) {
            EXPECT_EQ(box.Caption, TableText(1021));
            EXPECT_TRUE(box.Owner != NULL);
        } else {
            EXPECT_TRUE(box.Owner == NULL);
        }
    }
    std::string root;
    char savedDir[MAX_PATH];
};

TEST_F(WelcomeDialog, OpensWithSuggestionCaptionLimitAndFocus)
{
    StartBoxRecorder();
    std::string text, caption;
    LRESULT limit = 0;
    bool focused = false;
    INT_PTR result = RunThenCancel({[&](HWND dialog) {
        text = ItemText(dialog, IDC_FOLDER);
        char title[64];
        GetWindowTextA(dialog, title, sizeof title);
        caption = title;
        limit = SendDlgItemMessageA(dialog, IDC_FOLDER, EM_GETLIMITTEXT, 0, 0);
        // A test program running beside this one may hold the activation;
        // taking it back restores the focus the dialog saved, which is the
        // one its WM_INITDIALOG left.
        if (GetActiveWindow() != dialog)
            SetActiveWindow(dialog);
        focused = GetFocus() == GetDlgItem(dialog, IDC_FOLDER);
    }});
    EXPECT_EQ(result, 1006);  // Cancel asks nothing
    EXPECT_EQ(RecordedBoxes().size(), 0u);
    EXPECT_EQ(text, root + "suggested");
    EXPECT_EQ(caption, TableText(1021));
    EXPECT_EQ(limit, 259);
    EXPECT_TRUE(focused);
}

TEST_F(WelcomeDialog, OkFollowsWhetherTheFieldHoldsText)
{
    StartBoxRecorder();
    std::vector<bool> enabled;
    auto look = [&](HWND dialog) { enabled.push_back(IsWindowEnabled(GetDlgItem(dialog, IDOK))); };
    RunThenCancel({
        look,
        [](HWND dialog) { TypeFolder(dialog, ""); },
        look,
        [](HWND dialog) { TypeFolder(dialog, "C"); },
        look,
        [](HWND dialog) { SendDlgItemMessageA(dialog, IDC_FOLDER, WM_CHAR, VK_BACK, 1); },
        look,
        [](HWND dialog) { TypeFolder(dialog, "D:\\x"); },
        look,
    });
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, true, false, true}));
}

struct RefusalCase {
    const char* Title;
    std::string Typed;
    std::string Text;
    UINT Style;
    bool OwnedByDialog;
};

TEST_F(WelcomeDialog, EveryRefusalShowsItsMessageAndKeepsTheDialogAsItWas)
{
    std::string dist = root + "dist";
    std::string upperDist = dist;
    CharUpperA(&upperDist[0]);
    std::string tooLong = root + std::string(259 - root.size() - 10, 'L');  // 250 characters + "\"
    std::string slashedDist = dist;
    for (char& c : slashedDist)
        if (c == '\\')
            c = '/';
    char shortDist[MAX_PATH] = "";
    GetShortPathNameA(dist.c_str(), shortDist, sizeof shortDist);
    EXPECT_NE(std::string(shortDist), dist) << "the test folder has no other short form";
    const RefusalCase cases[] = {
        {"a relative name", "kestal", TableText(1024), MB_OK | MB_ICONHAND, true},
        {"a last part of one blank", root + "after\\ ", TableText(1024), MB_OK | MB_ICONHAND, true},
        {"a drive root and a blank", "C:\\ ", TableText(1024), MB_OK | MB_ICONHAND, true},
        {"a last part of three dots", root + "three\\...", TableText(1024), MB_OK | MB_ICONHAND,
         true},
        {"a last part of a dot and a blank", root + "kept\\..\\kept\\. ", TableText(1024),
         MB_OK | MB_ICONHAND, true},
        {"a single leading backslash", "\\kestal", TableText(1024),
         MB_OK | MB_ICONHAND, true},
        {"a folder too long for the names composed in it", tooLong, TableText(1024), MB_OK | MB_ICONHAND, true},
        {"the source folder in another case", upperDist, TableText(1016), MB_OK | MB_ICONHAND,
         true},
        {"the source folder with its backslash", dist + "\\", TableText(1016),
         MB_OK | MB_ICONHAND, true},
        {"the source folder through \".\"", dist + "\\.", TableText(1016), MB_OK | MB_ICONHAND,
         true},
        {"the source folder through a child and \"..\"", dist + "\\sub\\..", TableText(1016),
         MB_OK | MB_ICONHAND, true},
        {"the source folder written with slashes", slashedDist, TableText(1016),
         MB_OK | MB_ICONHAND, true},
        {"the source folder with trailing blanks", dist + "  ", TableText(1016),
         MB_OK | MB_ICONHAND, true},
        {"the source folder in its short form", shortDist, TableText(1016), MB_OK | MB_ICONHAND,
         true},
        {"a device as the folder", root + "aux", TableText(1024),
         MB_OK | MB_ICONHAND, true},
        {"a device with an extension", "C:\\nul.txt", TableText(1024),
         MB_OK | MB_ICONHAND, true},
        {"a folder through a device", root + "COM1 .log\\Kestal", TableText(1024),
         MB_OK | MB_ICONHAND, true},
        {"a device behind a slash, in upper case", root + "x/LPT9", TableText(1024),
         MB_OK | MB_ICONHAND, true},
        {"a drive-relative device", "C:con", TableText(1024), MB_OK | MB_ICONHAND,
         true},
        {"the device namespace", "\\\\.\\C:\\Kestal", TableText(1024),
         MB_OK | MB_ICONHAND, true},
        {"the long-path namespace", "\\\\?\\" + root + "Kestal", TableText(1024),
         MB_OK | MB_ICONHAND, true},
        {"a last part of blanks only", root + "   ", TableText(1024),
         MB_OK | MB_ICONHAND, true},
        {"a last part of dots and blanks only", root + ". ...", TableText(1024),
         MB_OK | MB_ICONHAND, true},
        {"a missing parent folder", root + "nope\\child",
         TableMessage(1004, (root + "nope\\child").c_str()),
         MB_OK | MB_ICONASTERISK, true},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.Title);
        StartBoxRecorder({IDOK});
        DialogState state;
        INT_PTR result = RunThenCancel({
            [&](HWND dialog) { TypeFolder(dialog, c.Typed); },
            [](HWND dialog) { PressButton(dialog, IDOK); },
            [&](HWND dialog) { state = ReadState(dialog); },
        });
        EXPECT_EQ(result, 1006);
        ASSERT_EQ(RecordedBoxes().size(), 1u);
        ExpectBox(0, c.Text, c.Style, c.OwnedByDialog);
        EXPECT_EQ(state.FieldText, c.Typed);
        EXPECT_TRUE(state.FieldEnabled && state.OkEnabled && state.CancelEnabled);
    }
    EXPECT_FALSE(FileExists(root + "nope"));
    EXPECT_FALSE(FileExists(root + "x"));
}

// A folder where setup must write a file (the stub, the worker, the main
// program and its underscore file, a text file, the help file, the stub's
// temporary name, the names the two-step move puts the earlier stub and
// program aside under) is refused
// at OK at once: no wait for it, no turn-off prompt (the one box is 1024),
// so no registry change. The shell-extension setting itself is checked by
// the end-to-end scenario of typed folders: the stub's tests in other
// programs change it while this one runs.
TEST_F(WelcomeDialog, FolderInPlaceOfAWrittenFileIsRefused)
{
    const char* names[] = {STUB_DLL_NAME, WORKER_DLL_NAME, "KESTAL32.EXE", "KESTAL32.EX_",
                           "README.TXT", "FILE_ID.DIZ", "ORDER.TXT", "kestal.hlp",
                           STUB_DLL_NEW_NAME, "TDSHLSTB.DL~", "KESTAL32.EX~"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string folder = root + "target";
        MakeFolder(folder);
        MakeFolder(folder + "\\" + name);
        StartBoxRecorder({IDOK});
        DWORD took = 0;
        INT_PTR result = RunThenCancel({
            [&](HWND dialog) { TypeFolder(dialog, folder); },
            [&](HWND dialog) {
                DWORD start = GetTickCount();
                PressButton(dialog, IDOK);
                took = GetTickCount() - start;
            },
        });
        EXPECT_EQ(result, 1006);
        ASSERT_EQ(RecordedBoxes().size(), 1u);
        ExpectBox(0, TableText(1024), MB_OK | MB_ICONHAND);
        EXPECT_LT(took, 5000u) << "the stub's waits would take 16.5 s";
        EXPECT_EQ(FileExists(folder + "\\" STUB_DLL_NAME), lstrcmpA(name, STUB_DLL_NAME) == 0)
            << "no stub written";
        RemoveTree(folder);
    }
}

// Every other spelling of the distribution folder is the distribution
// folder: the copy would truncate its files before reading them. Drive T:
// is drive C: under a second letter (scripts/prefix.d/twin-drive.sh).
TEST_F(WelcomeDialog, DistributionFolderUnderAnySpellingIsRefusedAndLeftAsItWas)
{
    std::string dist = root + "dist";
    std::string slashes = dist, otherCase = dist;
    for (char& c : slashes)
        if (c == '\\')
            c = '/';
    CharLowerA(&otherCase[0]);
    std::string shortName = ShortPath(dist);
    ASSERT_NE(lstrcmpiA(shortName.c_str(), dist.c_str()), 0) << "no short form to try";
    WriteWholeFile(dist + "\\kestal.exe", "MZ");  // nothing may be asked about, let alone deleted
    std::vector<FolderEntry> before = FolderContents(dist + "\\");
    // A last part of blanks and dots alone is no folder name at all: refused
    // as invalid before it is compared with the source.
    const struct {
        const char* Title;
        std::string Typed;
        int Message = 1016;
    } cases[] = {
        {"forward slashes", slashes},
        {"another case", otherCase},
        {"a trailing \\.", dist + "\\."},
        {"a .\\ inside", root + ".\\dist"},
        {"a ..\\ inside", root + "dist\\..\\dist"},
        {"the 8.3 short name", shortName},
        {"a second drive letter for the same folder", "T:" + dist.substr(2)},
        {"several trailing backslashes", dist + "\\\\\\"},
        {"doubled separators", "C:\\\\" + dist.substr(3)},
        {"a \\..\\ past a folder that does not exist", dist + "\\nosub\\.."},
        {"a trailing dot", dist + "."},
        {"a trailing dot and blank", dist + ". "},
        {"a trailing blank", dist + " "},
        {"two trailing dots", dist + ".."},
        {"a blank after the backslash", dist + "\\ ", 1024},
        {"a last part of three dots", dist + "\\...", 1024},
        {"a dot and a blank after \\sub\\..", dist + "\\sub\\..\\. ", 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        SCOPED_TRACE(c.Typed);
        StartBoxRecorder({IDOK});
        DialogState state;
        INT_PTR result = RunThenCancel({
            [&](HWND dialog) { TypeFolder(dialog, c.Typed); },
            [](HWND dialog) { PressButton(dialog, IDOK); },
            [&](HWND dialog) { state = ReadState(dialog); },
        });
        EXPECT_EQ(result, 1006);
        ASSERT_EQ(RecordedBoxes().size(), 1u);
        ExpectBox(0, TableText(c.Message), MB_OK | MB_ICONHAND);
        EXPECT_EQ(state.FieldText, c.Typed);
        EXPECT_TRUE(state.FieldEnabled && state.OkEnabled && state.CancelEnabled);
        EXPECT_TRUE(FolderContents(dist + "\\") == before) << "the distribution changed";
    }
    // A folder beside it, and one inside it, are other folders.
    for (const std::string& folder : {root + "dist2", dist + "\\inside"}) {
        SCOPED_TRACE(folder);
        StartBoxRecorder();
        INT_PTR result = RunWelcomeDialog({
            [&](HWND dialog) { TypeFolder(dialog, folder); },
            [](HWND dialog) { PressButton(dialog, IDOK); },
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(RecordedBoxes().size(), 0u);
        EXPECT_TRUE(FileExists(folder + "\\" STUB_DLL_NAME));
        SetCurrentDirectoryA(savedDir);
        RemoveTree(folder);
    }
    EXPECT_TRUE(FolderContents(dist + "\\") == before);
}

// Where a folder cannot be opened for its identity (Windows 95), the full
// long-name paths decide: every spelling on one drive letter is caught.
TEST_F(WelcomeDialog, LongPathNamesTellTheSameFolderWithoutIdentities)
{
    std::string dist = root + "dist";
    std::string slashes = dist;
    for (char& c : slashes)
        if (c == '\\')
            c = '/';
    SetCurrentDirectoryA(root.c_str());
    const struct {
        std::string Folder;
        BOOL Same;
    } cases[] = {
        {dist + "\\", TRUE},
        {dist, TRUE},
        {slashes + "/", TRUE},
        {root + "DIST\\.\\", TRUE},
        {root + ".\\dist", TRUE},
        {root + "cwd\\..\\dist", TRUE},
        {ShortPath(dist) + "\\", TRUE},
        {"C:dist", TRUE},  // relative to drive C:'s current directory
        {root + "dist2", FALSE},
        {root + "dis", FALSE},
        {root + "missing", FALSE},
        {"T:" + dist.substr(2), FALSE},  // a second letter needs the identity
        {"C:\\", FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SameLongPathName(c.Folder.c_str(), SourceDir), c.Same) << c.Folder;
    EXPECT_TRUE(SameLongPathName("C:\\", "c:/"));
    EXPECT_FALSE(IsSameFolder((root + "missing\\").c_str(), SourceDir));
    EXPECT_TRUE(IsSameFolder(("T:" + dist.substr(2) + "\\").c_str(), SourceDir));
}

// The roots of two tmpfs drives (Y: and W:) have one file index, as any
// two NTFS roots do: only the volume tells the two folders apart.
TEST_F(WelcomeDialog, TwoRootsSharingAFileIndexAreTwoFolders)
{
    BY_HANDLE_FILE_INFORMATION y, w;
    for (auto root : {std::make_pair("Y:\\", &y), std::make_pair("W:\\", &w)}) {
        HANDLE handle = CreateFileA(root.first, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << root.first << " (a tmpfs drive of the prefix)";
        ASSERT_TRUE(GetFileInformationByHandle(handle, root.second));
        CloseHandle(handle);
    }
    ASSERT_EQ(y.nFileIndexLow, w.nFileIndexLow);
    ASSERT_EQ(y.nFileIndexHigh, w.nFileIndexHigh);
    ASSERT_NE(y.dwVolumeSerialNumber, w.dwVolumeSerialNumber);
    EXPECT_FALSE(IsSameFolder("Y:\\", "W:\\"));
    EXPECT_FALSE(IsSameFolder("W:\\", "Y:\\"));
    EXPECT_TRUE(IsSameFolder("Y:\\", "y:/"));
}

TEST_F(WelcomeDialog, EmptyFieldConfirmedWithEnterIsInvalid)
{
    StartBoxRecorder({IDOK});
    INT_PTR result = RunThenCancel({
        [](HWND dialog) { TypeFolder(dialog, ""); },
        // Enter in the field: the dialog manager sends IDOK even with OK disabled.
        [](HWND dialog) { SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); },
    });
    EXPECT_EQ(result, 1006);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    ExpectBox(0, TableText(1024), MB_OK | MB_ICONHAND);
}

TEST_F(WelcomeDialog, MissingOrStaleFilesAndArchiveKeepTheDialogOpen)
{
    struct {
        const char* Title;
        std::function<void()> Break;
        std::string Text;
        UINT Style;
        bool OwnedByDialog;
    } cases[] = {
        {"a missing seventh file", [&] { DeleteFileA((SourceDir + std::string("ORDER.TXT")).c_str()); },
         TableMessage(1013, "ORDER.TXT"),
         MB_OK | MB_ICONHAND, true},
        {"a stamp one unit off",
         [&] { SetAllTimes(SourceDir + std::string("WHATSNEW.TXT"), FixedStamp(1)); },
         TableMessage(1023, "WHATSNEW.TXT"),
         MB_OK | MB_ICONHAND, true},
        {"no archive", [&] { DeleteFileA((SourceDir + std::string("setup.td")).c_str()); },
         "setup.td is missing", MB_OK, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Title);
        MakeDistribution(root + "dist\\");
        c.Break();
        std::string folder = root + "target";
        StartBoxRecorder({IDOK});
        DialogState state;
        INT_PTR result = RunThenCancel({
            [&](HWND dialog) { TypeFolder(dialog, folder); },
            [](HWND dialog) { PressButton(dialog, IDOK); },
            [&](HWND dialog) { state = ReadState(dialog); },
        });
        EXPECT_EQ(result, 1006);
        ASSERT_EQ(RecordedBoxes().size(), 1u);
        ExpectBox(0, c.Text, c.Style, c.OwnedByDialog);
        if (!c.OwnedByDialog) {
            EXPECT_NE(RecordedBoxes()[0].Caption, TableText(1021));  // the system's own caption
        }
        EXPECT_EQ(state.FieldText, folder);
        EXPECT_TRUE(state.FieldEnabled && state.OkEnabled && state.CancelEnabled);
        EXPECT_FALSE(FileExists(folder));  // nothing is created before every check passed
    }
}

TEST_F(WelcomeDialog, PassingFolderIsCreatedEnteredCountedAndHandedToTheStubUpdate)
{
    StartBoxRecorder();
    std::string folder = root + "Kestal Target";
    INT_PTR result = RunWelcomeDialog({
        [&](HWND dialog) { TypeFolder(dialog, folder); },
        WatchDisabling,
        [](HWND dialog) { PressButton(dialog, IDOK); },
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(RecordedBoxes().size(), 0u);
    EXPECT_EQ(std::string(InstallFolder), folder);
    EXPECT_EQ(std::string(InstallDir), folder + "\\");
    EXPECT_EQ(TotalSize, (700u + 4096u) >> 10);  // seven files of 100 bytes and the archive
    char current[MAX_PATH];
    GetCurrentDirectoryA(sizeof current, current);
    EXPECT_EQ(std::string(current), folder);
    EXPECT_EQ(DisabledOrder, (std::vector<int>{IDC_FOLDER, IDOK, IDCANCEL}));
    EXPECT_TRUE(FileExists(folder + "\\" STUB_DLL_NAME));  // the stub update ran
    EXPECT_TRUE(NotesInOrder(RecordedTraceNotes(), {"In folder read only",
                                            "Check if the dest folder contains kestal.hlp",
                                            "Failed to find the file"}));
}

struct NormaliseCase {
    const char* Title;
    std::string Typed;
    std::string Folder, Dir;  // expected InstallFolder and InstallDir
    std::string Entered;      // expected current directory afterwards
};

TEST_F(WelcomeDialog, TypedFolderIsNormalised)
{
    std::string cwd = root + "cwd";
    const NormaliseCase cases[] = {
        {"a bare drive gets its backslash", "C:", "C:\\", "C:\\", "C:\\"},
        {"a drive root loses it and names the current directory", "C:\\", "C:", "C:\\", cwd},
        {"one of two trailing backslashes stays", root + "two\\\\", root + "two\\",
         root + "two\\", root + "two"},
        {"a trailing slash stays", root + "slash/", root + "slash/", root + "slash/",
         root + "slash"},
        {"a drive-relative folder is taken in the drive's current directory", "C:rel",
         cwd + "\\rel", cwd + "\\rel\\", cwd + "\\rel"},
        {"a drive-relative folder loses its trailing blanks too", "c:rel two  ",
         cwd + "\\rel two", cwd + "\\rel two\\", cwd + "\\rel two"},
        {"trailing blanks go, as Windows drops them", root + "Kestal TB   ", root + "Kestal TB",
         root + "Kestal TB\\", root + "Kestal TB"},
        {"trailing dots and blanks go", root + "Kestal. . .", root + "Kestal", root + "Kestal\\",
         root + "Kestal"},
        {"a blank before the removed backslash goes", root + "blank \\", root + "blank",
         root + "blank\\", root + "blank"},
        {"a last part \"..\" keeps its meaning", root + "up\\..", root + "up\\..",
         root + "up\\..\\", root.substr(0, root.size() - 1)},
        {"trailing blanks and dots go, as Windows drops them", root + "blank . ",
         root + "blank", root + "blank\\", root + "blank"},
    };
    for (const NormaliseCase& c : cases) {
        SCOPED_TRACE(c.Title);
        SetCurrentDirectoryA(cwd.c_str());
        StartBoxRecorder();
        INT_PTR result = RunWelcomeDialog({
            [&](HWND dialog) { TypeFolder(dialog, c.Typed); },
            [](HWND dialog) { PressButton(dialog, IDOK); },
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(RecordedBoxes().size(), 0u);
        EXPECT_EQ(std::string(InstallFolder), c.Folder);
        EXPECT_EQ(std::string(InstallDir), c.Dir);
        char current[MAX_PATH];
        GetCurrentDirectoryA(sizeof current, current);
        EXPECT_EQ(std::string(current), c.Entered);
        // The stub went where the folder was entered: the one folder named.
        EXPECT_TRUE(FileExists(c.Entered + "\\" STUB_DLL_NAME) || c.Dir == "C:\\");
        DeleteFileA((c.Dir + STUB_DLL_NAME).c_str());
    }
    EXPECT_FALSE(FileExists(cwd + "\\rel\\rel"));
    EXPECT_FALSE(FileExists("C:\\" STUB_DLL_NAME));
}

TEST_F(WelcomeDialog, SecondOkAfterAFailureCountsAfresh)
{
    std::string order = SourceDir + std::string("ORDER.TXT");
    std::string kept = ReadWholeFile(order);
    DeleteFileA(order.c_str());
    StartBoxRecorder({IDOK});
    INT_PTR result = RunWelcomeDialog({
        [&](HWND dialog) { TypeFolder(dialog, root + "again"); },
        [](HWND dialog) { PressButton(dialog, IDOK); },  // six files counted, then 1013
        [&](HWND) {
            WriteWholeFile(order, kept);
            SetAllTimes(order, SetupStamp);
        },
        [](HWND dialog) { PressButton(dialog, IDOK); },
    });
    EXPECT_EQ(result, 1);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(TotalSize, (700u + 4096u) >> 10);
}

struct SixteenBitCase {
    const char* Title;
    std::vector<int> Answers;
    INT_PTR Result;
    bool MarkerStays;
    bool MarkerHeld;  // another program keeps kestal.exe open: it cannot be deleted
};

static HANDLE HoldFile(const std::string& path);

TEST_F(WelcomeDialog, SixteenBitEditionIsDeletedOnlyAfterTwoYes)
{
    const SixteenBitCase cases[] = {
        {"No to the first question", {IDNO}, 1006, true, false},
        {"Yes, then No", {IDYES, IDNO}, 1006, true, false},
        {"Yes and Yes", {IDYES, IDYES}, 1, false, false},
        // Setup has just said that the two editions cannot share a folder:
        // it does not go on beside the one it could not delete.
        {"Yes and Yes, the delete refused", {IDYES, IDYES, IDOK}, 1006, true, true},
    };
    for (const SixteenBitCase& c : cases) {
        SCOPED_TRACE(c.Title);
        std::string folder = root + "old16";
        MakeFolder(folder);
        WriteWholeFile(folder + "\\kestal.exe", "MZ");
        HANDLE holder = c.MarkerHeld ? HoldFile(folder + "\\kestal.exe") : NULL;
        StartBoxRecorder(c.Answers);
        std::vector<DialogStep> steps = {
            [&](HWND dialog) { TypeFolder(dialog, folder); },
            [](HWND dialog) { PressButton(dialog, IDOK); },
        };
        if (c.Result == 1006)
            steps.push_back([](HWND dialog) { PressButton(dialog, IDCANCEL); });
        EXPECT_EQ(RunWelcomeDialog(steps), c.Result);
        if (holder)
            StopHolder(holder);
        ASSERT_EQ(RecordedBoxes().size(), c.Answers.size());
        ExpectBox(0, TableText(1049), MB_YESNO | MB_ICONHAND | MB_DEFBUTTON2);
        if (c.Answers.size() > 1)
            ExpectBox(1, TableMessage(1051, folder.c_str()), MB_YESNO | MB_ICONQUESTION);
        if (c.Answers.size() > 2)
            ExpectBox(2, TableMessage(1018, (folder + "\\kestal.exe").c_str()), MB_OK | MB_ICONHAND);
        EXPECT_EQ(FileExists(folder + "\\kestal.exe"), c.MarkerStays);
        EXPECT_EQ(FileExists(folder + "\\" STUB_DLL_NAME), c.Result == 1);
        SetCurrentDirectoryA(savedDir);
        RemoveTree(folder);
    }
}

// Keeps path open for reading in another process (holder.exe), as another
// program would keep the help file open, until StopHolder.
static HANDLE HoldFile(const std::string& path)
{
    return StartHolder("hold", 0, false, {path}, true);
}

TEST_F(WelcomeDialog, HelpFileThatCannotBeWrittenMakesTheFolderReadOnly)
{
    std::string folder = root + "held";
    MakeFolder(folder);
    WriteWholeFile(folder + "\\kestal.hlp", "help");
    HANDLE holder = HoldFile(folder + "\\kestal.hlp");
    ASSERT_TRUE(holder);
    StartBoxRecorder({IDOK});
    DWORD started = 0, took = 0;
    INT_PTR result = RunThenCancel({
        [&](HWND dialog) { TypeFolder(dialog, folder); },
        [&](HWND dialog) {
            started = GetTickCount();
            PressButton(dialog, IDOK);
            took = GetTickCount() - started;
        },
    });
    StopHolder(holder);
    EXPECT_EQ(result, 1006);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    ExpectBox(0, TableText(1050), MB_OK | MB_ICONHAND);
    EXPECT_GE(took, 250u);  // it kept trying for the whole 250 ms
    EXPECT_TRUE(NotesInOrder(RecordedTraceNotes(), {"In folder read only",
                                            "Check if the dest folder contains kestal.hlp",
                                            "File exists", "Check if kestal.hlp is read only"}));
}

struct CommandDuringChecksCase {
    const char* Title;
    int Command;       // the button whose command waits while OK is handled
    bool HelpFile;     // the folder holds kestal.hlp: the read-only test waits
    INT_PTR Result;
};

// A command that arrives while the OK handler runs its checks (with the
// help file, its 250 ms read-only test dispatches the dialog's messages;
// without it no check waits, and the command is still queued when the
// handler disables the buttons): a Cancel ends the dialog with 1006 once
// the handler has stopped, before anything is created or written; a second
// OK does nothing, the one OK goes through once.
TEST_F(WelcomeDialog, CommandsDuringTheChecksNeverOverrideACancel)
{
    const CommandDuringChecksCase cases[] = {
        {"Cancel", IDCANCEL, true, 1006},
        {"a second OK", IDOK, true, 1},
        {"Cancel, no help file", IDCANCEL, false, 1006},
        {"a second OK, no help file", IDOK, false, 1},
    };
    for (const CommandDuringChecksCase& c : cases) {
        SCOPED_TRACE(c.Title);
        std::string folder = root + "earlier";
        MakeFolder(folder);
        if (c.HelpFile)
            WriteWholeFile(folder + "\\kestal.hlp", "help");
        std::vector<FolderEntry> before = FolderContents(folder + "\\");
        SetCurrentDirectoryA((root + "cwd").c_str());
        TraceClear();
        StartBoxRecorder();
        INT_PTR result = RunWelcomeDialog({
            [&](HWND dialog) { TypeFolder(dialog, folder); },
            [&](HWND dialog) {
                HWND button = GetDlgItem(dialog, c.Command);
                PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(c.Command, BN_CLICKED), (LPARAM)button);
                PressButton(dialog, IDOK);
            },
        });
        EXPECT_EQ(result, c.Result);
        EXPECT_TRUE(RecordedBoxes().empty());
        std::vector<std::string> notes = RecordedTraceNotes();
        size_t checks = 0, writes = 0;
        for (const std::string& note : notes) {
            checks += note == "In folder read only";
            writes += note.rfind("Extracting stub DLL to ", 0) == 0;
        }
        EXPECT_EQ(checks, 1u);
        EXPECT_EQ(writes, c.Result == 1 ? 1u : 0u);
        char current[MAX_PATH];
        GetCurrentDirectoryA(sizeof current, current);
        if (c.Result == 1006) {
            EXPECT_TRUE(FolderContents(folder + "\\") == before);
            EXPECT_EQ(std::string(current), root + "cwd");
        } else {
            EXPECT_TRUE(FileExists(folder + "\\" STUB_DLL_NAME));
            EXPECT_EQ(std::string(current), folder);
        }
        SetCurrentDirectoryA((root + "cwd").c_str());
        RemoveTree(folder);
    }
}

TEST_F(WelcomeDialog, ReadOnlyNeedsTheHelpFile)
{
    // A writable help file passes; a read-only folder without the help file
    // passes too. (A read-only attribute on the help file proves nothing
    // here: the tests may run as root, who writes it anyway.)
    std::string withHelp = root + "help", readOnly = root + "ro";
    MakeFolder(withHelp);
    WriteWholeFile(withHelp + "\\kestal.hlp", "help");
    MakeFolder(readOnly);
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(IsFolderReadOnly((withHelp + "\\").c_str()));
    EXPECT_FALSE(IsFolderReadOnly((readOnly + "\\").c_str()));
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WelcomeDialog, ExclusiveOpenWaitsOnlyWhileTheFileIsHeld)
{
    std::string file = root + "waited.txt";
    WriteWholeFile(file, "x");
    EXPECT_TRUE(WaitForExclusiveOpen(file.c_str(), 250));
    EXPECT_FALSE(WaitForExclusiveOpen(file.c_str(), 0));  // no time, no attempt
    EXPECT_FALSE(WaitForExclusiveOpen((root + "missing.txt").c_str(), 50));
    HANDLE holder = HoldFile(file);
    ASSERT_TRUE(holder);
    DWORD start = GetTickCount();
    EXPECT_FALSE(WaitForExclusiveOpen(file.c_str(), 300));
    EXPECT_GE(GetTickCount() - start, 300u);
    StopHolder(holder);
    EXPECT_TRUE(WaitForExclusiveOpen(file.c_str(), 250));
}

TEST_F(WelcomeDialog, AppendBackslashOnlyWhereNeeded)
{
    struct {
        std::string In, Out;
        BOOL Fits;
    } cases[] = {
        {"C:", "C:\\", TRUE},
        {"C:\\x", "C:\\x\\", TRUE},
        {"C:\\x\\", "C:\\x\\", TRUE},
        {"C:\\x/", "C:\\x/", TRUE},
        {std::string(258, 'a'), std::string(258, 'a') + "\\", TRUE},
        {std::string(259, 'a'), std::string(259, 'a'), FALSE},
    };
    for (const auto& c : cases) {
        char path[MAX_PATH];
        lstrcpynA(path, c.In.c_str(), sizeof path);
        EXPECT_EQ(AppendBackslash(path), c.Fits) << c.In;
        EXPECT_EQ(std::string(path), c.Out);
    }
}

// Every name the install makes must fit MAX_PATH in the folder, the
// archive's members too: a folder too long for the longest member is
// refused at OK before anything is created, and the note names the
// member's name. One character shorter, the folder passes OK.
TEST_F(WelcomeDialog, FolderTooLongForAMemberIsRefusedBeforeAnythingIsMade)
{
    const std::string member = "docs/KESTAL-HANDBOOK.PDF";
    std::string header = std::string("PK\x03\x04", 4) + std::string(22, '\0');
    header += (char)member.size();
    header += std::string(3, '\0');
    ASSERT_TRUE(WriteWholeFile(root + "dist\\setup.td", header + member));
    MakeFolder(root + "p");
    std::string parent = root + "p\\";
    // folder + "\" + 19 characters and the terminator must fit MAX_PATH.
    std::string fits = parent + std::string(MAX_PATH - 21 - parent.size(), 'y');
    std::string tooLong = parent + std::string(MAX_PATH - 20 - parent.size(), 'x');
    StartBoxRecorder({IDOK});
    TraceClear();
    DialogState state;
    RunThenCancel({
        [&](HWND dialog) { TypeFolder(dialog, tooLong); },
        [](HWND dialog) { PressButton(dialog, IDOK); },
        [&](HWND dialog) { state = ReadState(dialog); },
    });
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    ExpectBox(0, TableText(1024), MB_OK | MB_ICONHAND);
    EXPECT_EQ(state.FieldText, tooLong);
    EXPECT_TRUE(state.FieldEnabled && state.OkEnabled && state.CancelEnabled);
    EXPECT_TRUE(NotesInOrder(RecordedTraceNotes(),
                             {"The folder is too long for the name KESTAL-HANDBOOK.PDF"}));
    EXPECT_EQ(FolderContents(parent).size(), 0u);
    // One character shorter, OK passes: the folder is made and the stub
    // update ends the dialog with 1.
    StartBoxRecorder();
    TraceClear();
    EXPECT_EQ(RunWelcomeDialog({
                  [&](HWND dialog) { TypeFolder(dialog, fits); },
                  [](HWND dialog) { PressButton(dialog, IDOK); },
              }),
              1);
    EXPECT_FALSE(NotesInOrder(RecordedTraceNotes(),
                              {"The folder is too long for the name KESTAL-HANDBOOK.PDF"}));
    EXPECT_TRUE(FileExists(fits));
}

// Typed as Unicode, a folder without an exact ANSI name is refused at OK
// with 1024, and its look-alike, which exists, is left alone; an ANSI
// name typed as Unicode passes as before.
TEST_F(WelcomeDialog, FolderWithoutAnExactAnsiNameIsRefused)
{
    MakeFolder(root + "Kastal");
    std::wstring wroot(root.begin(), root.end());
    const std::wstring refused[] = {wroot + L"K\u0101stal", wroot + L"\u03A9Kestal",
                                    wroot + L"Kastal\u4E00"};
    for (const std::wstring& typed : refused) {
        StartBoxRecorder({IDOK});
        TraceClear();
        RunThenCancel({
            [&](HWND dialog) { SetDlgItemTextW(dialog, IDC_FOLDER, typed.c_str()); },
            [](HWND dialog) { PressButton(dialog, IDOK); },
        });
        ASSERT_EQ(RecordedBoxes().size(), 1u);
        ExpectBox(0, TableText(1024), MB_OK | MB_ICONHAND);
        EXPECT_TRUE(NotesInOrder(RecordedTraceNotes(),
                                 {"The folder has no exact name in the ANSI code page"}));
    }
    EXPECT_EQ(FolderContents(root + "Kastal\\").size(), 0u);
    EXPECT_FALSE(FileExists(root + "OKestal"));
    StartBoxRecorder();
    std::wstring accepted = wroot + L"K\u00E9stal \u20AC";
    EXPECT_EQ(RunWelcomeDialog({
                  [&](HWND dialog) { SetDlgItemTextW(dialog, IDC_FOLDER, accepted.c_str()); },
                  [](HWND dialog) { PressButton(dialog, IDOK); },
              }),
              1);
    EXPECT_TRUE(FileExists(root + "K\xE9stal \x80"));
}

// The entry point of SETUP.EXE: the whole life of the setup program on its
// one thread. It steps aside when another setup is running, refuses an
// unsuitable Windows or a running main program, has the File Manager
// extension unloaded, finds its own folder, runs the welcome dialog, then
// the progress phase (required files, product archive), puts the main
// program in place and hands over to it.
//
// WinMain always returns 0: the exit code tells nobody anything, every
// outcome has been shown to the user.
#include <windows.h>
#include <direct.h>
#include <string.h>

#include "dialog.h"
#include "meter.h"
#include "msgtext.h"
#include "progress.h"
#include "setupflow.h"
#include "setuplock.h"
#include "setupstate.h"
#include "shellext.h"
#include "trace.h"
#include "winmain.h"

// The size GetVersionExA expects: OSVERSIONINFOA with its service-pack text.
#define VERSION_INFO_SIZE 148
// Label and file-system name buffers of the volume query.
#define VOLUME_TEXT_SIZE 261
// SetupInstallFile holds at most this many characters.
#define INSTALL_FILE_LIMIT (MAX_PATH - 1)

// Win32s is platform 0; Windows NT before 4.0 lacks what setup relies on.
BOOL IsSupportedWindows(DWORD platform, DWORD major)
{
    if (platform == VER_PLATFORM_WIN32s)
        return FALSE;
    if (platform == VER_PLATFORM_WIN32_NT)
        return major >= 4;
    return TRUE;
}

// Asks Windows for its version; a failed query counts as unsupported.
BOOL CheckWindowsVersion(HWND hWnd)
{
    OSVERSIONINFOA info;
    memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = VERSION_INFO_SIZE;
    if (GetVersionExA(&info) && IsSupportedWindows(info.dwPlatformId, info.dwMajorVersion))
        return TRUE;
    MessageBoxA(hWnd, LoadMessageText(1052), SetupCaption, MB_ICONERROR);
    return FALSE;
}

// Either of the main program's window classes marks it as running.
static BOOL IsMainProgramRunning(void)
{
    return FindWindowA(MAIN_WINDOW_CLASS2, NULL) != NULL ||
           FindWindowA(MAIN_WINDOW_CLASS, NULL) != NULL;
}

// Retry searches again, as often as the user likes.
BOOL WaitForMainProgramClosed(void)
{
    while (IsMainProgramRunning()) {
        Trace("Setup detected that Kestal is runnning");
        if (ShowMessage(NULL, 1025, MB_RETRYCANCEL | MB_ICONERROR) == IDCANCEL)
            return FALSE;
    }
    return TRUE;
}

// Only the space character counts as a blank here; a tab belongs to the name.
static const char* SkipSpaces(const char* text)
{
    while (*text == ' ')
        text++;
    return text;
}

// The rest of the line is the name, blanks and quotes included: the main
// program gets it back unchanged inside the quotes of its "/f:" switch.
void ReadSetupInstallFile(const char* cmdLine)
{
    SetupInstallFile[0] = 0;
    const char* text = SkipSpaces(cmdLine ? cmdLine : "");
    if (*text && _strnicmp(text, "-argv0", 6) == 0) {
        text = SkipSpaces(text + 6);
        lstrcpynA(SetupInstallFile, text, INSTALL_FILE_LIMIT + 1);
    }
    if (SetupInstallFile[0])
        Trace("Setup install file is %s", SetupInstallFile);
    else
        Trace("Did not find setup install file in arg list.");
}

// The label's first six characters, cut there, must be the product word;
// its last character must be an upper-case R, compared exactly.
BOOL LabelSelectsLetterR(const char* label)
{
    size_t length = strlen(label);
    if (length == 0 || label[length - 1] != 'R')
        return FALSE;
    char word[7];
    lstrcpynA(word, label, sizeof word);
    return lstrcmpiA(word, "kestal") == 0;
}

// A network source folder gives the root "\:\", whose query fails: "S".
void CheckVolumeLabel(void)
{
    char root[4] = { SourceDir[0], ':', '\\', 0 };
    char label[VOLUME_TEXT_SIZE];
    char fileSystem[VOLUME_TEXT_SIZE];
    DWORD serial, maxComponent, flags;
    Trace("Checking volume label");
    LabelSelectsR = FALSE;
    if (GetVolumeInformationA(root, label, sizeof label, &serial, &maxComponent, &flags,
                              fileSystem, sizeof fileSystem))
        LabelSelectsR = LabelSelectsLetterR(label);
}

// The required files must carry the setup program's own last-write time.
void DetermineSourceDir(void)
{
    Trace("Determining source directory");
    DWORD length = GetModuleFileNameA(AppInstance, SourceDir, MAX_PATH);
    if (length >= MAX_PATH)
        SourceDir[MAX_PATH - 1] = 0;
    if (ProbeFile(SourceDir, &LastFindData) == 0)
        SetupStamp = LastFindData.ftLastWriteTime;
    char* lastBackslash = strrchr(SourceDir, '\\');
    if (lastBackslash)
        lastBackslash[1] = 0;
    Trace("Source Directory is: %s", SourceDir);
}

// The archive delivers the main program under a name ending in '_', so that
// a half-extracted program can never be started under its real name.
BOOL RenameMainProgram(HWND hWnd, const char* dir, const char* name)
{
    char finalName[MAX_PATH];
    char underscoreName[MAX_PATH];
    if (strlen(dir) + strlen(name) >= MAX_PATH) {
        ShowMessage(hWnd, 1018, MB_ICONERROR, name);
        return FALSE;
    }
    wsprintfA(finalName, "%s%s", dir, name);
    lstrcpyA(underscoreName, finalName);
    underscoreName[strlen(underscoreName) - 1] = '_';
    // Without a new program to move into place (an archive that did not
    // deliver it), the installed one is the only working program left.
    if (!IsExistingFile(underscoreName)) {
        ShowMessage(hWnd, 1018, MB_ICONERROR, finalName);
        return FALSE;
    }
    DeleteFileA(finalName);
    if (MoveFileA(underscoreName, finalName))
        return TRUE;
    ShowMessage(hWnd, 1018, MB_ICONERROR, finalName);
    DeleteFileA(underscoreName);
    return FALSE;
}

// The program path goes in quotes: unquoted, WinExec would cut it at the
// first blank and could start "C:\Program.exe" for a folder under
// "C:\Program Files". The folder-less form names one word and needs none.
void BuildHandOffCommand(char* buffer, BOOL withFolder)
{
    const char* letter = LabelSelectsR ? "R" : "S";
    // wsprintfA writes at most 1024 characters, the size of the buffer.
    if (withFolder)
        wsprintfA(buffer, "\"%s%s\" /install%s /f:\"%s\"", InstallDir, MAIN_PROGRAM_NAME, letter,
                  SetupInstallFile);
    else
        wsprintfA(buffer, "%s /install%s /f:\"%s\"", MAIN_PROGRAM_NAME, letter, SetupInstallFile);
}

// The folder the main program starts in. A drive root typed as "C:\" is
// kept as the bare "C:", which names the drive's current directory (the
// distribution folder when setup runs from that drive), while the files
// went to the root: enter the root itself.
static const char* HandOffFolder(void)
{
    if (InstallFolder[0] && InstallFolder[1] == ':' && InstallFolder[2] == '\0')
        return InstallDir;
    return InstallFolder;
}

// The main program finishes the installation; setup only starts it.
static void HandOff(void)
{
    char command[HANDOFF_COMMAND_SIZE];
    BuildHandOffCommand(command, TRUE);
    _chdir(HandOffFolder());
    RemoveShellExtensionKeys();
    if (WinExec(command, SW_SHOW) >= 32)
        return;
    BuildHandOffCommand(command, FALSE);
    if (WinExec(command, SW_SHOW) >= 32)
        return;
    char text[MAX_PATH + 32];
    wsprintfA(text, "Error running %s%s", InstallDir, MAIN_PROGRAM_NAME);
    MessageBoxA(NULL, text, NULL, MB_OK);
}

// Opens the progress dialog with the hourglass and the meter's range in
// units of 10 KB.
static void OpenProgressDialog(void)
{
    ProgressWnd = CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(IDD_PROGRESS), NULL,
                                     ProgressDlgProc, 0);
    ShowWindow(ProgressWnd, SW_SHOW);
    CurrentCursor = LoadCursorA(NULL, (LPCSTR)IDC_WAIT);
    SavedCursor = SetCursor(CurrentCursor);
    UpdateWindow(ProgressWnd);
    MeterWnd = GetDlgItem(ProgressWnd, IDC_METER);
    SendMessageA(MeterWnd, METER_SETPOS, 0, 0);
    SendMessageA(MeterWnd, METER_SETRANGE, TotalSize / 10, 0);
}

// The required files, then the archive; FALSE after a message or a cancel.
static BOOL InstallFiles(void)
{
    BOOL ok = ProcessRequiredFiles(ProgressWnd, REQUIRED_COPY);
    if (ok)
        ok = ExtractProductArchive(ProgressWnd);
    CurrentCursor = SavedCursor;
    SetCursor(CurrentCursor);
    // Whatever the counts were, the bar ends full.
    SendMessageA(MeterWnd, METER_SETPOS, TotalSize / 10, 0);
    return ok;
}

// Takes the progress dialog down before the hand-off or the last message.
static void CloseProgressDialog(void)
{
    ShowWindow(ProgressWnd, SW_HIDE);
    MeterWnd = NULL;
    DestroyWindow(ProgressWnd);
}

// Loads the caption and the arrow cursor that every later step relies on.
static void StartUp(HINSTANCE instance)
{
    AppInstance = instance;
    Trace("Setup has been started");
    LoadStringA(AppInstance, IDS_SETUP_CAPTION, SetupCaption, SETUP_CAPTION_SIZE);
    CurrentCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    SetCursor(CurrentCursor);
}

// Everything up to the welcome dialog; FALSE when setup must end.
static BOOL Prepare(LPSTR cmdLine)
{
    if (!CheckWindowsVersion(NULL))
        return FALSE;
    if (!WaitForMainProgramClosed())
        return FALSE;
    Trace("Calling unload fmx");
    if (!UnloadFileManagerExtension())
        return FALSE;
    ReadSetupInstallFile(cmdLine);
    DetermineSourceDir();
    SuggestInstallFolder();
    Trace("registering control class");
    RegisterMeterClass(AppInstance);
    CheckVolumeLabel();
    return TRUE;
}

// TRUE when the user confirmed the folder and the stub is in place.
static BOOL RunWelcomeDialog(void)
{
    Trace("Displaying Welcome Dialog");
    INT_PTR result = DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(IDD_WELCOME), NULL,
                                     WelcomeDlgProc, 0);
    if (result == 1)
        return TRUE;
    if (result == 1006)
        ShowMessage(NULL, 1006, MB_TASKMODAL | MB_ICONINFORMATION);
    return FALSE;
}

// Start-up checks, preparation, welcome dialog, progress phase, hand-off.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow)
{
    (void)hPrevInstance;
    (void)nCmdShow;
    StartUp(hInstance);
    // A second setup leaves the installation to the first one.
    if (IsAnotherSetupRunning())
        return 0;
    if (!Prepare(lpCmdLine) || !RunWelcomeDialog())
        return 0;
    OpenProgressDialog();
    BOOL ok = InstallFiles();
    if (ok && !RenameMainProgram(ProgressWnd, InstallDir, MAIN_PROGRAM_NAME)) {
        // The progress dialog stays up behind this last message.
        ShowMessage(NULL, 1006, MB_ICONINFORMATION);
        return 0;
    }
    CloseProgressDialog();
    if (!ok) {
        ShowMessage(NULL, 1006, MB_TASKMODAL | MB_ICONINFORMATION);
        return 0;
    }
    HandOff();
    return 0;
}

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
#include <stdlib.h>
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
#include "namescan.h"

// The size GetVersionExA expects: OSVERSIONINFOA with its service-pack text.
#define VERSION_INFO_SIZE 148
// Label and file-system name buffers of the volume query.
#define VOLUME_TEXT_SIZE 261
// SetupInstallFile holds at most this many characters.
#define INSTALL_FILE_LIMIT (MAX_PATH - 1)
// The tail read for it: the name, a pair of quotes and blanks after them.
#define INSTALL_FILE_TAIL_SIZE (MAX_PATH + 64)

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

// Removes one pair of quotes around the whole name: the usual quoted form
// ("C:\My Files\list.txt") names the file between them. Blanks after the
// closing quote belong to no file name.
static void RemoveSurroundingQuotes(char* name)
{
    size_t length = strlen(name);
    if (name[0] != '"')
        return;
    while (length > 1 && name[length - 1] == ' ')
        length--;
    if (length < 2 || name[length - 1] != '"')
        return;
    memmove(name, name + 1, length - 2);
    name[length - 2] = '\0';
}

// The main program gets the name as one argument inside the quotes of its
// "/f:" switch. A quote in it would close them and let the rest of the
// line add switches of its own; no Windows file name holds one. A name
// that does not fit is not cut to another file's name.
void ReadSetupInstallFile(const char* cmdLine)
{
    SetupInstallFile[0] = 0;
    const char* text = SkipSpaces(cmdLine ? cmdLine : "");
    if (*text && _strnicmp(text, "-argv0", 6) == 0) {
        text = SkipSpaces(text + 6);
        char name[INSTALL_FILE_TAIL_SIZE];
        size_t length = strlen(text);
        if (length >= sizeof name) {
            Trace("Setup install file is too long; not handed over");
        } else {
            memcpy(name, text, length + 1);
            RemoveSurroundingQuotes(name);
            if (strchr(name, '"'))
                Trace("Setup install file holds a quote; not handed over");
            else if (strlen(name) > INSTALL_FILE_LIMIT)
                Trace("Setup install file is too long; not handed over");
            else
                memcpy(SetupInstallFile, name, strlen(name) + 1);
        }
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

// GetModuleFileNameW reports paths of up to this many characters.
#define MODULE_PATH_SIZE 32768
// A folder in a message: wsprintfW writes at most 1024 characters.
#define MESSAGE_FOLDER_SIZE 1024

// The folder of a wide program path, without its last backslash, for a
// message that names it; a folder longer than the message can show is cut.
static const WCHAR* WideFolderOf(const WCHAR* program, WCHAR* folder, size_t size)
{
    size_t length = 0;
    for (size_t i = 0; program[i]; i++)
        if (program[i] == L'\\')
            length = i;
    if (length >= size)
        length = size - 1;
    memcpy(folder, program, length * sizeof(WCHAR));
    folder[length] = 0;
    return folder;
}

// Whether every file that setup reads beside itself can be named in
// SourceDir: the seven text files and the archive.
static BOOL SourceDirFitsItsFiles(void)
{
    char path[MAX_PATH];
    for (int i = 0; RequiredFiles[i].Name; i++)
        if (!ComposePath(path, SourceDir, RequiredFiles[i].Name))
            return FALSE;
    return ComposePath(path, SourceDir, "setup.td");
}

// SourceDir (cut after its last backslash, which it keeps) and SetupStamp
// from the program's path in the ANSI code page.
static void TakeProgramPath(const char* program)
{
    memcpy(SourceDir, program, strlen(program) + 1);
    if (ProbeFile(SourceDir, &LastFindData) == 0)
        SetupStamp = LastFindData.ftLastWriteTime;
    char* lastBackslash = (char*)LastNameSeparator(SourceDir);
    if (lastBackslash)
        lastBackslash[1] = 0;
}

// The program's own path as Windows NT keeps it, in Unicode, converted to
// the ANSI code page exactly, or else its short (8.3) form: a look-alike
// of the name would be another folder, perhaps with another distribution
// in it. FALSE after a message that names the folder: 1055 when it has no
// exact ANSI name, 1056 when its path is too long for setup's files.
BOOL TakeSourceDir(const WCHAR* program)
{
    char path[MAX_PATH];
    WCHAR folder[MESSAGE_FOLDER_SIZE];
    int result = WideToAnsiExactly(program, path, sizeof path);
    if (result != NAME_EXACT) {
        WCHAR shortForm[MAX_PATH];
        DWORD length = GetShortPathNameW(program, shortForm, MAX_PATH);
        int shortResult = NAME_NOT_EXACT;
        if (length > 0 && length < MAX_PATH)
            shortResult = WideToAnsiExactly(shortForm, path, sizeof path);
        if (shortResult != NAME_EXACT) {
            BOOL tooLong = result == NAME_TOO_LONG && shortResult != NAME_NOT_EXACT;
            Trace(tooLong ? "Source directory is too long" : "Source directory has no ANSI name");
            ShowFolderMessage(NULL, tooLong ? 1056 : 1055,
                              WideFolderOf(program, folder, sizeof folder / sizeof folder[0]));
            return FALSE;
        }
        Trace("Source directory is taken in its short form");
    }
    TakeProgramPath(path);
    if (!SourceDirFitsItsFiles()) {
        Trace("Source directory is too long");
        ShowFolderMessage(NULL, 1056, WideFolderOf(program, folder, sizeof folder / sizeof folder[0]));
        return FALSE;
    }
    Trace("Source Directory is: %s", SourceDir);
    return TRUE;
}

// The same from the ANSI name, where Windows 95 keeps no other.
static BOOL TakeAnsiSourceDir(void)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(AppInstance, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        ShowMessage(NULL, 1056, MB_ICONERROR, "");
        return FALSE;
    }
    TakeProgramPath(path);
    if (!SourceDirFitsItsFiles()) {
        ShowMessage(NULL, 1056, MB_ICONERROR, SourceDir);
        return FALSE;
    }
    Trace("Source Directory is: %s", SourceDir);
    return TRUE;
}

// The required files must carry the setup program's own last-write time.
BOOL DetermineSourceDir(void)
{
    static WCHAR program[MODULE_PATH_SIZE];
    Trace("Determining source directory");
    DWORD length = 0;
    if (SystemKeepsUnicode())
        length = GetModuleFileNameW(AppInstance, program, MODULE_PATH_SIZE);
    if (length == 0 || length >= MODULE_PATH_SIZE)
        return TakeAnsiSourceDir();
    return TakeSourceDir(program);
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
    // Never deleted before the move: a move refused then (a virus scanner
    // holding the new file, as they do right after it is written) would
    // leave no program at all.
    if (MoveFileOver(underscoreName, finalName))
        return TRUE;
    ShowMessage(hWnd, 1018, MB_ICONERROR, finalName);
    DeleteFileA(underscoreName);
    return FALSE;
}

// The "/f:" argument: the name in quotes, with the backslashes that end it
// doubled, since the main program's parse takes a backslash in front of
// a quote for an escaped quote ("C:\lists\" would swallow the closing
// one). The name holds no quote of its own (ReadSetupInstallFile).
static void BuildFileArgument(char* buffer)
{
    size_t length = strlen(SetupInstallFile), trailing = 0;
    while (trailing < length && SetupInstallFile[length - 1 - trailing] == '\\')
        trailing++;
    char* out = buffer;
    memcpy(out, "/f:\"", 4);
    out += 4;
    memcpy(out, SetupInstallFile, length);
    out += length;
    for (size_t i = 0; i < trailing; i++)
        *out++ = '\\';
    *out++ = '"';
    *out = '\0';
}

// The program path goes in quotes: unquoted, WinExec would cut it at the
// first blank and could start "C:\Program.exe" for a folder under
// "C:\Program Files". program is the install folder's program or one that
// StartMainProgramElsewhere found.
void BuildHandOffCommandFor(char* buffer, const char* program)
{
    // At most 2 * 259 characters: the name and its doubled backslashes.
    char file[2 * MAX_PATH + 8];
    BuildFileArgument(file);
    const char* letter = LabelSelectsR ? "R" : "S";
    // wsprintfA writes at most 1024 characters, the size of the buffer.
    wsprintfA(buffer, "\"%s\" /install%s %s", program, letter, file);
}

// The hand-off command line with the install folder's program.
void BuildHandOffCommand(char* buffer)
{
    char program[MAX_PATH + 16];
    wsprintfA(program, "%s%s", InstallDir, MAIN_PROGRAM_NAME);
    BuildHandOffCommandFor(buffer, program);
}

// Starts KESTAL32.EXE in folder (with or without its backslash) by its
// full path, if there is one; never one in setup's own folder, where
// anyone who could write to the download folder may have put one.
static BOOL StartMainProgramIn(const char* folder)
{
    char dir[MAX_PATH];
    char program[MAX_PATH];
    char command[HANDOFF_COMMAND_SIZE];
    if (!folder[0] || strlen(folder) >= sizeof dir)
        return FALSE;
    memcpy(dir, folder, strlen(folder) + 1);
    if (!AppendBackslash(dir) || !ComposePath(program, dir, MAIN_PROGRAM_NAME))
        return FALSE;
    if (!IsExistingFile(program))
        return FALSE;
    if (lstrcmpiA(dir, SourceDir) == 0 || IsSameFolder(dir, SourceDir)) {
        Trace("Not starting %s from the installation folder", program);
        return FALSE;
    }
    BuildHandOffCommandFor(command, program);
    return WinExec(command, SW_SHOW) >= 32;
}

// The second attempt looks, in this order, in the current directory (the
// install folder, unless it could not be entered) and in each folder of
// the search path (PATH). WinExec itself would look in setup's own folder
// first, so each program found is started by its full path.
BOOL StartMainProgramElsewhere(void)
{
    char current[MAX_PATH];
    DWORD length = GetCurrentDirectoryA(sizeof current, current);
    if (length > 0 && length < sizeof current && StartMainProgramIn(current))
        return TRUE;
    DWORD size = GetEnvironmentVariableA("PATH", NULL, 0);
    char* path = size ? (char*)malloc(size) : NULL;
    BOOL started = FALSE;
    if (path && GetEnvironmentVariableA("PATH", path, size) < size) {
        for (char* folder = strtok(path, ";"); folder && !started; folder = strtok(NULL, ";"))
            started = StartMainProgramIn(folder);
    }
    free(path);
    return started;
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
    BuildHandOffCommand(command);
    _chdir(HandOffFolder());
    RemoveShellExtensionKeys();
    if (WinExec(command, SW_SHOW) >= 32 || StartMainProgramElsewhere())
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
    // Nothing is left to cancel: behind the last messages (1018, 1006) a
    // Cancel would only ask message 1005 about it.
    EnableWindow(GetDlgItem(ProgressWnd, IDCANCEL), FALSE);
    return ok;
}

// Takes the progress dialog down before the hand-off or the last message.
static void CloseProgressDialog(void)
{
    ShowWindow(ProgressWnd, SW_HIDE);
    MeterWnd = NULL;
    DestroyWindow(ProgressWnd);
}

// Windows looks for a DLL that is not one of its known system DLLs in the
// program's own folder first. SETUP.EXE runs elevated from wherever it was
// saved, often a downloads folder that other programs write to: a
// uxtheme.dll planted there would be loaded by the first window and run
// with setup's rights. From here on only the system folder is searched.
// Both calls are looked up, not imported: Windows before 7 (without its
// update for it) and before XP SP1 lack them and go on as before.
void RestrictDllSearch(void)
{
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesProc)(DWORD);
    typedef BOOL(WINAPI * SetDllDirectoryProc)(LPCSTR);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (!kernel)
        return;
    SetDefaultDllDirectoriesProc setDefault = (SetDefaultDllDirectoriesProc)(void*)GetProcAddress(
        kernel, "SetDefaultDllDirectories");
    if (setDefault)
        setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // The empty text takes the current directory out of the search as well.
    SetDllDirectoryProc setDirectory =
        (SetDllDirectoryProc)(void*)GetProcAddress(kernel, "SetDllDirectoryA");
    if (setDirectory)
        setDirectory("");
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
    if (!DetermineSourceDir())
        return FALSE;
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
    // Before any window, dialog or load.
    RestrictDllSearch();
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

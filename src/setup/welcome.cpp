// The welcome dialog: the user confirms or types the install folder, and OK
// checks it, settles the 16-bit edition, counts the work, creates the folder
// and hands over to the shell-extension stub update.
#include "setupflow.h"
#include "setupstate.h"
#include "shellext.h"
#include "msgtext.h"
#include "dialog.h"
#include "trace.h"
#include "namescan.h"
#include <direct.h>
#include <string.h>

#define FOLDER_FIELD_LIMIT 259

// OnWelcomeOk is running. Its waits and message boxes dispatch the
// dialog's own messages: a second OK would run every check again inside
// the first, and a Cancel, ending the dialog, would then be overridden by
// the result of the stub update.
static BOOL WelcomeOkRunning;
// OnWelcomeOk has gone on to the stub update, which ends the dialog
// itself, taking a Cancel that came meanwhile (WelcomeCancelled) at its
// checkpoints.
static BOOL WelcomeHandedToStub;

// A network path or a drive path; nothing relative.
static BOOL HasFolderForm(const char* text)
{
    if ((text[0] == '\\' && text[1] == '\\') || (text[0] == '/' && text[1] == '/'))
        return TRUE;
    return text[0] && text[1] == ':';
}

// "C:" names the root, one trailing backslash goes: "C:\" becomes "C:".
// The last character is found by character: "表" ends in the byte 0x5C in
// code page 932, and is no backslash.
static void NormaliseFolder(char* text)
{
    size_t length = strlen(text);
    char* last = (char*)LastNameSeparator(text);
    if (text[1] == ':' && length == 2) {
        text[2] = '\\';
        text[3] = '\0';
    } else if (last && last[1] == '\0' && *last == '\\') {
        *last = '\0';
    }
}

// The folder holds the product's help file and it cannot be opened for writing.
BOOL IsFolderReadOnly(const char* dir)
{
    char help[MAX_PATH];
    WIN32_FIND_DATAA found;
    Trace("In folder read only");
    if (!ComposePath(help, dir, "kestal.hlp"))
        return FALSE;  // OK refuses such folders before it asks
    Trace("Check if the dest folder contains kestal.hlp");
    if (ProbeFile(help, &found) != 0) {
        Trace("Failed to find the file");
        return FALSE;
    }
    Trace("File exists");
    Trace("Check if kestal.hlp is read only");
    return !WaitForExclusiveOpen(help, 250);
}

// Asks twice before deleting the 16-bit edition's program; FALSE keeps it
// and the dialog open.
static BOOL Remove16BitVersion(HWND hDlg)
{
    char marker[MAX_PATH] = "kestal.exe";  // named alone if the path did not fit
    if (ShowMessage(hDlg, 1049, MB_YESNO | MB_ICONERROR | MB_DEFBUTTON2) != IDYES)
        return FALSE;
    if (ShowMessage(hDlg, 1051, MB_YESNO | MB_ICONQUESTION, InstallFolder) != IDYES)
        return FALSE;
    if (WelcomeCancelled)
        return FALSE;
    // Left in place, the 16-bit edition would share the folder with the new
    // one, which message 1049 has just said cannot work.
    if (!ComposePath(marker, InstallDir, "kestal.exe") || !DeleteFileA(marker)) {
        ShowMessage(hDlg, 1018, MB_ICONERROR, marker);
        return FALSE;
    }
    return TRUE;
}

// Enters the install folder, creating its last level when needed.
static BOOL EnterInstallFolder(void)
{
    if (_chdir(InstallFolder) == 0)
        return TRUE;
    return _mkdir(InstallFolder) == 0 && _chdir(InstallFolder) == 0;
}

// The folder field's text in the ANSI code page. Where the system keeps
// it as Unicode it is read so and converted exactly: the ANSI read would
// give "C:\x\Kastal" for "C:\x\Kāstal", another folder that may exist.
static BOOL ReadFolderField(HWND hDlg, char* text, int size)
{
    if (!SystemKeepsUnicode()) {
        GetDlgItemTextA(hDlg, IDC_FOLDER, text, size);
        return TRUE;
    }
    WCHAR wide[MAX_PATH];
    // A text set from outside may pass the field's limit; cut to fit, it
    // would name another folder.
    if (GetWindowTextLengthW(GetDlgItem(hDlg, IDC_FOLDER)) >= MAX_PATH) {
        Trace("The folder is too long");
        return FALSE;
    }
    GetDlgItemTextW(hDlg, IDC_FOLDER, wide, MAX_PATH);
    // In a double-byte code page 259 characters may take more bytes.
    int result = WideToAnsiExactly(wide, text, size);
    if (result == NAME_EXACT)
        return TRUE;
    Trace(result == NAME_TOO_LONG ? "The folder is too long"
                                  : "The folder has no exact name in the ANSI code page");
    return FALSE;
}

// Whether every name the install makes fits MAX_PATH in InstallDir; the
// note names the longest one when it does not.
static BOOL InstallDirFitsEveryName(void)
{
    char longest[MAX_PATH];
    size_t length = LongestInstalledName(longest);
    if (strlen(InstallDir) + length < MAX_PATH)
        return TRUE;
    Trace("The folder is too long for the name %s", longest);
    return FALSE;
}

// Sets InstallFolder and InstallDir from the typed text; FALSE when the text
// is no folder, has no exact ANSI name, names a device, is too long for the
// names composed in it, or holds a folder where setup writes a file.
static BOOL TakeInstallFolder(HWND hDlg)
{
    char text[MAX_PATH];
    if (!ReadFolderField(hDlg, text, sizeof text))
        return FALSE;
    if (!HasFolderForm(text))
        return FALSE;
    NormaliseFolder(text);
    if (!MakeOneAbsoluteFolder(text))
        return FALSE;
    memcpy(InstallFolder, text, strlen(text) + 1);
    memcpy(InstallDir, InstallFolder, strlen(InstallFolder) + 1);
    return AppendBackslash(InstallDir) && InstallDirFitsEveryName()
           && InstallDirFitsNames(InstallDir) && !FolderStandsInPlaceOfFile(InstallDir);
}

// The OK button: every check from the start; a failure shows its message
// and returns with the dialog open.
void OnWelcomeOk(HWND hDlg)
{
    char archive[MAX_PATH];
    if (!TakeInstallFolder(hDlg)) {
        ShowMessage(hDlg, 1024, MB_ICONERROR);
        return;
    }
    if (lstrcmpiA(InstallDir, SourceDir) == 0 || IsSameFolder(InstallDir, SourceDir)) {
        ShowMessage(hDlg, 1016, MB_ICONERROR);
        return;
    }
    if (IsFolderReadOnly(InstallDir)) {
        ShowMessage(hDlg, 1050, MB_ICONERROR);
        return;
    }
    if (WelcomeCancelled)
        return;
    if (!Lacks16BitVersion(InstallDir) && !Remove16BitVersion(hDlg))
        return;
    TotalSize = 0;
    if (!ProcessRequiredFiles(hDlg, REQUIRED_COUNT))
        return;
    if (!LocateProductArchive(archive, TRUE))
        return;
    TotalSize = (TotalSize + LastFindData.nFileSizeLow) >> 10;
    // Nothing is created before this point, nothing is left out after it.
    // A Cancel clicked with OK may still wait in the queue: no check above
    // had to wait, so none has dispatched it.
    DispatchWaitingMessages();
    if (WelcomeCancelled)
        return;
    if (!EnterInstallFolder()) {
        ShowMessage(hDlg, 1004, MB_ICONINFORMATION, InstallFolder);
        return;
    }
    EnableWindow(GetDlgItem(hDlg, IDC_FOLDER), FALSE);
    EnableWindow(GetDlgItem(hDlg, IDOK), FALSE);
    EnableWindow(GetDlgItem(hDlg, IDCANCEL), FALSE);
    WelcomeHandedToStub = TRUE;
    UpdateStubDll(hDlg);  // ends the dialog
}

// OK runs its handler once at a time; a Cancel that came meanwhile ends the
// dialog when the handler has returned without going on to the stub update
// (which has then ended the dialog itself, with the Cancel taken or not).
static void RunWelcomeOk(HWND hDlg)
{
    WelcomeOkRunning = TRUE;
    WelcomeCancelled = FALSE;
    WelcomeHandedToStub = FALSE;
    OnWelcomeOk(hDlg);
    WelcomeOkRunning = FALSE;
    if (WelcomeCancelled && !WelcomeHandedToStub)
        EndDialog(hDlg, 1006);
}

// Cancel ends the dialog; while the OK handler runs it is recorded, whatever
// the button's state now: a click queued with OK reaches the dialog only
// when a wait dispatches it, perhaps after the buttons were disabled.
static void OnWelcomeCancel(HWND hDlg)
{
    if (!WelcomeOkRunning)
        EndDialog(hDlg, 1006);
    else
        WelcomeCancelled = TRUE;
}

// Shows the suggestion in the field; the field takes the focus.
static BOOL OnWelcomeInit(HWND hDlg)
{
    SetWindowTextA(hDlg, SetupCaption);
    CenterWindow(hDlg);
    SetDlgItemTextA(hDlg, IDC_FOLDER, SuggestedDir);
    SendDlgItemMessageA(hDlg, IDC_FOLDER, EM_LIMITTEXT, FOLDER_FIELD_LIMIT, 0);
    return TRUE;
}

// OK works only while the field holds text.
static void OnFolderChange(HWND hDlg, HWND field)
{
    LRESULT length = SendMessageA(field, EM_LINELENGTH, 0, 0);
    EnableWindow(GetDlgItem(hDlg, IDOK), length != 0);
}

// The welcome dialog's procedure: dispatch only.
INT_PTR CALLBACK WelcomeDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnWelcomeInit(hDlg);
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            if (!WelcomeOkRunning)
                RunWelcomeOk(hDlg);
            return TRUE;
        case IDCANCEL:
            OnWelcomeCancel(hDlg);
            return TRUE;
        case IDC_FOLDER:
            OnFolderChange(hDlg, (HWND)lParam);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

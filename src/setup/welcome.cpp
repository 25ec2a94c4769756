// The welcome dialog: the user confirms or types the install folder, and OK
// checks it, settles the 16-bit edition, counts the work, creates the folder
// and hands over to the shell-extension stub update.
#include "setupflow.h"
#include "setupstate.h"
#include "shellext.h"
#include "msgtext.h"
#include "dialog.h"
#include "trace.h"
#include <direct.h>
#include <string.h>

#define FOLDER_FIELD_LIMIT 259

// A network path or a drive path; nothing relative.
static BOOL HasFolderForm(const char* text)
{
    if ((text[0] == '\\' && text[1] == '\\') || (text[0] == '/' && text[1] == '/'))
        return TRUE;
    return text[0] && text[1] == ':';
}

// "C:" names the root, one trailing backslash goes: "C:\" becomes "C:".
static void NormaliseFolder(char* text)
{
    size_t length = strlen(text);
    if (text[1] == ':' && length == 2) {
        text[2] = '\\';
        text[3] = '\0';
    } else if (length > 0 && text[length - 1] == '\\') {
        text[length - 1] = '\0';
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
    char marker[MAX_PATH];
    if (ShowMessage(hDlg, 1049, MB_YESNO | MB_ICONERROR | MB_DEFBUTTON2) != IDYES)
        return FALSE;
    if (ShowMessage(hDlg, 1051, MB_YESNO | MB_ICONQUESTION, InstallFolder) != IDYES)
        return FALSE;
    if (ComposePath(marker, InstallDir, "kestal.exe"))
        DeleteFileA(marker);  // the result is ignored
    return TRUE;
}

// Enters the install folder, creating its last level when needed.
static BOOL EnterInstallFolder(void)
{
    if (_chdir(InstallFolder) == 0)
        return TRUE;
    return _mkdir(InstallFolder) == 0 && _chdir(InstallFolder) == 0;
}

// Sets InstallFolder and InstallDir from the typed text; FALSE when the text
// is no folder, names a device, is too long for the names composed in it,
// or holds a folder where setup writes a file.
static BOOL TakeInstallFolder(HWND hDlg)
{
    char text[MAX_PATH];
    GetDlgItemTextA(hDlg, IDC_FOLDER, text, sizeof text);
    if (!HasFolderForm(text))
        return FALSE;
    NormaliseFolder(text);
    if (!MakeOneAbsoluteFolder(text))
        return FALSE;
    memcpy(InstallFolder, text, strlen(text) + 1);
    memcpy(InstallDir, InstallFolder, strlen(InstallFolder) + 1);
    return AppendBackslash(InstallDir) && InstallDirFitsNames(InstallDir)
           && !FolderStandsInPlaceOfFile(InstallDir);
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
    if (!Lacks16BitVersion(InstallDir) && !Remove16BitVersion(hDlg))
        return;
    TotalSize = 0;
    if (!ProcessRequiredFiles(hDlg, REQUIRED_COUNT))
        return;
    if (!LocateProductArchive(archive, TRUE))
        return;
    TotalSize = (TotalSize + LastFindData.nFileSizeLow) >> 10;
    if (!EnterInstallFolder()) {
        ShowMessage(hDlg, 1004, MB_ICONINFORMATION, InstallFolder);
        return;
    }
    EnableWindow(GetDlgItem(hDlg, IDC_FOLDER), FALSE);
    EnableWindow(GetDlgItem(hDlg, IDOK), FALSE);
    EnableWindow(GetDlgItem(hDlg, IDCANCEL), FALSE);
    UpdateStubDll(hDlg);  // ends the dialog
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
            OnWelcomeOk(hDlg);
            return TRUE;
        case IDCANCEL:
            EndDialog(hDlg, 1006);
            return TRUE;
        case IDC_FOLDER:
            OnFolderChange(hDlg, (HWND)lParam);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

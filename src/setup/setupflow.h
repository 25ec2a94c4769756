// The steps of the setup flow between start-up and hand-off: the suggested
// install folder, the welcome dialog with its OK handler, and the check,
// count and copy of the required files with the hand-over of the product
// archive to the extraction engine. Windows only.
#ifndef KESTAL_SETUPFLOW_H
#define KESTAL_SETUPFLOW_H

#include <windows.h>

// Install-folder suggestion and long-name expansion (suggest.cpp).

// Works out SuggestedDir from the registry's Program Files folder, the
// 16-bit marker and the ".zip" association in win.ini.
void SuggestInstallFolder(void);
// TRUE with buffer (MAX_PATH) set to the Program Files folder; FALSE leaves
// buffer unchanged.
BOOL GetProgramFilesDir(char* buffer);
// TRUE when folder holds no "kestal.exe" (the 16-bit edition's marker).
BOOL Lacks16BitVersion(const char* folder);
// Long-name form of source into output (at most size characters with the
// terminator); its length, or 0 when the expansion fails.
int ExpandLongPathName(const char* source, char* output, int size);
// Replaces path (MAX_PATH) by its long-name form when the expansion works
// and fits; returns path.
char* ExpandToLongName(char* path);

// Welcome dialog (welcome.cpp).

INT_PTR CALLBACK WelcomeDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
// The OK handler: stays (returns with the dialog open) after a message, or
// hands over to the stub update, which ends the dialog.
void OnWelcomeOk(HWND hDlg);
// dir ends in a backslash; TRUE when its help file cannot be opened for
// exclusive writing within 250 ms.
BOOL IsFolderReadOnly(const char* dir);

// Small file helpers shared with the shell-extension maintenance (fileutil.cpp).

// Hands every waiting message of the thread to its window, untranslated,
// so that dialogs repaint while a wait runs on the one GUI thread.
void DispatchWaitingMessages(void);
// TRUE when path could be opened for exclusive read-write access before
// timeout milliseconds ran out; pumps messages while it waits.
BOOL WaitForExclusiveOpen(const char* path, DWORD timeout);
// path exists and is a folder.
BOOL IsExistingFolder(const char* path);
// path exists and is a file, not a folder.
BOOL IsExistingFile(const char* path);
// Appends a backslash unless path ends in one or in a slash. path is a
// MAX_PATH buffer; FALSE (path unchanged) when the backslash does not fit.
BOOL AppendBackslash(char* path);
// Moves the file source to the name target in the same folder, replacing
// a file there; TRUE when source stands under target. When it fails,
// target is the file it was (or still absent): replaced in one step where
// the system can (MoveFileExA), otherwise by MoveFileOverInTwoSteps. A
// read-only target is never replaced.
BOOL MoveFileOver(const char* source, const char* target);
// The same for the Windows 95 family: an existing target is first moved
// aside (its last character replaced by '~') and moved back when source
// cannot take its name; deleted once source has.
BOOL MoveFileOverInTwoSteps(const char* source, const char* target);

// Same folder or file under another spelling (identity.cpp).

// TRUE when folder is the folder other on disk, whatever their spellings:
// by volume serial number and file index, or, where a folder cannot be
// opened (Windows 95), by full long-name path without regard to case. A
// folder that does not exist is never the same.
BOOL IsSameFolder(const char* folder, const char* other);
// TRUE when path names an existing file that is the one open (opened as
// openPath) is open on.
BOOL IsOpenFileAt(HFILE open, const char* openPath, const char* path);
// TRUE when the full long-name paths of a and b are equal without regard to
// case (trailing separators ignored): the comparison without identities.
BOOL SameLongPathName(const char* a, const char* b);

// Required files (reqfiles.cpp).

struct RequiredFile {
    const char* Name;       // in the source folder and the install folder
    char Replacement;       // not zero: replaces the name's last character in the copy
};
extern const RequiredFile RequiredFiles[];  // ended by a null Name

#define REQUIRED_COUNT 0
#define REQUIRED_COPY 1

// SourceDir + "setup.td" into archive (MAX_PATH). FALSE, after the box
// "setup.td is missing", when the path does not fit or, with mustExist, no
// such file is there; otherwise LastFindData is its entry when looked up.
BOOL LocateProductArchive(char* archive, BOOL mustExist);
// 0 when path was found (record filled), 1 when it was not.
int ProbeFile(const char* path, WIN32_FIND_DATAA* record);
// TRUE when LastFindData's last-write time equals SetupStamp to the bit.
BOOL StampMatchesSetup(void);
// Expanded length from a COMPRESS header at the start of path, else defaultSize.
DWORD GetExpandedSize(const char* path, DWORD defaultSize);
// mode REQUIRED_COUNT adds sizes to TotalSize; REQUIRED_COPY copies into
// InstallDir. FALSE after a message (owner hWnd) or a cancel.
BOOL ProcessRequiredFiles(HWND hWnd, int mode);
BOOL CopyRequiredFile(const char* source, int index);
// Results of the file copy: 0 or the id of a failure.
#define COPY_ERR_OPEN 1017    // the source cannot be opened, or no copy buffer
#define COPY_ERR_CREATE 1018  // the target cannot be created
#define COPY_ERR_WRITE 1019   // a write fell short
#define COPY_ERR_READ 1020    // a read of the source failed (shown as message 1017)
UINT CopyFileWithProgress(const char* source, const char* target);
// Shows the message for code; TRUE only for 0.
BOOL ReportCopyError(UINT code, const char* source, const char* target);
void CopyFileTimes(HFILE source, HFILE target);
// Runs the engine once on "setup.td" into InstallFolder.
BOOL ExtractProductArchive(HWND hWnd);

// The typed install folder as one absolute folder (folderform.cpp).

// folder (MAX_PATH), after the bare-drive and trailing-backslash rules:
// a drive-relative folder made absolute, the blanks and dots that Windows
// drops from its end dropped; FALSE when it must be refused (it names a
// device, or nothing is left of its last component).
BOOL MakeOneAbsoluteFolder(char* folder);
// TRUE when a file that setup writes in dir (with its backslash) exists
// there as a folder.
BOOL FolderStandsInPlaceOfFile(const char* dir);

// The index-th name that setup composes in the install folder besides the
// archive's members: the fixed names, then the required files; NULL after
// the last. *written is FALSE for a name that setup only deletes there.
const char* InstallName(int index, BOOL* written);
// dir followed by name into path (MAX_PATH); FALSE when it does not fit.
BOOL ComposePath(char* path, const char* dir, const char* name);
// TRUE when every name that setup composes in folderWithBackslash fits a
// MAX_PATH buffer.
BOOL InstallDirFitsNames(const char* folderWithBackslash);
// The longest name that the install makes in the install folder (the
// fixed names, the text files, every member's base name in SourceDir's
// setup.td) into longest (MAX_PATH, cut to fit); returns its full length
// (namefit.cpp).
size_t LongestInstalledName(char* longest);

// Names read as Unicode, used through the ANSI calls (exactname.cpp).

// TRUE on Windows NT, which keeps window texts and paths in Unicode.
BOOL SystemKeepsUnicode(void);
#define NAME_EXACT 0
#define NAME_NOT_EXACT 1  // a character the ANSI code page lacks
#define NAME_TOO_LONG 2   // exact, but more than size bytes with its terminator
// wide in the ANSI code page into ansi (size bytes), without best fit or
// default character, checked by converting it back.
int WideToAnsiExactly(const WCHAR* wide, char* ansi, int size);
// Message id (MB_ICONERROR, titled with the setup caption) with folder as
// its argument, shown in Unicode so that the folder is named as it is.
void ShowFolderMessage(HWND owner, UINT id, const WCHAR* folder);

#endif

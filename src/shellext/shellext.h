// Shell-extension maintenance: bringing the installed stub DLL up to date
// from the image that SETUP.EXE carries, removing the old shell-extension
// registration, and unloading the File Manager extension of older editions.
#ifndef KESTAL_SHELLEXT_H
#define KESTAL_SHELLEXT_H

#include <windows.h>

// The two DLLs of the Explorer integration in the install folder.
#define STUB_DLL_NAME        "TDSHLSTB.DLL"
#define WORKER_DLL_NAME      "tdshlex1.dll"
// The new stub while it is written, beside the installed one.
#define STUB_DLL_NEW_NAME    "TDSHLSTB.DL_"

// HKEY_CURRENT_USER key and value that turn the shell extension off ("0").
#define SHELLEXT_SETTING_KEY   "Software\\Orvell Labs\\Kestal\\fm"
#define SHELLEXT_SETTING_VALUE "shlExt"

// No version part of a plausible fixed version record is above this.
#define STUB_VERSION_BOUND   20
// Size of VS_FIXEDFILEINFO as it sits in a version resource.
#define FIXED_VERSION_SIZE   52
#define FIXED_VERSION_SIGNATURE 0xFEEF04BDu

// The File Manager's reload-extensions message and where it keeps our entry.
#define FM_RELOAD_EXTENSIONS (WM_USER + 0x207)
#define FM_WINDOW_CLASS      "WFS_Frame"
#define FM_SETTINGS_FILE     "winfile.ini"
#define FM_ADDONS_SECTION    "AddOns"
#define FM_KESTAL_ENTRY      "Kestal"

// A file version: dwFileVersionMS and dwFileVersionLS, high word first in
// the dotted form.
typedef struct {
    DWORD MS;
    DWORD LS;
} FileVersion;

// The embedded stub image (resource "TDSHLEXT"/"TD_SHL"), never freed.
extern const BYTE* StubImage;
extern DWORD StubImageSize;
// The installed stub already has the image's file version: do not rewrite it.
extern BOOL StubUpToDate;
// The last wait met a DLL that could not be opened for another reason than
// a sharing violation: no process holds it, and no wait would help.
extern BOOL DllOpenRefused;

// The tail of the welcome dialog's OK handler: waits for the shell to free
// the DLLs, offers to turn the extension off, writes the stub. Always ends
// the dialog with EndDialog: 1 go on, 1006 not installed, 0 quit silently.
// Returns the result it ended the dialog with.
int UpdateStubDll(HWND dialog);

// Finds, loads and locks the embedded stub image in AppInstance.
BOOL LoadStubImage(void);

// Compares the installed stub's file version with the image's; when equal,
// empties stubPath and sets StubUpToDate.
void CompareStubVersions(char* stubPath);

// A file's version through version.dll (loaded from the system folder);
// FALSE and 0.0.0.0 when it has none, it cannot be read, its version
// resource does not lie inside the file (the services would read past it),
// or its version data is too short to hold the fixed record.
BOOL ReadFileVersion(const char* path, FileVersion* version);

// The first VS_FIXEDFILEINFO in the image whose eight version parts are all
// at most bound; its 52 bytes are copied to record.
BOOL FindVersionRecord(const BYTE* image, DWORD size, WORD bound, VS_FIXEDFILEINFO* record);

// Where a PE file keeps its version resource, as file offsets: the type
// directory's entry for the version type, the first data entry below it,
// and the data that entry names; and the size of the shortest version data
// below the type, which bounds what the services may take from any of them.
typedef struct {
    DWORD TypeEntryOffset;
    DWORD DataEntryOffset;
    DWORD DataOffset;
    DWORD DataSize;
    DWORD SmallestDataSize;
} VersionResourcePlace;

// TRUE when image (a whole file of size bytes) is a PE file with a version
// resource and every header, directory, entry and data block on the way to
// it and below it, through every entry of the version type, lies inside the
// file, and every version data block holds the fixed record and the length
// it gives itself; place tells where the first is.
BOOL LocateVersionResource(const BYTE* image, DWORD size, VersionResourcePlace* place);

// Both halves equal.
BOOL VersionsEqual(const FileVersion* a, const FileVersion* b);

// TRUE as soon as both files (an empty path counts as free) can be opened
// exclusively, FALSE after timeout milliseconds, or at once when an open
// fails other than by a sharing violation (DllOpenRefused set); pumps
// messages meanwhile.
BOOL WaitForDllsReleased(DWORD timeout, const char* stubPath, const char* workerPath);

// TRUE for a null or empty path, or when the file opens for exclusive
// read-write access (closed again at once). A failure other than a sharing
// violation sets DllOpenRefused.
BOOL CanOpenExclusive(const char* path);

// Writes the image to InstallDir + STUB_DLL_NEW_NAME, stamps it with
// SetupStamp and moves it over InstallDir + STUB_DLL_NAME (MoveFileOver);
// FALSE with the installed stub as it was and the new file deleted.
BOOL WriteStubDll(void);

// Deletes the sixteen shell-extension key trees under HKEY_CLASSES_ROOT;
// failures are ignored. Always TRUE.
BOOL RemoveShellExtensionKeys(void);

// Deletes root\path with everything below it, children first; ERROR_SUCCESS
// or the error of the first operation that failed.
LONG DeleteKeyTree(HKEY root, const char* path);

// Removes our File Manager extension entry and makes a running File Manager
// drop the DLL; FALSE after message 1044 when it stays loaded.
BOOL UnloadFileManagerExtension(void);

#endif

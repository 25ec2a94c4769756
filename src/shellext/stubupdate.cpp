// Bringing the installed shell-extension stub up to date. The shell may
// hold the stub or the worker DLL loaded, so the update first waits until
// both can be opened exclusively; if they stay locked, the user can turn
// the extension off and restart Windows before running setup again.
#include "shellext.h"
#include "msgtext.h"
#include "setupflow.h"
#include "setupstate.h"
#include "trace.h"
#include "dialog.h"
#include <stdlib.h>
#include <string.h>

const BYTE* StubImage;
DWORD StubImageSize;
BOOL StubUpToDate;
BOOL DllOpenRefused;

// Waits of the update: a first short one, then up to fifteen of a second
// each (one asterisk apiece in item 107), then one last confirming wait.
enum { FirstWaitMs = 500, SeriesWaitMs = 1000, SeriesWaits = 15 };

// Item 106 takes message 1029 (at most 254 characters); item 107 is read
// back (at most 255) to grow by one asterisk per failed wait.
enum { ProgressTextSize = 256, NoticeTextSize = 255 };

typedef DWORD(APIENTRY* VersionInfoSizeProc)(LPCSTR, LPDWORD);
typedef BOOL(APIENTRY* VersionInfoProc)(LPCSTR, DWORD, DWORD, LPVOID);
typedef BOOL(APIENTRY* VerQueryValueProc)(LPCVOID, LPCSTR, LPVOID*, PUINT);

// Ends the welcome dialog and hands the result back to the OK handler.
static int EndWelcome(HWND dialog, int result)
{
    EndDialog(dialog, result);
    return result;
}

// Shows message id from the string table, owned by the dialog.
static int ShowStubMessage(HWND dialog, UINT id, UINT style)
{
    return MessageBoxA(dialog, LoadMessageText(id), SetupCaption, style);
}

// Adds one asterisk to item 107, the visible count of failed waits.
static void AddWaitAsterisk(HWND dialog)
{
    char text[ProgressTextSize];
    GetDlgItemTextA(dialog, IDC_WELCOME_TEXT2, text, sizeof text);
    size_t length = strlen(text);
    if (length + 1 < sizeof text) {
        text[length] = '*';
        text[length + 1] = 0;
    }
    SetDlgItemTextA(dialog, IDC_WELCOME_TEXT2, text);
}

// The long wait: tells the user through items 106 and 107, then waits a
// second at a time, then once more to confirm. TRUE when the DLLs are free.
static BOOL WaitWithNotice(HWND dialog, const char* stubPath, const char* workerPath)
{
    char notice[NoticeTextSize];
    LoadStringA(AppInstance, 1029, notice, sizeof notice);
    SetDlgItemTextA(dialog, IDC_WELCOME_TEXT1, notice);
    SetDlgItemTextA(dialog, IDC_WELCOME_TEXT2, "");
    for (int wait = 0; wait < SeriesWaits; wait++) {
        if (WaitForDllsReleased(SeriesWaitMs, stubPath, workerPath))
            break;
        if (DllOpenRefused)
            return FALSE;
        AddWaitAsterisk(dialog);
    }
    return WaitForDllsReleased(SeriesWaitMs, stubPath, workerPath);
}

// The user agreed to turn the shell extension off: no registration left,
// and the main program's setting says off until the next installation.
static void TurnShellExtensionOff(void)
{
    RemoveShellExtensionKeys();
    HKEY key;
    if (RegCreateKeyA(HKEY_CURRENT_USER, SHELLEXT_SETTING_KEY, &key) == ERROR_SUCCESS) {
        RegSetValueExA(key, SHELLEXT_SETTING_VALUE, 0, REG_SZ, (const BYTE*)"0", 2);
        RegCloseKey(key);
    }
}

// A Cancel of the welcome dialog that came while its OK handler ran: one
// clicked with OK waits in the queue until a wait dispatches it, and the
// step may have dispatched none. Taken before anything is changed.
static BOOL WelcomeCancelArrived(void)
{
    DispatchWaitingMessages();
    return WelcomeCancelled;
}

// Writes the stub unless the installed one is current; ends the dialog.
static int FinishStubUpdate(HWND dialog)
{
    if (WelcomeCancelArrived())
        return EndWelcome(dialog, 1006);
    if (StubUpToDate) {
        Trace("NOT extracting stub DLL.");
        return EndWelcome(dialog, 1);
    }
    if (WriteStubDll())
        return EndWelcome(dialog, 1);
    ShowStubMessage(dialog, 1054, MB_TASKMODAL | MB_ICONERROR);
    return EndWelcome(dialog, 1006);
}

// The tail of the welcome dialog's OK handler; see the header.
int UpdateStubDll(HWND dialog)
{
    if (!LoadStubImage()) {
        Trace("Access to TDSHLEXT.DLL in resources failed.");
        ShowStubMessage(dialog, 1053, MB_TASKMODAL | MB_ICONERROR);
        return EndWelcome(dialog, 1006);
    }
    char stubPath[MAX_PATH], workerPath[MAX_PATH];
    // The OK handler refuses a folder too long for these names
    // (InstallDirFitsNames); ComposePath only guards the buffers here.
    if (!ComposePath(stubPath, InstallDir, STUB_DLL_NAME)
        || !ComposePath(workerPath, InstallDir, WORKER_DLL_NAME)) {
        ShowStubMessage(dialog, 1054, MB_TASKMODAL | MB_ICONERROR);
        return EndWelcome(dialog, 1006);
    }
    // A folder under a DLL's name is no DLL that the shell holds: a wait for
    // its release could never end, and the stub could not be written.
    if (IsExistingFolder(stubPath) || IsExistingFolder(workerPath)) {
        ShowStubMessage(dialog, 1054, MB_TASKMODAL | MB_ICONERROR);
        return EndWelcome(dialog, 1006);
    }
    if (ProbeFile(stubPath, &LastFindData) == 0) {
        Trace("Stub DLL exists - checking versions.");
        CompareStubVersions(stubPath);
    } else {
        Trace("Stub DLL does not already exist.");
        stubPath[0] = 0;
    }
    if (ProbeFile(workerPath, &LastFindData) == 0) {
        Trace("Worker DLL already exists.");
    } else {
        Trace("Worker DLL does not already exist.");
        workerPath[0] = 0;
    }
    if (!stubPath[0] && !workerPath[0]) {
        Trace("No exclusive access check required for shell extension DLLs.");
        return FinishStubUpdate(dialog);
    }
    if (stubPath[0])
        Trace("Must wait for exclusive access to stub DLL.");
    if (workerPath[0])
        Trace("Must wait for exclusive access to worker DLL.");
    BOOL released = WaitForDllsReleased(FirstWaitMs, stubPath, workerPath);
    if (!released && !DllOpenRefused)
        released = WaitWithNotice(dialog, stubPath, workerPath);
    // A DLL that no process holds but that cannot be opened (read-only,
    // access denied) stays so through any wait, and turning the shell
    // extension off would not help either.
    if (DllOpenRefused) {
        ShowStubMessage(dialog, 1054, MB_TASKMODAL | MB_ICONERROR);
        return EndWelcome(dialog, 1006);
    }
    if (released)
        return FinishStubUpdate(dialog);
    if (WelcomeCancelArrived())
        return EndWelcome(dialog, 1006);

    if (ShowStubMessage(dialog, 1039, MB_YESNO | MB_ICONERROR) != IDYES)
        return EndWelcome(dialog, 1006);
    TurnShellExtensionOff();
    ShowStubMessage(dialog, 1046, MB_ICONINFORMATION);
    return EndWelcome(dialog, 0);
}

// Finds and locks the stub image that the build embedded in SETUP.EXE.
BOOL LoadStubImage(void)
{
    HRSRC resource = FindResourceA(AppInstance, STUB_RESOURCE_NAME, STUB_RESOURCE_TYPE);
    if (!resource) {
        Trace("Failed to find resource for stub DLL.");
        return FALSE;
    }
    StubImageSize = SizeofResource(AppInstance, resource);
    HGLOBAL loaded = LoadResource(AppInstance, resource);
    if (!loaded) {
        Trace("Failed to load resource for stub DLL.");
        return FALSE;
    }
    StubImage = (const BYTE*)LockResource(loaded);
    return TRUE;
}

// Only an exact match of the file versions keeps the installed stub; a
// newer one is replaced too, so the stub always matches this worker.
void CompareStubVersions(char* stubPath)
{
    FileVersion installed, embedded;
    if (!ReadFileVersion(stubPath, &installed)) {
        Trace("GetVersion failed for existing stub DLL.");
        return;
    }
    VS_FIXEDFILEINFO record;
    if (!FindVersionRecord(StubImage, StubImageSize, STUB_VERSION_BOUND, &record)) {
        Trace("GetVersion failed for new stub DLL in resource.");
        return;
    }
    embedded.MS = record.dwFileVersionMS;
    embedded.LS = record.dwFileVersionLS;
    Trace("Existing stub version = %d.%d.%d.%d", HIWORD(installed.MS), LOWORD(installed.MS),
          HIWORD(installed.LS), LOWORD(installed.LS));
    Trace("New stub version = %d.%d.%d.%d", HIWORD(embedded.MS), LOWORD(embedded.MS),
          HIWORD(embedded.LS), LOWORD(embedded.LS));
    if (VersionsEqual(&installed, &embedded)) {
        stubPath[0] = 0;
        StubUpToDate = TRUE;
    }
}

// version.dll from the system folder by its full path: a bare name would
// let a DLL planted beside SETUP.EXE on the distribution medium load.
static HMODULE LoadVersionLibrary(void)
{
    static const char name[] = "\\version.dll";
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length + sizeof name > sizeof path)
        return NULL;
    lstrcatA(path, name);
    return LoadLibraryA(path);
}

// Reads the fixed version record of a file through the version services.
// The record must lie inside the first dataSize bytes of their block, the
// copy of the version data: past them the block holds the services' own
// scratch space, and a short resource would have its record read from there.
static BOOL QueryFileVersion(HMODULE library, const char* path, DWORD dataSize,
                             FileVersion* version)
{
    VersionInfoSizeProc getSize =
        (VersionInfoSizeProc)(void*)GetProcAddress(library, "GetFileVersionInfoSizeA");
    VersionInfoProc getInfo = (VersionInfoProc)(void*)GetProcAddress(library, "GetFileVersionInfoA");
    VerQueryValueProc query = (VerQueryValueProc)(void*)GetProcAddress(library, "VerQueryValueA");
    if (!getSize || !getInfo || !query)
        return FALSE;
    DWORD handle = 0;
    DWORD size = getSize(path, &handle);
    if (size == 0)
        return FALSE;
    void* block = malloc(size);
    if (!block)
        return FALSE;
    BOOL found = FALSE;
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT fixedSize = 0;
    DWORD bound = dataSize < size ? dataSize : size;
    if (getInfo(path, 0, size, block) && query(block, "\\", (LPVOID*)&fixed, &fixedSize)
        && fixed && fixedSize >= sizeof *fixed && (const BYTE*)fixed >= (const BYTE*)block
        && (size_t)((const BYTE*)fixed - (const BYTE*)block) + sizeof *fixed <= bound) {
        version->MS = fixed->dwFileVersionMS;
        version->LS = fixed->dwFileVersionLS;
        found = TRUE;
    }
    free(block);
    return found;
}

// Whether the open file's version resource lies inside it, with the size of
// its shortest version data. The file is mapped, not read: only the pages
// that the walk touches are loaded.
static BOOL VersionResourceInsideFile(HANDLE file, DWORD* dataSize)
{
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    if (size == INVALID_FILE_SIZE || high != 0 || size == 0)
        return FALSE;  // an image this large is no stub of ours
    HANDLE mapping = CreateFileMappingA(file, NULL, PAGE_READONLY, 0, 0, NULL);
    if (!mapping)
        return FALSE;
    const BYTE* view = (const BYTE*)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    VersionResourcePlace place;
    BOOL inside = view && LocateVersionResource(view, size, &place);
    *dataSize = inside ? place.SmallestDataSize : 0;
    if (view)
        UnmapViewOfFile(view);
    CloseHandle(mapping);
    return inside;
}

// The installed file's version; 0.0.0.0 and FALSE when it has none, when
// its resource table points outside the file, or when its version data is
// too short for the fixed record. The file stays open,
// shared for reading only, until the version services are done with it,
// so that what they read is what was checked.
BOOL ReadFileVersion(const char* path, FileVersion* version)
{
    version->MS = 0;
    version->LS = 0;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    BOOL found = FALSE;
    DWORD dataSize = 0;
    if (VersionResourceInsideFile(file, &dataSize)) {
        HMODULE library = LoadVersionLibrary();
        if (library) {
            found = QueryFileVersion(library, path, dataSize, version);
            FreeLibrary(library);
        }
    }
    CloseHandle(file);
    return found;
}

// Both halves of the file versions equal.
BOOL VersionsEqual(const FileVersion* a, const FileVersion* b)
{
    return a->MS == b->MS && a->LS == b->LS;
}

// Pumps and probes in turn, with no pause, until both DLLs are free or the
// time is up. Both are probed every time: a worker that cannot be opened at
// all must end the step at once even while the shell holds the stub.
BOOL WaitForDllsReleased(DWORD timeout, const char* stubPath, const char* workerPath)
{
    DWORD start = GetTickCount();
    DllOpenRefused = FALSE;
    // Unsigned differences: a wrap of the tick counter does not matter.
    while (GetTickCount() - start < timeout) {
        DispatchWaitingMessages();
        BOOL stubFree = CanOpenExclusive(stubPath);
        BOOL workerFree = CanOpenExclusive(workerPath);
        if (stubFree && workerFree)
            return TRUE;
        if (DllOpenRefused)
            return FALSE;
    }
    return FALSE;
}

// A DLL that any process holds loaded refuses an exclusive read-write open
// with a sharing violation; any other failure sets DllOpenRefused.
BOOL CanOpenExclusive(const char* path)
{
    if (!path || !path[0])
        return TRUE;
    HFILE file = _lopen(path, OF_READWRITE | OF_SHARE_EXCLUSIVE);
    if (file == HFILE_ERROR) {
        if (GetLastError() != ERROR_SHARING_VIOLATION)
            DllOpenRefused = TRUE;
        return FALSE;
    }
    _lclose(file);
    return TRUE;
}

// Stamps an open file with SETUP.EXE's time as creation, access and write.
static void StampWithSetupTime(HFILE file)
{
    SetFileTime((HANDLE)(INT_PTR)file, &SetupStamp, &SetupStamp, &SetupStamp);
}

// Writes the embedded image in one write under a name of its own beside
// the installed stub, then moves it over that one. The shell loads the stub
// by name: cut short in its place (a full disk), it would be a broken DLL
// still registered, where the earlier stub could have stayed.
BOOL WriteStubDll(void)
{
    char path[MAX_PATH], written[MAX_PATH];
    if (!ComposePath(path, InstallDir, STUB_DLL_NAME)
        || !ComposePath(written, InstallDir, STUB_DLL_NEW_NAME))
        return FALSE;
    Trace("Extracting stub DLL to %s", path);
    HFILE file = _lcreat(written, 0);
    if (file == HFILE_ERROR) {
        Trace("Failed to create file for stub DLL.");
        return FALSE;
    }
    UINT count = _lwrite(file, (LPCCH)StubImage, StubImageSize);
    if (count == (UINT)HFILE_ERROR || count < StubImageSize) {
        _lclose(file);
        DeleteFileA(written);
        Trace("Failed to write to file for stub DLL.");
        return FALSE;
    }
    StampWithSetupTime(file);
    _lclose(file);
    if (!MoveFileOver(written, path)) {
        DeleteFileA(written);
        Trace("Failed to create file for stub DLL.");
        return FALSE;
    }
    return TRUE;
}

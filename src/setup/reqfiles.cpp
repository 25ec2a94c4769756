// The seven text files beside the setup program: checked for presence and
// for the setup program's own time stamp, counted for the progress meter
// and copied into the install folder with progress and cancel.
#include "setupflow.h"
#include "setupstate.h"
#include "msgtext.h"
#include "meter.h"
#include "unzip.h"
#include "dialog.h"
#include "littleendian.h"
#include <string.h>

#define COPY_BLOCK 15360    // bytes per read and write
#define METER_UNIT 10240    // bytes per meter step
#define COMPRESS_HEADER 14  // "SZDD", second magic, mode, last char, length

const RequiredFile RequiredFiles[] = {
    {"README.TXT", 0},   {"KESTAL.TXT", 0},  {"LICENSE.TXT", 0}, {"VENDOR.TXT", 0},
    {"WHATSNEW.TXT", 0}, {"FILE_ID.DIZ", 0}, {"ORDER.TXT", 0},   {NULL, 0},
};

// dir followed by name into path (MAX_PATH); FALSE when it does not fit.
BOOL ComposePath(char* path, const char* dir, const char* name)
{
    size_t dirLength = strlen(dir), nameLength = strlen(name);
    if (dirLength + nameLength >= MAX_PATH)
        return FALSE;
    memcpy(path, dir, dirLength);
    memcpy(path + dirLength, name, nameLength + 1);
    return TRUE;
}

// Looks path up and closes the search at once.
int ProbeFile(const char* path, WIN32_FIND_DATAA* record)
{
    HANDLE search = FindFirstFileA(path, record);
    if (search == INVALID_HANDLE_VALUE)
        return 1;
    FindClose(search);
    return 0;
}

// A file of this distribution carries exactly the setup program's stamp.
BOOL StampMatchesSetup(void)
{
    return memcmp(&LastFindData.ftLastWriteTime, &SetupStamp, sizeof SetupStamp) == 0;
}

// The length a COMPRESS file will have once expanded; the meter's total
// counts that, though the copy takes the file as it is.
DWORD GetExpandedSize(const char* path, DWORD defaultSize)
{
    static const BYTE magic[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
    BYTE header[COMPRESS_HEADER];
    DWORD size = defaultSize;
    HFILE file = _lopen(path, OF_READ);
    if (file == HFILE_ERROR)
        return size;
    if (_lread(file, header, sizeof header) == sizeof header &&
        memcmp(header, magic, sizeof magic) == 0)
        size = ReadLittleEndian32(header + 10);
    _lclose(file);
    return size;
}

// Checks every required file and counts (mode REQUIRED_COUNT) or copies
// (REQUIRED_COPY) it; stops at the first failure.
BOOL ProcessRequiredFiles(HWND hWnd, int mode)
{
    char path[MAX_PATH];
    for (int index = 0; RequiredFiles[index].Name; index++) {
        const char* name = RequiredFiles[index].Name;
        // A source path too long to name is as good as missing.
        if (!ComposePath(path, SourceDir, name) || ProbeFile(path, &LastFindData) != 0) {
            ShowMessage(hWnd, 1013, MB_ICONERROR, name);
            return FALSE;
        }
        if (!StampMatchesSetup()) {
            ShowMessage(hWnd, 1023, MB_ICONERROR, name);
            return FALSE;
        }
        if (mode == REQUIRED_COUNT) {
            TotalSize += GetExpandedSize(path, LastFindData.nFileSizeLow);
        } else {
            PumpMessages();  // the dialog repaints and takes its Cancel button
            SetCursor(CurrentCursor);  // dispatched messages may have changed it
            // A cancel confirmed in the pump ends the walk before the next
            // file: created now, it would replace an installed copy with a
            // cut one. Only the pump takes the Cancel button: nothing during
            // a file's copy dispatches messages (a failure's box ends the
            // walk anyway), so the test is not repeated after the copy.
            if (CancelRequested || !CopyRequiredFile(path, index))
                return FALSE;
        }
    }
    return TRUE;
}

// Copies one entry of RequiredFiles into the install folder, showing its
// name in the progress dialog.
BOOL CopyRequiredFile(const char* source, int index)
{
    char name[MAX_PATH];
    char target[MAX_PATH];
    size_t length = strlen(RequiredFiles[index].Name);
    memcpy(name, RequiredFiles[index].Name, length + 1);
    if (RequiredFiles[index].Replacement)
        name[length - 1] = RequiredFiles[index].Replacement;
    SetDlgItemTextA(ProgressWnd, IDC_STATUS, name);
    if (!ComposePath(target, InstallDir, name))
        return ReportCopyError(COPY_ERR_CREATE, source, name);
    return ReportCopyError(CopyFileWithProgress(source, target), source, target);
}

// Moves the meter once per METER_UNIT bytes copied, not once per block.
static void AdvanceMeter(void)
{
    if (CopiedBytes >= LastMeterBytes + METER_UNIT) {
        SendMessageA(GetDlgItem(ProgressWnd, IDC_METER), METER_SETPOS, CopiedBytes / METER_UNIT,
                     0);
        LastMeterBytes = CopiedBytes;
    }
}

// Block copy of source to target; a cancel ends the file after the block in
// progress, which counts as success here. A target left unfinished, by a
// cancel or a failure, is deleted: cut short and stamped, it would pass for
// a complete copy.
UINT CopyFileWithProgress(const char* source, const char* target)
{
    HFILE in = _lopen(source, OF_READ);
    if (in == HFILE_ERROR)
        return COPY_ERR_OPEN;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, COPY_BLOCK);
    BYTE* buffer = memory ? (BYTE*)GlobalLock(memory) : NULL;
    if (!buffer) {
        if (memory)
            GlobalFree(memory);
        _lclose(in);
        return COPY_ERR_OPEN;
    }
    UINT result = 0;
    BOOL complete = FALSE;
    // Created over its own source, a file would be truncated before its
    // first block is read.
    HFILE out = IsOpenFileAt(in, source, target) ? HFILE_ERROR : _lcreat(target, 0);
    if (out == HFILE_ERROR) {
        result = COPY_ERR_CREATE;
    } else {
        for (;;) {
            UINT count = _lread(in, buffer, COPY_BLOCK);
            // HFILE_ERROR is not a byte count.
            if (count == (UINT)HFILE_ERROR) {
                result = COPY_ERR_READ;
                break;
            }
            if (_lwrite(out, (LPCCH)buffer, count) != count) {
                result = COPY_ERR_WRITE;
                break;
            }
            CopiedBytes += count;
            AdvanceMeter();
            // A short block is the source's end; a full one may not be.
            if (count != COPY_BLOCK) {
                CopyFileTimes(in, out);
                complete = TRUE;
                break;
            }
            if (CancelRequested)
                break;
        }
    }
    // The source goes first, then the target.
    _lclose(in);
    if (out != HFILE_ERROR) {
        _lclose(out);
        if (!complete)
            DeleteFileA(target);
    }
    HGLOBAL handle = GlobalHandle(buffer);
    GlobalUnlock(handle);
    GlobalFree(handle);
    return result;
}

// Shows the message of a copy failure, owned by the progress dialog.
BOOL ReportCopyError(UINT code, const char* source, const char* target)
{
    switch (code) {
    case 0:
        return TRUE;
    case COPY_ERR_OPEN:
        ShowMessage(ProgressWnd, 1018, MB_ICONERROR, source);
        break;
    case COPY_ERR_READ:
        ShowMessage(ProgressWnd, 1017, MB_ICONERROR, source);
        break;
    case COPY_ERR_CREATE:
        ShowMessage(ProgressWnd, 1018, MB_ICONERROR, target);
        break;
    default:
        ShowMessage(ProgressWnd, 1019, MB_ICONERROR, target);
        break;
    }
    return FALSE;
}

// Stamps the copy with the source's last-write time, in all three times.
void CopyFileTimes(HFILE source, HFILE target)
{
    FILETIME created, accessed, written;
    if (GetFileTime((HANDLE)(INT_PTR)source, &created, &accessed, &written))
        SetFileTime((HANDLE)(INT_PTR)target, &written, &written, &written);
}

#include "sxtest.h"
#include "shellext.h"
#include "setupstate.h"
#include "dialog.h"
#include "tracenotes.h"
#include <gtest/gtest.h>
#include <string.h>

const FILETIME TestStamp = {0x89ABCDEFu, 0x01D9A123u};

std::string BuiltFile(const char* relative)
{
    if (relative[0] == '/') {  // a path of the build machine, seen through drive Z:
        std::string result = std::string("Z:") + relative;
        for (char& c : result)
            if (c == '/')
                c = '\\';
        return result;
    }
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    std::string self(path, length);
    std::string result = self.substr(0, self.find_last_of("\\/") + 1) + relative;
    for (char& c : result)
        if (c == '/')
            c = '\\';
    return result;
}

std::string MakeInstallDir(const std::string& name)
{
    CreateDirectoryA("C:\\sxtest", NULL);
    std::string folder = name;
    for (char& c : folder)
        if (c == '/' || c == '\\')
            c = '-';
    std::string dir = "C:\\sxtest\\" + folder + "\\";
    RemoveInstallDir(dir);
    EXPECT_TRUE(CreateDirectoryA(dir.c_str(), NULL)) << dir;
    lstrcpynA(InstallDir, dir.c_str(), MAX_PATH);
    lstrcpynA(InstallFolder, dir.substr(0, dir.size() - 1).c_str(), MAX_PATH);
    return dir;
}

void RemoveInstallDir(const std::string& dir)
{
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((dir + "*").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                std::string file = dir + data.cFileName;
                SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(file.c_str());
            }
        } while (FindNextFileA(search, &data));
        FindClose(search);
    }
    RemoveDirectoryA(dir.c_str());
}

void PlaceFile(const std::string& source, const std::string& dir, const char* name)
{
    std::string target = dir + name;
    ASSERT_TRUE(CopyFileA(source.c_str(), target.c_str(), FALSE))
        << source << " -> " << target << " error " << GetLastError();
}

static void PutLittleEndian32(std::string& bytes, DWORD offset, DWORD value)
{
    for (int b = 0; b < 4; b++)
        bytes[offset + b] = (char)(value >> (8 * b));
}

std::string DamagedStub(const std::string& damage)
{
    std::string bytes = ReadWholeFile(BuiltFile(KESTAL_TEST_STUB));
    VersionResourcePlace place;
    if (!LocateVersionResource((const BYTE*)bytes.data(), (DWORD)bytes.size(), &place)) {
        ADD_FAILURE() << "the built stub's version resource was not found";
        return bytes;
    }
    // The walk's answer on the intact stub is checked against the bytes: the
    // data entry names the version data, which holds the fixed record.
    DWORD entrySize = 0;
    memcpy(&entrySize, bytes.data() + place.DataEntryOffset + 4, 4);
    EXPECT_EQ(entrySize, place.DataSize);
    VS_FIXEDFILEINFO record = {};
    EXPECT_TRUE(FindVersionRecord((const BYTE*)bytes.data() + place.DataOffset, place.DataSize,
                                  STUB_VERSION_BOUND, &record));
    EXPECT_EQ(record.dwFileVersionMS, (DWORD)KESTAL_TEST_STUB_MS);
    EXPECT_EQ(record.dwFileVersionLS, (DWORD)KESTAL_TEST_STUB_LS);
    DWORD typeId = 0;
    memcpy(&typeId, bytes.data() + place.TypeEntryOffset, 4);
    EXPECT_EQ(typeId, 16u) << "RT_VERSION";
    if (damage == "huge-size")
        PutLittleEndian32(bytes, place.DataEntryOffset + 4, 0xFFFFFFF0u);
    else if (damage == "outside-image")
        PutLittleEndian32(bytes, place.DataEntryOffset, 0x7FFF0000u);
    else if (damage == "past-end")
        PutLittleEndian32(bytes, place.DataEntryOffset + 4,
                          (DWORD)bytes.size() - place.DataOffset + 8192);
    else if (damage == "directory-outside")
        PutLittleEndian32(bytes, place.TypeEntryOffset + 4, 0x80000000u | 0x00100000u);
    else
        ADD_FAILURE() << "no such damage: " << damage;
    return bytes;
}

void PrepareSetupState()
{
    AppInstance = GetModuleHandleA(NULL);
    LoadStringA(AppInstance, IDS_SETUP_CAPTION, SetupCaption, SETUP_CAPTION_SIZE);
    SetupStamp = TestStamp;
    StubUpToDate = FALSE;
    StubImage = NULL;
    StubImageSize = 0;
}

static StubRun CurrentRun;

// Stands in for the OK handler: controls disabled, then the stub step.
static INT_PTR CALLBACK StubDialogProc(HWND dialog, UINT message, WPARAM, LPARAM)
{
    char text[512];
    switch (message) {
    case WM_INITDIALOG:
        EnableWindow(GetDlgItem(dialog, IDC_FOLDER), FALSE);
        EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
        EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
        PostMessageA(dialog, WM_APP, 0, 0);
        return TRUE;
    case WM_APP: {
        CurrentRun.Dialog = dialog;
        DWORD start = GetTickCount();
        CurrentRun.StepResult = UpdateStubDll(dialog);
        CurrentRun.Milliseconds = GetTickCount() - start;
        GetDlgItemTextA(dialog, IDC_WELCOME_TEXT1, text, sizeof text);
        CurrentRun.Text106 = text;
        GetDlgItemTextA(dialog, IDC_WELCOME_TEXT2, text, sizeof text);
        CurrentRun.Text107 = text;
        return TRUE;
    }
    }
    return FALSE;
}

StubRun RunStubUpdate()
{
    CurrentRun = StubRun{NULL, -2, -2, "", "", 0};
    CurrentRun.DialogResult = DialogBoxParamA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDD_WELCOME),
                                              NULL, StubDialogProc, 0);
    return CurrentRun;
}

// The notes come from the recording Trace (kestal_trace_recorder), which
// every test program here links ahead of the silent one.
void StartTraceRecorder()
{
    TraceClear();
}

std::vector<std::string> StopTraceRecorder()
{
    std::vector<std::string> notes = RecordedTraceNotes();
    TraceClear();
    return notes;
}

#include "sxtest.h"
#include "shellext.h"
#include "setupstate.h"
#include "dialog.h"
#include "tracenotes.h"
#include "foldertree.h"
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
    RemoveTree(dir);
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

static DWORD GetLittleEndian32(const std::string& bytes, DWORD offset)
{
    DWORD value = 0;
    memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Writes a second resource tree into the slack of the resource section,
// after the version data, and points the image's resource directory at it.
// Below its root are two chains of name and language directories, each to
// one data entry for the version data: the first a copy of the stub's, the
// second with a size that reaches 8 KB past the end of the file. The root
// has namedCount and idCount entries of the version type, the first leading
// to the sound chain, the others to the damaged one.
static void MoveResourceTree(std::string& bytes, const VersionResourcePlace& place,
                             WORD namedCount, WORD idCount)
{
    DWORD nt = GetLittleEndian32(bytes, 0x3C), optional = nt + 24;
    DWORD sectionTable = optional + (BYTE)bytes[nt + 20] + ((BYTE)bytes[nt + 21] << 8);
    DWORD sectionCount = (BYTE)bytes[nt + 6] + ((BYTE)bytes[nt + 7] << 8);
    DWORD rootRva = GetLittleEndian32(bytes, optional + 96 + 16);
    for (DWORD i = 0; i < sectionCount; i++) {
        DWORD header = sectionTable + i * 40;
        DWORD va = GetLittleEndian32(bytes, header + 12), raw = GetLittleEndian32(bytes, header + 16);
        DWORD pointer = GetLittleEndian32(bytes, header + 20);
        if (rootRva < va || rootRva - va >= raw)
            continue;
        const DWORD sound = 0x28, damaged = 0x68, treeSize = 0xA8;  // a chain is 0x40 bytes
        DWORD newRoot = (place.DataOffset + place.DataSize + 3) & ~3u;
        if (newRoot + treeSize > pointer + raw || namedCount + idCount > 3) {
            ADD_FAILURE() << "no room for a second resource tree";
            return;
        }
        std::string tree(treeSize, '\0');
        tree[12] = (char)namedCount;
        tree[14] = (char)idCount;
        for (int e = 0; e < namedCount + idCount; e++) {
            PutLittleEndian32(tree, 0x10 + 8 * e, 16);
            PutLittleEndian32(tree, 0x14 + 8 * e, 0x80000000u | (e == 0 ? sound : damaged));
        }
        for (DWORD chain : {sound, damaged}) {
            tree[chain + 14] = 1;  // names: one, the version record's
            PutLittleEndian32(tree, chain + 0x10, 1);
            PutLittleEndian32(tree, chain + 0x14, 0x80000000u | (chain + 0x18));
            tree[chain + 0x18 + 14] = 1;  // languages: one
            PutLittleEndian32(tree, chain + 0x28, 0x409);
            PutLittleEndian32(tree, chain + 0x2C, chain + 0x30);
            tree.replace(chain + 0x30, 0x10, bytes, place.DataEntryOffset, 0x10);
        }
        PutLittleEndian32(tree, damaged + 0x34, (DWORD)bytes.size() - place.DataOffset + 8192);
        bytes.replace(newRoot, tree.size(), tree);
        PutLittleEndian32(bytes, optional + 96 + 16, va + newRoot - pointer);
        // The whole raw data counts as the section's, as the loader maps it.
        PutLittleEndian32(bytes, header + 8, raw);
        return;
    }
    ADD_FAILURE() << "the resource section was not found";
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
    else if (damage.compare(0, 5, "size:") == 0)
        PutLittleEndian32(bytes, place.DataEntryOffset + 4, (DWORD)atoi(damage.c_str() + 5));
    else if (damage == "directory-outside")
        PutLittleEndian32(bytes, place.TypeEntryOffset + 4, 0x80000000u | 0x00100000u);
    else if (damage == "lfanew-negative")
        PutLittleEndian32(bytes, 0x3C, 0xFFFFFFF0u);
    else if (damage == "sections-past-end") {
        DWORD nt = GetLittleEndian32(bytes, 0x3C);
        bytes[nt + 6] = bytes[nt + 7] = (char)0xFF;
    } else if (damage == "counts-ffff") {
        DWORD root = place.TypeEntryOffset - 16;  // the stub's root has one entry
        PutLittleEndian32(bytes, root + 12, 0xFFFFFFFFu);
    } else if (damage == "cyclic") {
        // The name directory's entry leads back to the name directory.
        DWORD root = place.TypeEntryOffset - 16;
        DWORD names = GetLittleEndian32(bytes, place.TypeEntryOffset + 4);
        PutLittleEndian32(bytes, root + (names & 0x7FFFFFFFu) + 16 + 4, names);
    } else if (damage == "moved-tree")
        MoveResourceTree(bytes, place, 0, 1);
    else if (damage == "second-type-past-end")
        MoveResourceTree(bytes, place, 0, 3);  // a binary search for the type meets the second
    else if (damage == "named-type-sound")
        MoveResourceTree(bytes, place, 1, 1);  // a search among the numbered ones meets the second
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
static bool CancelQueued;

// Stands in for the OK handler: controls disabled, then the stub step. A
// Cancel that arrives meanwhile is recorded, as the welcome dialog does
// while its OK handler runs.
static INT_PTR CALLBACK StubDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    char text[512];
    switch (message) {
    case WM_INITDIALOG:
        EnableWindow(GetDlgItem(dialog, IDC_FOLDER), FALSE);
        EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
        EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
        PostMessageA(dialog, WM_APP, 0, 0);
        if (CancelQueued)
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         (LPARAM)GetDlgItem(dialog, IDCANCEL));
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL)
            WelcomeCancelled = TRUE;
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

StubRun RunStubUpdate(bool cancelQueued)
{
    CurrentRun = StubRun{NULL, -2, -2, "", "", 0};
    CancelQueued = cancelQueued;
    WelcomeCancelled = FALSE;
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

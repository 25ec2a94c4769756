#include "flowtest.h"
#include "setupflow.h"
#include "setupstate.h"
#include "dialog.h"
#include "meter.h"
#include "progress.h"
#include <gtest/gtest.h>
#include <algorithm>

std::string MakeTestRoot()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/' || c == '\\')
            c = '_';
    std::string root = "C:\\kflow\\" + name + "\\";
    RemoveTree(root);
    CreateDirectoryA("C:\\kflow", NULL);
    MakeFolder(root);
    return root;
}

void MakeFolder(const std::string& dir)
{
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), NULL) || GetLastError() == ERROR_ALREADY_EXISTS)
        << dir << " error " << GetLastError();
}

bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void SetAllTimes(const std::string& path, const FILETIME& time)
{
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, NULL,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    ASSERT_TRUE(SetFileTime(file, &time, &time, &time)) << path;
    CloseHandle(file);
}

FILETIME FixedStamp(LONGLONG offsetUnits)
{
    SYSTEMTIME system = {2019, 6, 0, 14, 9, 30, 15, 0};
    FILETIME time;
    SystemTimeToFileTime(&system, &time);
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    value.QuadPart += 1234567 + offsetUnits;  // 0.1234567 s past the second
    time.dwLowDateTime = value.LowPart;
    time.dwHighDateTime = value.HighPart;
    return time;
}

std::string ShortPath(const std::string& path)
{
    char buffer[MAX_PATH];
    DWORD length = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
    EXPECT_TRUE(length > 0 && length < sizeof buffer) << path;
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : path;
}

bool NotesInOrder(const std::vector<std::string>& notes, const std::vector<std::string>& expected)
{
    size_t next = 0;
    for (const std::string& note : notes)
        if (next < expected.size() && note == expected[next])
            next++;
    return next == expected.size();
}

void MakeDistribution(const std::string& sourceDir, const std::vector<size_t>& sizes,
                      size_t archiveSize)
{
    MakeFolder(sourceDir);
    SetupStamp = FixedStamp();
    ASSERT_LT(sourceDir.size(), sizeof SourceDir);
    lstrcpynA(SourceDir, sourceDir.c_str(), sizeof SourceDir);
    for (int i = 0; RequiredFiles[i].Name; i++) {
        size_t size = i < (int)sizes.size() ? sizes[i] : 100;
        std::string bytes(size, '\0');
        for (size_t b = 0; b < size; b++)
            bytes[b] = (char)('A' + (b * 7 + i) % 26);
        std::string path = sourceDir + RequiredFiles[i].Name;
        WriteWholeFile(path, bytes);
        SetAllTimes(path, SetupStamp);
    }
    WriteWholeFile(sourceDir + "setup.td", std::string(archiveSize, 'Z'));
}

std::string ItemText(HWND dialog, int id)
{
    char text[1024];
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

void UseInstallFolder(const std::string& folder)
{
    lstrcpynA(InstallFolder, folder.c_str(), sizeof InstallFolder);
    lstrcpynA(InstallDir, (folder + "\\").c_str(), sizeof InstallDir);
    MakeFolder(folder);
}

bool OpenTestProgressDialog()
{
    AppInstance = GetModuleHandleA(NULL);
    LoadStringA(AppInstance, IDS_SETUP_CAPTION, SetupCaption, sizeof SetupCaption);
    RegisterMeterClass(AppInstance);
    ProgressWnd = CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(IDD_PROGRESS), NULL,
                                     ProgressDlgProc, 0);
    if (!ProgressWnd)
        return false;
    ShowWindow(ProgressWnd, SW_SHOW);
    MeterWnd = GetDlgItem(ProgressWnd, IDC_METER);
    return true;
}

void CloseTestProgressDialog()
{
    DestroyWindow(ProgressWnd);
    ProgressWnd = MeterWnd = NULL;
}

std::vector<FolderEntry> FolderContents(const std::string& dir)
{
    std::vector<FolderEntry> entries;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return entries;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        FolderEntry entry;
        entry.Name = name;
        bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.Bytes = folder ? "<folder>" : ReadWholeFile(dir + name);
        FILETIME written = LastWriteTime(dir + name);
        entry.Written = folder ? 0 : (ULONGLONG)written.dwHighDateTime << 32 | written.dwLowDateTime;
        entries.push_back(entry);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.Name < b.Name; });
    return entries;
}

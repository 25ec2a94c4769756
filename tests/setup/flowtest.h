// Test support for the setup-flow tests under Wine: a private folder tree
// under C:\ per test, files with chosen contents and time stamps, the
// recorded trace notes, and a driver for the setup's modal dialogs.
#ifndef KESTAL_FLOWTEST_H
#define KESTAL_FLOWTEST_H

#include <windows.h>
#include "tracenotes.h"
#include "filetimes.h"
#include "foldertree.h"
#include "wholefile.h"
#include <functional>
#include <string>
#include <vector>

// C:\kflow\<suite>.<test>\, made empty; ends in a backslash.
std::string MakeTestRoot();
void MakeFolder(const std::string& dir);
bool FileExists(const std::string& path);
void SetAllTimes(const std::string& path, const FILETIME& time);
// A fixed time with 100 ns digits, so that an exact comparison means something.
FILETIME FixedStamp(LONGLONG offsetUnits = 0);
std::string ShortPath(const std::string& path);

// What a folder holds, file by file: name, bytes and last-write time.
struct FolderEntry {
    std::string Name, Bytes;
    ULONGLONG Written;
    bool operator==(const FolderEntry& other) const
    {
        return Name == other.Name && Bytes == other.Bytes && Written == other.Written;
    }
};
// Every entry of dir (with its backslash), subfolders by name only, sorted.
std::vector<FolderEntry> FolderContents(const std::string& dir);

// Trace notes: TraceClear and RecordedTraceNotes (tracenotes.h).
// Whether expected appears in notes as a subsequence, in order.
bool NotesInOrder(const std::vector<std::string>& notes, const std::vector<std::string>& expected);

// Distribution folder: the seven required files (sizes given, 100 bytes
// each by default) and "setup.td", all stamped with SetupStamp; sets
// SourceDir and SetupStamp.
void MakeDistribution(const std::string& sourceDir, const std::vector<size_t>& sizes = {},
                      size_t archiveSize = 4096);

// Sets InstallFolder and InstallDir (with its backslash) to folder and
// makes the folder.
void UseInstallFolder(const std::string& folder);

// The progress phase as setup opens it: caption loaded, meter class
// registered, the progress dialog shown, ProgressWnd and MeterWnd set.
// FALSE when the dialog could not be made.
bool OpenTestProgressDialog();
void CloseTestProgressDialog();

// Modal-dialog driver: each step runs on a timer tick of the dialog's own
// modal loop once the previous step has returned; after the last step the
// dialog is left to end by itself, or is ended with -2 after a time-out.
typedef std::function<void(HWND)> DialogStep;
INT_PTR RunWelcomeDialog(const std::vector<DialogStep>& steps, DWORD timeoutMs = 15000);
// Types text into the folder field as keystrokes (the old text selected
// and replaced), so the field sends its notifications as for a user.
void TypeFolder(HWND dialog, const std::string& text);
void PressButton(HWND dialog, int id);
std::string ItemText(HWND dialog, int id);

#endif

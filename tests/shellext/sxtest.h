// Shared pieces of the shell-extension tests under Wine: built files beside
// the test program, fresh install folders, helper processes that hold DLLs
// loaded, the welcome dialog driven for real, and the trace notes.
#ifndef KESTAL_SXTEST_H
#define KESTAL_SXTEST_H

#include <windows.h>
#include "fileholder.h"
#include "filetimes.h"
#include "wholefile.h"
#include <string>
#include <vector>

// A file that the build put relative to the test program's folder, or at
// an absolute path of the build machine (through Wine's drive Z:).
std::string BuiltFile(const char* relative);

// A fresh, empty folder C:\sxtest\<name>\ (with the backslash); also set as
// InstallDir and InstallFolder.
std::string MakeInstallDir(const std::string& name);
// Removes the folder and everything in it (RemoveTree).
void RemoveInstallDir(const std::string& dir);

// Copies a built file into dir under name; fails the test when it cannot.
void PlaceFile(const std::string& source, const std::string& dir, const char* name);
// Whole files and file times: wholefile.h, filetimes.h.

// Helper processes holding DLLs loaded: StartHolder, StopHolder (fileholder.h).

// The embedded stub's bytes with one field of its resource table patched:
// "huge-size" (the version data entry's size near 4 GB), "outside-image"
// (its RVA far past the image), "past-end" (its size reaching 8 KB past the
// end of the file), "directory-outside" (the version type's directory entry
// pointing past the resource section), "size:N" (the version data entry's
// size set to N), "lfanew-negative" (the NT header offset 0xFFFFFFF0),
// "sections-past-end" (65535 sections), "counts-ffff" (the root's named and
// numbered entry counts 65535 each), "cyclic" (the name directory's entry
// leading back to the name directory); or with its resource tree moved into
// the section's slack: "moved-tree" (intact), "second-type-past-end" (three
// version type entries, the second and third to a data entry reaching 8 KB
// past the end), "named-type-sound" (the sound version type entry counted
// as named, the one numbered entry to that damaged data entry). Fails the
// test when the fields cannot be found in the built stub.
std::string DamagedStub(const std::string& damage);

// The setup state the shell-extension code reads: AppInstance, caption,
// SetupStamp (an odd value, exact to 100 ns) and a fresh StubUpToDate.
void PrepareSetupState();
extern const FILETIME TestStamp;

// Runs UpdateStubDll inside the real welcome dialog (template 100, its
// controls disabled as the OK handler leaves them). Returns the dialog's
// result; texts of items 106 and 107 as they were when the step returned.
struct StubRun {
    HWND Dialog;
    INT_PTR DialogResult;
    int StepResult;
    std::string Text106;
    std::string Text107;
    DWORD Milliseconds;
};
// cancelQueued: a Cancel of the welcome dialog waits in the queue when the
// step starts (clicked with OK), to be dispatched by the step's first wait.
StubRun RunStubUpdate(bool cancelQueued = false);

// Trace notes in order, from the recording Trace that the test programs
// link; Stop returns those since Start.
void StartTraceRecorder();
std::vector<std::string> StopTraceRecorder();

#endif

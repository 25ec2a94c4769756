// The entry point's own steps: start-up checks, the command line, the
// source volume's label, the rename of the main program and the hand-off.
// Declared here so that tests can run each step on its own. Windows only.
#ifndef KESTAL_WINMAIN_H
#define KESTAL_WINMAIN_H

#include <windows.h>

// The main program as it is installed, and the Win32 window classes that
// mark it as running.
#define MAIN_PROGRAM_NAME   "KESTAL32.EXE"
#define MAIN_WINDOW_CLASS   "KestalWClass"
#define MAIN_WINDOW_CLASS2  "Kestal2WClass"

// Room for the longest hand-off command line: a MAX_PATH folder, the
// program name, the switches and a 259-character "-argv0" file.
#define HANDOFF_COMMAND_SIZE 1024

// TRUE when this Windows version may run setup; otherwise message 1052 has
// been shown (owner hWnd) and the result is FALSE.
BOOL CheckWindowsVersion(HWND hWnd);

// TRUE when the platform and version returned by GetVersionExA are of the
// Win32 family that setup supports (not Win32s, not Windows NT 3.x).
BOOL IsSupportedWindows(DWORD platform, DWORD major);

// Moves dir + name (name not empty: the one caller passes MAIN_PROGRAM_NAME)
// with its last character replaced by '_' to dir + name, replacing the
// installed program (MoveFileOver); FALSE after message 1018 (owner hWnd),
// with the underscore file deleted (where it can be) and dir + name left as
// it was. Without an underscore file (or with a folder of that name)
// dir + name is left as it is.
BOOL RenameMainProgram(HWND hWnd, const char* dir, const char* name);

// Shows message 1025 while a main-program window is open; FALSE when the
// user chose Cancel.
BOOL WaitForMainProgramClosed(void);

// Fills SetupInstallFile from the command-line tail: the rest of the line
// after a leading "-argv0" (any case) and its blanks, one pair of quotes
// around it removed; empty without the switch, and empty (with a trace
// note) when the name holds a quote or is longer than 259 characters.
void ReadSetupInstallFile(const char* cmdLine);

// TRUE for a volume label that selects the letter "R": its first six
// characters are "kestal" in any case and its last one is an upper-case R.
BOOL LabelSelectsLetterR(const char* label);

// Reads the label of SourceDir's drive and sets LabelSelectsR.
void CheckVolumeLabel(void);

// Sets SourceDir (with its trailing backslash) and SetupStamp from the
// running program file; FALSE after a message naming its folder, which has
// no exact ANSI name (1055) or is too long for the files beside it (1056).
BOOL DetermineSourceDir(void);
// The same from the program's Unicode path.
BOOL TakeSourceDir(const WCHAR* program);

// The hand-off command line into buffer (HANDOFF_COMMAND_SIZE): the install
// folder's program in quotes, "/install" with the letter, and the "-argv0"
// file as one "/f:" argument.
void BuildHandOffCommand(char* buffer);
// The same command line for another program path.
void BuildHandOffCommandFor(char* buffer, const char* program);
// The second hand-off attempt: starts KESTAL32.EXE from the current
// directory or a folder of PATH, the first one that starts, never one in
// setup's own folder; FALSE when none started.
BOOL StartMainProgramElsewhere(void);

// Restricts where DLLs are loaded from to the system folder, where the
// system offers the calls for it.
void RestrictDllSearch(void);

#endif

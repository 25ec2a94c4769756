// The global setup state: module-level variables of the one GUI thread,
// each written by the step of the setup flow named beside it.
#ifndef KESTAL_SETUPSTATE_H
#define KESTAL_SETUPSTATE_H

#include "win32.h"

#define SETUP_CAPTION_SIZE 29

extern HINSTANCE AppInstance;                  // start-up
extern char SetupCaption[SETUP_CAPTION_SIZE];  // string 1021, title of dialogs and boxes
extern unsigned long CopiedBytes;              // bytes copied by the required-file copy
extern unsigned long LastMeterBytes;           // CopiedBytes when the copy last moved the meter
extern int CancelRequested;                    // the user confirmed Cancel; never reset
extern unsigned long TotalSize;                // bytes while counting, then KB of all work

#ifdef _WIN32
extern HCURSOR CurrentCursor;
extern HCURSOR SavedCursor;
extern char SourceDir[MAX_PATH];               // folder of SETUP.EXE, with backslash
extern FILETIME SetupStamp;                    // last-write time of SETUP.EXE
extern char SetupInstallFile[MAX_PATH];        // the file after "-argv0"
extern BOOL LabelSelectsR;
extern HWND ProgressWnd;
extern HWND MeterWnd;
extern char SuggestedDir[MAX_PATH];
extern char InstallFolder[MAX_PATH];           // as typed and normalised, no trailing backslash
extern char InstallDir[MAX_PATH];              // InstallFolder with a trailing backslash
extern WIN32_FIND_DATAA LastFindData;          // filled by ProbeFile
extern BOOL WelcomeCancelled;                  // Cancel came while the welcome OK ran
#endif

#endif

#include "setupstate.h"

HINSTANCE AppInstance;
char SetupCaption[SETUP_CAPTION_SIZE];
unsigned long CopiedBytes;
unsigned long LastMeterBytes;
int CancelRequested;
unsigned long TotalSize;

#ifdef _WIN32
HCURSOR CurrentCursor;
HCURSOR SavedCursor;
char SourceDir[MAX_PATH];
FILETIME SetupStamp;
char SetupInstallFile[MAX_PATH];
BOOL LabelSelectsR;
HWND ProgressWnd;
HWND MeterWnd;
char SuggestedDir[MAX_PATH] = "C:\\Kestal";
char InstallFolder[MAX_PATH];
char InstallDir[MAX_PATH];
WIN32_FIND_DATAA LastFindData;
BOOL WelcomeCancelled;
#endif

// Unloading the File Manager extension of older editions. A running File
// Manager keeps the extension DLL loaded; once our entry is gone from its
// settings, its reload-extensions message makes it let go of the DLL.
#include "shellext.h"
#include "msgtext.h"
#include "setupflow.h"
#include "setupstate.h"
#include "trace.h"

// How long a File Manager gets to drop the DLL after the reload message.
enum { UnloadWaitMs = 2000 };

// TRUE when setup may go on; FALSE after message 1044 (setup then ends).
BOOL UnloadFileManagerExtension(void)
{
    Trace("Inside unload FMX");
    char extension[MAX_PATH];
    GetPrivateProfileStringA(FM_ADDONS_SECTION, FM_KESTAL_ENTRY, "", extension, sizeof extension,
                             FM_SETTINGS_FILE);
    if (!extension[0]) {
        Trace("FMX not being used");
        return TRUE;
    }
    Trace("FMX being used, see if it is running");
    HWND fileManager = FindWindowA(FM_WINDOW_CLASS, NULL);
    if (!fileManager) {
        Trace("FMX is not running");
        return TRUE;
    }
    // The entry goes first, so that the reload does not load it again.
    WritePrivateProfileStringA(FM_ADDONS_SECTION, FM_KESTAL_ENTRY, NULL, FM_SETTINGS_FILE);
    Trace("FMX needs to be unloaded");
    PostMessageA(fileManager, FM_RELOAD_EXTENSIONS, 0, 0);
    if (WaitForExclusiveOpen(extension, UnloadWaitMs)) {
        Trace("FMX has been unloaded");
        return TRUE;
    }
    Trace("FMX could not be unloaded");
    MessageBoxA(NULL, LoadMessageText(1044), SetupCaption, MB_ICONERROR);
    return FALSE;
}

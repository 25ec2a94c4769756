/* Reading a message box back as the style it was shown with, for the
   message-box recorder of the tests, the end-to-end driver and its probe
   inside setup. C, so that the probe DLL can use it too. */
#ifndef KESTAL_BOXSTYLE_H
#define KESTAL_BOXSTYLE_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A dialog with a message text, not one of setup's own two dialogs (those
   carry a folder field or a meter). */
BOOL IsMessageBoxWindow(HWND window);

/* MB_OK, MB_YESNO, ...: the button style from the buttons the box shows. */
UINT ReadBoxButtons(HWND box);

/* The MB_ICON style of the system icon the box shows, or 0. Only valid in
   the process that shows the box: icon handles are per process. */
UINT ReadBoxIcon(HWND box);

#ifdef __cplusplus
}
#endif

#endif

// Names that setup reads as Unicode and uses through the ANSI calls. The
// ANSI forms that Windows gives by itself (GetDlgItemTextA,
// GetModuleFileNameA) replace a character that the ANSI code page lacks
// by a look-alike ("Kāstal" becomes "Kastal") or by "?": setup would then
// install into, or read from, another folder that may well exist. These
// conversions are exact or fail.
#include "setupflow.h"
#include "setupstate.h"
#include "msgtext.h"
#include "dialog.h"
#include <stdlib.h>
#include <string.h>

// The text as Unicode is what Windows NT keeps; Windows 95 keeps ANSI.
BOOL SystemKeepsUnicode(void)
{
    return (GetVersion() & 0x80000000u) == 0;
}

// wide in the ANSI code page into ansi (size bytes): no best fit, no
// default character, and the result must give wide back.
int WideToAnsiExactly(const WCHAR* wide, char* ansi, int size)
{
    BOOL usedDefault = FALSE;
    int needed = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, NULL, 0, NULL,
                                     &usedDefault);
    if (needed <= 0 || usedDefault)
        return NAME_NOT_EXACT;
    if (needed > size)
        return NAME_TOO_LONG;
    usedDefault = FALSE;
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, ansi, size, NULL,
                            &usedDefault) != needed || usedDefault)
        return NAME_NOT_EXACT;
    // A conversion that cannot be undone named another text after all.
    int wideLength = lstrlenW(wide) + 1;
    WCHAR* back = (WCHAR*)malloc(sizeof(WCHAR) * (size_t)wideLength);
    if (!back)
        return NAME_NOT_EXACT;
    int exact = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi, -1, back, wideLength)
                    == wideLength
                && memcmp(back, wide, sizeof(WCHAR) * (size_t)wideLength) == 0;
    free(back);
    return exact ? NAME_EXACT : NAME_NOT_EXACT;
}

// Message id with folder as its one argument, in Unicode, so that the
// folder is named as it is, not as its look-alike; titled SetupCaption.
void ShowFolderMessage(HWND owner, UINT id, const WCHAR* folder)
{
    WCHAR format[1024], caption[64], text[1025];
    if (!LoadStringW(AppInstance, id, format, sizeof format / sizeof format[0]))
        format[0] = 0;
    if (!LoadStringW(AppInstance, IDS_SETUP_CAPTION, caption, sizeof caption / sizeof caption[0]))
        caption[0] = 0;
    // wsprintfW writes at most 1024 characters; a longer folder is cut.
    wsprintfW(text, format, folder);
    MessageBoxW(owner, text, caption, MB_ICONERROR);
}

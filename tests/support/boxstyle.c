#include "boxstyle.h"
#include "dialog.h"

BOOL IsMessageBoxWindow(HWND window)
{
    char name[16];
    if (!GetClassNameA(window, name, sizeof name) || lstrcmpA(name, "#32770") != 0)
        return FALSE;
    return GetDlgItem(window, 0xFFFF) && !GetDlgItem(window, IDC_FOLDER) &&
           !GetDlgItem(window, IDC_METER);
}

UINT ReadBoxButtons(HWND box)
{
    BOOL ok = GetDlgItem(box, IDOK) != NULL, cancel = GetDlgItem(box, IDCANCEL) != NULL;
    BOOL yes = GetDlgItem(box, IDYES) != NULL, no = GetDlgItem(box, IDNO) != NULL;
    if (GetDlgItem(box, IDABORT))
        return MB_ABORTRETRYIGNORE;
    if (yes && cancel)
        return MB_YESNOCANCEL;
    if (yes && no)
        return MB_YESNO;
    if (GetDlgItem(box, IDRETRY))
        return MB_RETRYCANCEL;
    if (ok && cancel)
        return MB_OKCANCEL;
    return MB_OK;
}

/* The icon of the box's icon control, or NULL for a box without one. */
static HICON FindBoxIcon(HWND box)
{
    HWND child;
    for (child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        HICON icon = (HICON)SendMessageA(child, STM_GETICON, 0, 0);
        if (icon)
            return icon;
    }
    return NULL;
}

UINT ReadBoxIcon(HWND box)
{
    HICON icon = FindBoxIcon(box);
    if (!icon)
        return 0;
    if (icon == LoadIconA(NULL, (LPCSTR)IDI_HAND))
        return MB_ICONHAND;
    if (icon == LoadIconA(NULL, (LPCSTR)IDI_QUESTION))
        return MB_ICONQUESTION;
    if (icon == LoadIconA(NULL, (LPCSTR)IDI_EXCLAMATION))
        return MB_ICONEXCLAMATION;
    if (icon == LoadIconA(NULL, (LPCSTR)IDI_ASTERISK))
        return MB_ICONASTERISK;
    return 0;
}

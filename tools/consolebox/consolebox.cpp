// The CBT hook behind StartConsoleBoxes: reads each box as it opens.
#include "consolebox.h"
#include <string.h>

static HHOOK BoxHook;
static ConsoleBoxFunction BoxFunction;

// Hands over and closes each message box as it opens. Only this thread's
// own: when one of its windows goes away while another program holds the
// foreground, the system offers the next window of the screen for
// activation here, and that may be another program's dialog.
static LRESULT CALLBACK BoxHookProcedure(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE) {
        HWND box = (HWND)wParam;
        char text[1100];
        char cls[16];
        if (GetWindowThreadProcessId(box, NULL) == GetCurrentThreadId() &&
            GetClassNameA(box, cls, sizeof cls) && !strcmp(cls, "#32770") &&
            GetDlgItemTextA(box, 0xFFFF, text, sizeof text)) {
            if (BoxFunction)
                BoxFunction(text);
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
    }
    return CallNextHookEx(BoxHook, code, wParam, lParam);
}

// Starts handing this thread's boxes to the function.
bool StartConsoleBoxes(ConsoleBoxFunction function)
{
    BoxFunction = function;
    BoxHook = SetWindowsHookExA(WH_CBT, BoxHookProcedure, NULL, GetCurrentThreadId());
    return BoxHook != NULL;
}

// Ends the box handling.
void StopConsoleBoxes(void)
{
    if (BoxHook)
        UnhookWindowsHookEx(BoxHook);
    BoxHook = NULL;
    BoxFunction = NULL;
}

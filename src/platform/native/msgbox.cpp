// MessageBoxA for the native build: tools and tests install a hook; without
// one the text goes to standard error and the default (first) button is the
// answer, as when a user presses Enter.
#include "../win32.h"
#include <stdio.h>

static NativeMessageBoxHook MessageBoxHook;

NativeMessageBoxHook NativeSetMessageBoxHook(NativeMessageBoxHook hook)
{
    NativeMessageBoxHook previous = MessageBoxHook;
    MessageBoxHook = hook;
    return previous;
}

static int DefaultButton(UINT style)
{
    switch (style & 0x0F) {
    case MB_OKCANCEL: return IDOK;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
    }
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    if (MessageBoxHook)
        return MessageBoxHook(owner, text, caption, style);
    fprintf(stderr, "%s%s%s\n", caption ? caption : "", caption ? ": " : "", text ? text : "");
    return DefaultButton(style);
}

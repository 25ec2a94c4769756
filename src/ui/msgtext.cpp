// Message texts of the string table, the message boxes that show them and
// the centring of the two dialogs. Portable: the native build serves the
// table and the boxes through its own platform layer.
#include "msgtext.h"
#include "setupstate.h"
#include <stdarg.h>
#include <string.h>

// A joined text holds at most this many characters; each result buffer has
// room for it, its terminator and a little slack.
enum { JoinedTextLimit = 512, MessageBufferSize = 516 };
// An entry is loaded with room for one character more than a joined text
// can take, so that an over-long entry is seen as too long, not cut.
enum { EntryLimit = 514 };
// ShowMessage loads at most 511 characters of its entry; wvsprintfA never
// writes more than 1024 characters including the terminator, so the
// formatted text cannot overrun and a 259-character folder in any message
// of the table is shown whole.
enum { ShowEntryLimit = 512, FormattedSize = 1024 };

static char MessageBuffers[3][MessageBufferSize];
static int NextMessageBuffer;

// Shows one of the two internal-error boxes: no owner, the system's
// default caption, the id filled in.
static void ShowInternalError(LPCSTR format, UINT id)
{
    char text[80];  // the longest format plus ten digits fits
    wsprintfA(text, format, (int)id);
    MessageBoxA(NULL, text, NULL, MB_ICONERROR);
}

// Loads entry id into buffer; FALSE when the table has no such entry (a
// resource string is never empty, so a zero length means missing).
static BOOL LoadEntry(UINT id, char* buffer, int size)
{
    return LoadStringA(AppInstance, id, buffer, size) > 0;
}

// Returns the entry, or the "!" chain starting at it, joined without the
// marks; the text lives in one of three buffers used in turn.
char* LoadMessageText(UINT id)
{
    char* text = MessageBuffers[NextMessageBuffer];
    NextMessageBuffer = (NextMessageBuffer + 1) % 3;
    text[0] = 0;
    size_t length = 0;
    char entry[EntryLimit];
    for (;;) {
        if (!LoadEntry(id, entry, sizeof entry)) {
            ShowInternalError("Internal error: string resource not found: %d", id);
            return text;
        }
        size_t entryLength = strlen(entry);
        if (length + entryLength > JoinedTextLimit) {
            ShowInternalError("Internal error: string resource too long: %d", id);
            return text;
        }
        if (entry[0] != '!') {
            memcpy(text + length, entry, entryLength + 1);
            return text;
        }
        memcpy(text + length, entry + 1, entryLength - 1);
        length += entryLength - 1;
        text[length] = 0;
        id++;
    }
}

// Formats entry id (no joining) with the arguments and shows it titled
// SetupCaption; returns the box's answer.
int ShowMessage(HWND owner, UINT id, UINT style, ...)
{
    char entry[ShowEntryLimit];
    if (!LoadEntry(id, entry, sizeof entry)) {
        // Every id the program passes is in the table; a missing one is a
        // build fault, reported like the joined texts report theirs.
        ShowInternalError("Internal error: string resource not found: %d", id);
        return IDOK;
    }
    char text[FormattedSize];
    va_list args;
    va_start(args, style);
    wvsprintfA(text, entry, args);
    va_end(args);
    text[sizeof text - 1] = 0;  // terminated even where a cut text is not
    return MessageBoxA(owner, text, SetupCaption, style);
}

#ifdef _WIN32
// Moves a top-level window to the middle of the primary screen, keeping its
// size and Z order.
void CenterWindow(HWND window)
{
    RECT rect;
    GetWindowRect(window, &rect);
    int left = (GetSystemMetrics(SM_CXSCREEN) - (rect.right - rect.left)) / 2;
    int top = (GetSystemMetrics(SM_CYSCREEN) - (rect.bottom - rect.top)) / 2;
    SetWindowPos(window, NULL, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}
#endif

// Windows and the one thread's message queue of the native stand-in. A
// window is only its window procedure; the queue is a fixed ring that
// PostMessageA fills and PeekMessageA empties, in order.
#include "../win32.h"

enum { WindowMagic = 0x57494E44, MaxWindows = 64 };

struct NativeWindow {
    unsigned Magic;
    WNDPROC Procedure;
};

static NativeWindow Windows[MaxWindows];
static MSG Queue[NATIVE_QUEUE_SIZE];
static unsigned QueueHead, QueueLength;

// A window around a window procedure; null when all slots are taken.
HWND NativeCreateWindow(WNDPROC procedure)
{
    for (unsigned i = 0; i < MaxWindows; i++)
        if (Windows[i].Magic != WindowMagic) {
            Windows[i].Magic = WindowMagic;
            Windows[i].Procedure = procedure;
            return &Windows[i];
        }
    return 0;
}

// The window behind a handle, or null when it is none (any more).
static NativeWindow* WindowOf(HWND window)
{
    for (unsigned i = 0; i < MaxWindows; i++)
        if (window == &Windows[i] && Windows[i].Magic == WindowMagic)
            return window;
    return 0;
}

// Ends a window and drops its queued messages.
void NativeDestroyWindow(HWND window)
{
    NativeWindow* target = WindowOf(window);
    if (!target)
        return;
    target->Magic = 0;
    target->Procedure = 0;
    // Messages still queued for it are dropped, as Windows drops them.
    unsigned kept = 0;
    for (unsigned i = 0; i < QueueLength; i++) {
        MSG msg = Queue[(QueueHead + i) % NATIVE_QUEUE_SIZE];
        if (msg.hwnd != window)
            Queue[(QueueHead + kept++) % NATIVE_QUEUE_SIZE] = msg;
    }
    QueueLength = kept;
}

// Calls the window's procedure at once; 0 for no window.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    NativeWindow* target = WindowOf(window);
    if (!target || !target->Procedure)
        return 0;
    return target->Procedure(window, message, wParam, lParam);
}

// Queues a message; FALSE when the queue is full.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window && !WindowOf(window))
        return FALSE;
    if (QueueLength == NATIVE_QUEUE_SIZE)
        return FALSE;
    MSG& msg = Queue[(QueueHead + QueueLength++) % NATIVE_QUEUE_SIZE];
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = 0;
    msg.pt.x = msg.pt.y = 0;
    return TRUE;
}

// Whether a queued message passes PeekMessageA's window and range filter.
static bool Matches(const MSG& msg, HWND window, UINT first, UINT last)
{
    if (window && msg.hwnd != window)
        return false;
    if (first == 0 && last == 0)
        return true;
    return msg.message >= first && msg.message <= last;
}

// The first queued message that passes the filter, removed on request.
BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove)
{
    for (unsigned i = 0; i < QueueLength; i++) {
        unsigned slot = (QueueHead + i) % NATIVE_QUEUE_SIZE;
        if (!Matches(Queue[slot], window, first, last))
            continue;
        *msg = Queue[slot];
        if (remove & PM_REMOVE) {
            for (unsigned j = i; j + 1 < QueueLength; j++)
                Queue[(QueueHead + j) % NATIVE_QUEUE_SIZE] =
                    Queue[(QueueHead + j + 1) % NATIVE_QUEUE_SIZE];
            QueueLength--;
        }
        return TRUE;
    }
    return FALSE;
}

// Makes no character messages: there is no keyboard.
BOOL TranslateMessage(const MSG* msg)
{
    (void)msg;  // no keyboard here, so no character messages to make
    return FALSE;
}

// Delivers a queued message to its window's procedure.
LRESULT DispatchMessageA(const MSG* msg)
{
    if (!msg)
        return 0;
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

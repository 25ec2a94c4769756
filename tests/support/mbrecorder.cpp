#include "mbrecorder.h"
#include "boxstyle.h"
#include <gtest/gtest.h>

static HHOOK CbtHook;
static HHOOK ReturnHook;
static std::vector<int> Answers;
static size_t NextAnswer;
static std::vector<RecordedBox> Boxes;
static int Unexpected;
static DialogActivateHandler ActivateHandler;
static HWND Canary;           // hidden top-level window: disabled while a task-modal box is up
static std::vector<HWND> Seen; // each window is handled once
// Boxes activated before their dialog was set up: a box that comes up when
// the thread has no active window (setup's 1006 after the welcome dialog
// ends) is activated while it is made, before WM_INITDIALOG gives it its
// text, icon and buttons. They are read once that has returned.
static std::vector<HWND> Unready;

// The first control that took the focus in a window being created: a
// message box gives it to its default button before it is activated, when
// DM_GETDEFID cannot tell yet.
static HWND FirstFocusParent;
static int FirstFocusId;

static void NoteFirstFocus(HWND target)
{
    HWND parent = target ? GetParent(target) : NULL;
    if (parent && parent != FirstFocusParent &&
        GetWindowThreadProcessId(parent, NULL) == GetCurrentThreadId()) {
        FirstFocusParent = parent;
        FirstFocusId = GetDlgCtrlID(target);
    }
}

// The id of the box's default button, or 0.
static int DefaultButtonId(HWND box)
{
    if (box == FirstFocusParent)
        return FirstFocusId;
    LRESULT defId = SendMessageA(box, DM_GETDEFID, 0, 0);
    return HIWORD(defId) == DC_HASDEFID ? LOWORD(defId) : 0;
}

// MB_DEFBUTTON1..3 from the box's default push button: its place among the
// buttons that the box's button style shows, in their order.
static UINT DefaultButtonStyle(HWND box, UINT buttons)
{
    static const int order[][3] = {
        { IDOK, 0, 0 },          { IDOK, IDCANCEL, 0 }, { IDABORT, IDRETRY, IDIGNORE },
        { IDYES, IDNO, IDCANCEL }, { IDYES, IDNO, 0 },   { IDRETRY, IDCANCEL, 0 },
    };
    int defId = DefaultButtonId(box);
    if (!defId || buttons >= sizeof order / sizeof order[0])
        return 0;
    for (int i = 0; i < 3; i++)
        if (order[buttons][i] == defId)
            return (UINT)i * MB_DEFBUTTON2;
    return 0;
}

UINT ReadMessageBoxStyle(HWND box)
{
    UINT style = ReadBoxButtons(box);
    style |= DefaultButtonStyle(box, style & 0x0F);
    style |= ReadBoxIcon(box);
    // A task-modal box without owner disables the thread's top-level windows.
    if (Canary && !IsWindowEnabled(Canary))
        style |= MB_TASKMODAL;
    return style;
}

static int DefaultAnswer(UINT style)
{
    switch (style & 0x0F) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    case MB_RETRYCANCEL: return IDCANCEL;
    case MB_OKCANCEL: return IDCANCEL;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
    }
}

static void Answer(HWND box, int id)
{
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(box, id));
}

static void HandleBox(HWND box)
{
    RecordedBox record;
    char text[2048];
    record.Owner = GetWindow(box, GW_OWNER);
    GetWindowTextA(box, text, sizeof text);
    record.Caption = text;
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    record.Text = text;
    record.Style = ReadMessageBoxStyle(box);
    Boxes.push_back(record);
    if (NextAnswer < Answers.size()) {
        Answer(box, Answers[NextAnswer++]);
        return;
    }
    Unexpected++;
    ADD_FAILURE() << "unexpected message box: caption \"" << record.Caption << "\" text \""
                  << record.Text << "\"";
    Answer(box, DefaultAnswer(record.Style));
}

static LRESULT CALLBACK CbtProc(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE) {
        HWND wnd = (HWND)wParam;
        bool fresh = wnd && GetWindowThreadProcessId(wnd, NULL) == GetCurrentThreadId();
        for (HWND seen : Seen)
            if (seen == wnd)
                fresh = false;
        if (fresh && IsWindow(wnd)) {
            Seen.push_back(wnd);
            if (IsMessageBoxWindow(wnd) && !IsWindowVisible(wnd))
                Unready.push_back(wnd);
            else if (IsMessageBoxWindow(wnd))
                HandleBox(wnd);
            else if (ActivateHandler)
                ActivateHandler(wnd);
        }
    } else if (code == HCBT_SETFOCUS) {
        NoteFirstFocus((HWND)wParam);
    } else if (code == HCBT_DESTROYWND) {
        for (size_t i = 0; i < Seen.size(); i++)
            if (Seen[i] == (HWND)wParam) {
                Seen.erase(Seen.begin() + i);
                break;
            }
    }
    return CallNextHookEx(CbtHook, code, wParam, lParam);
}

// A box set up (its WM_INITDIALOG, or failing that its showing, has
// returned) after it was activated: read and answered now.
static LRESULT CALLBACK ReturnProc(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPRETSTRUCT* call = (const CWPRETSTRUCT*)lParam;
    if (code == HC_ACTION && (call->message == WM_INITDIALOG ||
                              (call->message == WM_SHOWWINDOW && call->wParam)))
        for (size_t i = 0; i < Unready.size(); i++)
            if (Unready[i] == call->hwnd) {
                Unready.erase(Unready.begin() + i);
                HandleBox(call->hwnd);
                break;
            }
    return CallNextHookEx(ReturnHook, code, wParam, lParam);
}

void StartBoxRecorder(const std::vector<int>& answers)
{
    StopBoxRecorder();
    Answers = answers;
    NextAnswer = 0;
    Boxes.clear();
    Unexpected = 0;
    Seen.clear();
    Unready.clear();
    FirstFocusParent = NULL;
    Canary = CreateWindowA("STATIC", "recorder canary", WS_POPUP, 0, 0, 0, 0, NULL, NULL,
                           GetModuleHandleA(NULL), NULL);
    CbtHook = SetWindowsHookExA(WH_CBT, CbtProc, NULL, GetCurrentThreadId());
    ReturnHook = SetWindowsHookExA(WH_CALLWNDPROCRET, ReturnProc, NULL, GetCurrentThreadId());
}

void StopBoxRecorder()
{
    if (CbtHook)
        UnhookWindowsHookEx(CbtHook);
    CbtHook = NULL;
    if (ReturnHook)
        UnhookWindowsHookEx(ReturnHook);
    ReturnHook = NULL;
    if (Canary)
        DestroyWindow(Canary);
    Canary = NULL;
    ActivateHandler = NULL;
}

const std::vector<RecordedBox>& RecordedBoxes() { return Boxes; }
int UnexpectedBoxCount() { return Unexpected; }
void SetDialogActivateHandler(DialogActivateHandler handler) { ActivateHandler = handler; }

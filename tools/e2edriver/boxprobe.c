/* The driver's probe inside the setup process. A message box's buttons can
   be read from another process, but not which system icon it shows (icon
   handles belong to the process that loaded them) nor whether it is task
   modal (only the owning thread's windows get disabled). The driver hooks
   the setup thread with this DLL and posts BOXPROBE_MESSAGE to each message
   box it sees; when the box's modal loop takes that message, the box is
   fully made, and the probe reads those two facts in place, as an
   in-process test would, and leaves them on the box as a window property
   that the driver reads across processes. (At the box's activation its
   icon may not be set yet.) */
#include <windows.h>
#include "boxprobe.h"
#include "boxstyle.h"
#include "dialog.h"
#include "meter.h"

static HINSTANCE ProbeModule;
/* A hidden top-level window of the setup thread: a task-modal box without
   owner disables it with the thread's other windows. */
static HWND Canary;

/* Keeps the module handle: the canary is a window of this module. */
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
        ProbeModule = instance;
    return TRUE;
}

/* Leaves the icon style and MB_TASKMODAL on the box for the driver. */
static void ProbeBox(HWND box)
{
    UINT probed = ReadBoxIcon(box) | BOXPROBE_VALID;
    if (Canary && !IsWindowEnabled(Canary))
        probed |= MB_TASKMODAL;
    SetPropA(box, BOXPROBE_PROPERTY, (HANDLE)(ULONG_PTR)probed);
}

/* The progress dialog: the meter is its item, as the driver knows it. */
static BOOL IsProgressDialog(HWND window)
{
    char name[16];
    HWND meter = GetDlgItem(window, IDC_METER);
    return meter && GetClassNameA(meter, name, sizeof name) && lstrcmpiA(name, "Meter") == 0;
}

/* A hand-off event of this setup process: BASE.PID. */
static HANDLE OpenHandOffEvent(const char* base, DWORD access)
{
    char name[BOXPROBE_EVENT_NAME_SIZE];
    wsprintfA(name, "%s.%lu", base, GetCurrentProcessId());
    return OpenEventA(access, FALSE, name);
}

/* Signals the held event of a pair and waits for its resume event. */
static void HoldUntilResumed(const char* heldName, const char* resumeName)
{
    HANDLE held = OpenHandOffEvent(heldName, EVENT_MODIFY_STATE);
    HANDLE resume = OpenHandOffEvent(resumeName, SYNCHRONIZE);
    if (held && resume) {
        SetEvent(held);
        WaitForSingleObject(resume, 60000);
    }
    if (held)
        CloseHandle(held);
    if (resume)
        CloseHandle(resume);
}

/* Holds setup at the start of its hand-off when the driver has armed it. */
static void HoldAtHandOff(HWND window)
{
    HANDLE arm = OpenHandOffEvent(BOXPROBE_HANDOFF_ARM_EVENT, SYNCHRONIZE | EVENT_MODIFY_STATE);
    if (!arm)
        return;
    if (IsProgressDialog(window) && WaitForSingleObject(arm, 0) == WAIT_OBJECT_0) {
        ResetEvent(arm);
        HoldUntilResumed(BOXPROBE_HANDOFF_HELD_EVENT, BOXPROBE_HANDOFF_RESUME_EVENT);
    }
    CloseHandle(arm);
}

/* Holds setup each time it has set the status line, while armed. */
static void HoldAtStatus(HWND item)
{
    if (GetDlgCtrlID(item) != IDC_STATUS || !IsProgressDialog(GetParent(item)))
        return;
    HANDLE arm = OpenHandOffEvent(BOXPROBE_STATUS_ARM_EVENT, SYNCHRONIZE);
    if (!arm)
        return;
    if (WaitForSingleObject(arm, 0) == WAIT_OBJECT_0)
        HoldUntilResumed(BOXPROBE_STATUS_HELD_EVENT, BOXPROBE_STATUS_RESUME_EVENT);
    CloseHandle(arm);
}

/* The canary is made at the first window event of the thread, so that it
   exists when a later task-modal box disables the thread's windows. (A
   task-modal box that is the thread's very first window disables its
   windows before any of them exists: such a box would read as not task
   modal. Setup shows none.) */
__declspec(dllexport) LRESULT CALLBACK BoxProbeCbtProc(int code, WPARAM wParam, LPARAM lParam)
{
    if (!Canary) {
        Canary = (HWND)1;  /* creating it calls this hook again */
        Canary = CreateWindowA("STATIC", "box probe canary", WS_POPUP, 0, 0, 0, 0, NULL, NULL,
                               ProbeModule, NULL);
    }
    if (code == HCBT_DESTROYWND)
        HoldAtHandOff((HWND)wParam);
    return CallNextHookEx(NULL, code, wParam, lParam);
}

/* The driver's request, taken from the queue by the box's modal loop. */
__declspec(dllexport) LRESULT CALLBACK BoxProbeGetMessageProc(int code, WPARAM wParam,
                                                              LPARAM lParam)
{
    MSG* msg = (MSG*)lParam;
    if (code == HC_ACTION && msg->message == RegisterWindowMessageA(BOXPROBE_MESSAGE) &&
        IsWindow(msg->hwnd) && IsMessageBoxWindow(msg->hwnd))
        ProbeBox(msg->hwnd);
    return CallNextHookEx(NULL, code, wParam, lParam);
}

/* Holds setup where its meter first reaches half its range, once the
   dialog shows it, so that a screenshot catches the progress phase in the
   middle (it is over in milliseconds otherwise). */
static void HoldAtHalf(HWND meter)
{
    /* A new meter sets itself to 50% before its dialog is shown. */
    if (!IsWindowVisible(GetParent(meter)))
        return;
    HANDLE arm = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, BOXPROBE_ARM_EVENT);
    if (!arm)
        return;
    LRESULT range = SendMessageA(meter, METER_GETRANGE, 0, 0);
    LRESULT position = SendMessageA(meter, METER_GETPOS, 0, 0);
    if (range > 0 && position * 2 >= range && WaitForSingleObject(arm, 0) == WAIT_OBJECT_0) {
        ResetEvent(arm);
        HANDLE held = OpenEventA(EVENT_MODIFY_STATE, FALSE, BOXPROBE_HELD_EVENT);
        HANDLE resume = OpenEventA(SYNCHRONIZE, FALSE, BOXPROBE_RESUME_EVENT);
        RedrawWindow(GetParent(meter), NULL, NULL, RDW_UPDATENOW | RDW_ALLCHILDREN);
        if (held && resume) {
            /* Waiting through the message layer lets Wine hand the
               painted dialog over to the screen; no message is taken. */
            SetEvent(held);
            MsgWaitForMultipleObjects(1, &resume, FALSE, 60000, 0);
        }
        if (held)
            CloseHandle(held);
        if (resume)
            CloseHandle(resume);
    }
    CloseHandle(arm);
}

/* Sees each message that setup's thread has sent to one of its windows. */
__declspec(dllexport) LRESULT CALLBACK BoxProbeCallWndProcRet(int code, WPARAM wParam,
                                                              LPARAM lParam)
{
    const CWPRETSTRUCT* call = (const CWPRETSTRUCT*)lParam;
    char name[16];
    if (code == HC_ACTION && call->message == METER_SETPOS &&
        GetClassNameA(call->hwnd, name, sizeof name) && lstrcmpiA(name, "Meter") == 0)
        HoldAtHalf(call->hwnd);
    if (code == HC_ACTION && call->message == WM_SETTEXT)
        HoldAtStatus(call->hwnd);
    return CallNextHookEx(NULL, code, wParam, lParam);
}

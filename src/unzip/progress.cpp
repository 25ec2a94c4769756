// Progress and cancel: the engine tells NotifyWindow which member it works
// on and how much of the archive it has read, and serves the thread's
// message queue at each report, so that the dialog stays painted and its
// Cancel button works during the long run.
#include "engine.h"
#include "progress.h"
#include "setupstate.h"
#include <string.h>

uint32_t ProgressCount;
uint32_t LastReported;

// The highest count reported: a count taken back never moves the
// dialog's bar back.
static uint32_t HighestReported;

// The member name shown by the dialog, valid during PROGRESS_SETTEXT.
static char AnnouncedName[MAX_PATH];

// Starts a run's progress count at 0.
void ResetProgress(void)
{
    ProgressCount = 0;
    LastReported = 0;
    HighestReported = 0;
}

// Dispatches every waiting message of the thread; returns CancelRequested.
int PumpMessages(void)
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return CancelRequested;
}

// Counts bytes read and sends PROGRESS_REPORT when a step is due or forced.
void ReportProgress(int force, uint32_t count)
{
    ProgressCount += count;
    if (!force && ProgressCount < LastReported + PROGRESS_STEP)
        return;
    if (HighestReported < ProgressCount)
        HighestReported = ProgressCount;
    WPARAM units = (WORD)(HighestReported / PROGRESS_STEP);
    if (SendMessageA(Request->NotifyWindow, PROGRESS_REPORT, units, 0)) {
        StopRun(RESULT_CANCELLED);
        return;
    }
    if (PumpMessages()) {
        StopRun(RESULT_CANCELLED);
        return;
    }
    LastReported = ProgressCount;
}

// Tells NotifyWindow the member's base name and forces a report.
void AnnounceMember(void)
{
    // OutputPath is shorter than MAX_PATH, so its base name always fits.
    const char* name = BaseName(OutputPath);
    size_t length = strlen(name);
    memcpy(AnnouncedName, name, length + 1);
    SendMessageA(Request->NotifyWindow, PROGRESS_SETTEXT, 0, (LPARAM)AnnouncedName);
    ReportProgress(1, 0);
}

// Takes back bytes counted that will be read and counted again.
void TakeBackProgress(uint32_t count)
{
    ProgressCount -= count < ProgressCount ? count : ProgressCount;
}

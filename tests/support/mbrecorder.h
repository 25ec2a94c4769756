// Message-box recorder for tests under Wine. A CBT hook on the test's own
// thread sees every message box that the code under test shows, records its
// owner, caption, text and style, and answers it with the next button of the
// test's script. A box beyond the script is recorded, fails the test and is
// answered with its default button, so no test can hang on a box.
#ifndef KESTAL_MBRECORDER_H
#define KESTAL_MBRECORDER_H

#include <windows.h>
#include <string>
#include <vector>

struct RecordedBox {
    HWND Owner;
    std::string Caption;
    std::string Text;
    UINT Style;  // MB_ buttons | MB_ icon | MB_DEFBUTTONn | MB_TASKMODAL, as read back from the box
};

// Starts recording with the buttons (IDOK, IDYES, ...) that answer the
// coming boxes, in order.
void StartBoxRecorder(const std::vector<int>& answers = {});
// Stops the hook; the record stays readable until the next start.
void StopBoxRecorder();
const std::vector<RecordedBox>& RecordedBoxes();
// Boxes that came after the script ran out.
int UnexpectedBoxCount();

// One more hook user: called for every other dialog that the thread
// activates (the setup's own dialogs), so that a test can drive it.
typedef void (*DialogActivateHandler)(HWND dialog);
void SetDialogActivateHandler(DialogActivateHandler handler);

// The same style reading on any message box window: buttons, icon, default
// button and,
// when the thread's other windows are disabled, MB_TASKMODAL.
UINT ReadMessageBoxStyle(HWND box);

#endif

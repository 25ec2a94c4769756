// Message boxes as the message-text tests see them, in either build: under
// Wine the CBT recorder reads the real boxes; natively the platform layer's
// hook hands over what the code asked for. Both answer from a script and
// fail the test on a box beyond it.
#ifndef KESTAL_TEST_BOXES_H
#define KESTAL_TEST_BOXES_H

#include "win32.h"
#include <string>
#include <vector>

struct SeenBox {
    HWND Owner;
    std::string Caption;
    std::string Text;
    UINT Style;  // buttons and icon
};

// The caption a box shows when the code gives it none of its own.
extern const char* const DefaultBoxCaption;

void StartBoxes(const std::vector<int>& answers = {});
// Stops recording and returns what was seen.
std::vector<SeenBox> StopBoxes();

#endif

// Message texts from the string table, message boxes and dialog centring.
#ifndef KESTAL_MSGTEXT_H
#define KESTAL_MSGTEXT_H

#include "win32.h"

// The entry, or the chain of "!" entries that starts at it, joined; valid
// until the third following call.
char* LoadMessageText(UINT id);

// Formats entry id with the arguments (wsprintf rules) and shows it titled
// SetupCaption; returns the box's answer.
int ShowMessage(HWND owner, UINT id, UINT style, ...);

#ifdef _WIN32
void CenterWindow(HWND window);
#endif

#endif

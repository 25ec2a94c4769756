// Console tools under Windows (kxtract.exe, mkdist.exe): every message box
// that the calling thread opens is handed, by its text, to a function of
// the tool's and closed with OK at once, so that a console run never waits
// for a click. The native build has NativeSetMessageBoxHook instead.
#ifndef KESTAL_CONSOLEBOX_H
#define KESTAL_CONSOLEBOX_H

#include "win32.h"

typedef void (*ConsoleBoxFunction)(const char* text);

// Starts handing this thread's boxes to the function; false when the
// system refused the hook.
bool StartConsoleBoxes(ConsoleBoxFunction function);

// Ends the box handling started by StartConsoleBoxes.
void StopConsoleBoxes(void);

#endif

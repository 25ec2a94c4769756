// The "Meter" percentage bar control.
#ifndef KESTAL_METER_H
#define KESTAL_METER_H

#include <windows.h>

// wParam carries the range; only its low 16 bits count.
#define METER_SETRANGE (WM_USER + 0)
#define METER_GETRANGE (WM_USER + 1)
#define METER_SETPOS   (WM_USER + 2)
#define METER_GETPOS   (WM_USER + 3)

// Call before creating any "Meter" window.
void RegisterMeterClass(HINSTANCE instance);

#endif

// The modeless progress dialog (template 300) and its private messages.
#ifndef KESTAL_PROGRESS_H
#define KESTAL_PROGRESS_H

#define PROGRESS_SETTEXT (WM_USER + 278)
#define PROGRESS_REPORT  (WM_USER + 280)

#ifdef _WIN32
#include <windows.h>
INT_PTR CALLBACK ProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
#endif

#endif

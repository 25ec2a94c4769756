// Native (Linux) stand-in for the Win32 calls that the portable code makes.
// Written for this project: only the declarations the code uses, with the
// documented Win32 behaviour. Windows builds never see this file.
#ifndef KESTAL_NATIVEWIN_H
#define KESTAL_NATIVEWIN_H

#include <stdarg.h>
#include <stdint.h>

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef char CHAR;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef void* HANDLE;
typedef struct NativeWindow* HWND;
typedef struct NativeModule* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct NativeCursor* HCURSOR;
typedef int HFILE;

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define WINAPI
#define CALLBACK

#define WM_USER 0x0400

// Message-box styles and results.
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_TASKMODAL 0x00002000L
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME;

// String resources of the running module, served from the table compiled
// into the program. Returns the length copied (truncated to size - 1), or
// 0 when the id is not in the table.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);

// wsprintf rules: %[-][#][0][width][.precision][l|h]{c,d,i,u,x,X,s,%};
// the output is cut at 1024 characters including the terminator, as on
// Windows.
int wsprintfA(LPSTR buffer, LPCSTR format, ...);
int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args);

// Message boxes go to a hook that tests and tools install; without one the
// text is written to standard error and the default button is returned.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
typedef int (*NativeMessageBoxHook)(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
NativeMessageBoxHook NativeSetMessageBoxHook(NativeMessageBoxHook hook);

// Test-only: replace the string table served by LoadStringA. Each entry
// is an id and its text; a null table restores the program's own.
struct NativeStringEntry {
    UINT Id;
    const char* Text;
};
void NativeSetStringTable(const NativeStringEntry* table, unsigned count);

#endif

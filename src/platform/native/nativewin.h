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

// ---- Added for the extraction engine and its tools ----------------------

#include <stddef.h>

typedef void* LPVOID;
typedef const void* LPCVOID;
typedef size_t SIZE_T;
typedef HANDLE HGLOBAL;
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t UINT_PTR;

// The _l file calls. Paths are ANSI (Windows-1252) with '\' or '/' as the
// separator; the host sees '/' and UTF-8 names, as Wine stores them. The
// share modes are accepted and not enforced. A folder cannot be opened.
#define HFILE_ERROR ((HFILE)-1)
#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_COMPAT 0x0000
#define OF_SHARE_EXCLUSIVE 0x0010
#define OF_SHARE_DENY_WRITE 0x0020
#define OF_SHARE_DENY_READ 0x0030
#define OF_SHARE_DENY_NONE 0x0040
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
HFILE _lopen(LPCSTR path, int mode);
HFILE _lcreat(LPCSTR path, int attribute);
UINT _lread(HFILE file, LPVOID buffer, UINT count);
UINT _lwrite(HFILE file, LPCSTR buffer, UINT count);
// _llseek: the new position must lie in 0 to 0xFFFFFFFF; it is returned
// as a LONG (negative from 2 GB on).
LONG _llseek(HFILE file, LONG offset, int origin);
HFILE _lclose(HFILE file);
BOOL DeleteFileA(LPCSTR path);
DWORD GetLastError(void);
void SetLastError(DWORD code);

// The host form of an ANSI path ('/' separators, UTF-8); FALSE when it
// does not fit size bytes.
BOOL NativeHostPath(LPCSTR path, char* host, size_t size);

// File times: 100 ns units since 1601-01-01 UTC. DosDateTimeToFileTime
// fails for a field out of its documented range and for a day the month
// does not have. SetFileTime takes the handle (HANDLE)(INT_PTR) of an _l
// file; a null, all-zero or all-ones time is left unchanged, any other
// from 1601 on is set, and one above 2^63 - 1 fails the call.
// LocalFileTimeToFileTime subtracts the host's current offset from UTC for
// every date, as Wine does, and never fails (the count wraps).
BOOL DosDateTimeToFileTime(WORD date, WORD time, FILETIME* fileTime);
BOOL FileTimeToDosDateTime(const FILETIME* fileTime, WORD* date, WORD* time);
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access,
                 const FILETIME* write);

// Movable global memory: a handle that GlobalLock turns into a pointer and
// GlobalHandle turns back.
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL memory);
HGLOBAL GlobalHandle(LPCVOID pointer);
BOOL GlobalUnlock(HGLOBAL memory);
HGLOBAL GlobalFree(HGLOBAL memory);

// malloc with the injectable failure below; portable code that must be
// testable for lack of memory allocates through it in the native build.
void* NativeAllocate(size_t size);

// Fault injection for tests. Each number counts calls from the moment of
// the injection, starting at 1; 0 switches that fault off. The chosen
// allocation (GlobalAlloc or NativeAllocate) fails; the chosen _lread
// delivers half of what it was asked for (0 of 1); the chosen _lwrite
// writes half of its bytes and returns that count, as on a full disk.
struct NativeFaults {
    unsigned FailAllocation;
    unsigned ShortRead;
    unsigned ShortWrite;
};
void NativeInjectFaults(const NativeFaults* faults);  // null: none
// Calls made since the last injection, so that a test can aim at one.
struct NativeCallCounts {
    unsigned Allocations;
    unsigned Reads;
    unsigned Writes;
};
NativeCallCounts NativeGetCallCounts(void);

// Windows and the thread's message queue. A test or tool creates a window
// around its own window procedure; SendMessageA calls it directly,
// PostMessageA queues a message that PeekMessageA returns and
// DispatchMessageA delivers. The queue holds NATIVE_QUEUE_SIZE messages.
#define WM_NULL 0x0000
#define WM_COMMAND 0x0111
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define NATIVE_QUEUE_SIZE 256
typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;
typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG;
typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HWND NativeCreateWindow(WNDPROC procedure);
void NativeDestroyWindow(HWND window);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);

// Character sets: ANSI is Windows-1252 and OEM is code page 437, with their
// real tables. A character that the target set lacks becomes '?'. Source
// and destination may be the same buffer.
BOOL CharToOemA(LPCSTR source, LPSTR destination);
BOOL OemToCharA(LPCSTR source, LPSTR destination);
// Unicode code point of an ANSI byte.
unsigned NativeAnsiToUnicode(unsigned char c);

// Conversions between those sets, UTF-8 and UTF-16, for the code pages
// CP_ACP (Windows-1252), CP_OEMCP (437), 1252, 437 and CP_UTF8. Lengths
// of -1 take the text up to and with its terminating zero; a destination
// size of 0 asks for the size needed. Failures return 0 and set
// GetLastError: ERROR_INVALID_PARAMETER (a source length of 0, an
// unknown code page, a default-character argument for CP_UTF8),
// ERROR_INVALID_FLAGS, ERROR_INSUFFICIENT_BUFFER, and, with
// MB_ERR_INVALID_CHARS (or WC_ERR_INVALID_CHARS to CP_UTF8),
// ERROR_NO_UNICODE_TRANSLATION for a byte sequence that is no UTF-8 (or a
// lone surrogate). Without that flag an invalid sequence becomes U+FFFD.
// Towards a single-byte set, a character it lacks becomes the default
// character ('?' or *defaultChar) and sets *usedDefaultChar; the stand-in
// has no best-fit tables, so it always converts as WC_NO_BEST_FIT_CHARS
// asks: exactly, or with the default character.
typedef uint16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define WC_ERR_INVALID_CHARS 0x00000080
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_INVALID_FLAGS 1004
#define ERROR_NO_UNICODE_TRANSLATION 1113
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength,
                        LPWSTR destination, int destinationLength);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength,
                        LPSTR destination, int destinationLength, LPCSTR defaultChar,
                        BOOL* usedDefaultChar);
// Compares without regard to case (ASCII and the Windows-1252 letters);
// the sign orders by the case-folded bytes.
int lstrcmpiA(LPCSTR first, LPCSTR second);
// Windows-1252 is a single-byte code page: no byte is a lead byte, and
// the next character is the next byte (the terminator stays where it is).
BOOL IsDBCSLeadByte(BYTE test);
LPSTR CharNextA(LPCSTR current);

#endif

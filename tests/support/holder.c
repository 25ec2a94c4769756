/* Test helper that holds files in a process of its own: DLLs loaded, the
 * way Explorer holds the shell extension and a File Manager its extension,
 * or with --open files kept open for reading (others may read, nobody may
 * write), as another program keeps a help file open:
 *
 *   holder.exe EVENT MODE MS [--fm] [--open] FILE...
 *
 * It loads (or opens) every file, then sets the named event EVENT. MODE
 * says when it lets them go: "hold" never, "after" MS milliseconds after the event,
 * "reload" when its window receives the File Manager's reload-extensions
 * message (WM_USER + 0x207), after which it loads again whatever
 * winfile.ini's [AddOns] Kestal entry still names, as a File Manager
 * would. With --fm its window has the File Manager's class "WFS_Frame".
 * It runs until the test ends it. */
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#define RELOAD_EXTENSIONS (WM_USER + 0x207)
#define MAX_HELD 8

static HMODULE Held[MAX_HELD];
static int HeldCount;
static HANDLE Opened[MAX_HELD];
static int OpenedCount;
static BOOL ReleaseOnReload;

/* Lets go of every DLL and file it holds. */
static void ReleaseAll(void)
{
    for (int i = 0; i < HeldCount; i++)
        FreeLibrary(Held[i]);
    HeldCount = 0;
    for (int i = 0; i < OpenedCount; i++)
        CloseHandle(Opened[i]);
    OpenedCount = 0;
}

/* Loads path and keeps it; FALSE when it cannot. */
static BOOL Hold(const char* path)
{
    if (HeldCount == MAX_HELD)
        return FALSE;
    HMODULE module = LoadLibraryA(path);
    if (!module)
        return FALSE;
    Held[HeldCount++] = module;
    return TRUE;
}

/* Opens path for reading, sharing it for reading only, and keeps it open;
 * FALSE when it cannot. */
static BOOL HoldOpen(const char* path)
{
    if (OpenedCount == MAX_HELD)
        return FALSE;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    Opened[OpenedCount++] = file;
    return TRUE;
}

/* The File Manager's reload: drop the extensions, load the listed one. */
static void ReloadExtensions(void)
{
    char entry[MAX_PATH];
    ReleaseAll();
    GetPrivateProfileStringA("AddOns", "Kestal", "", entry, sizeof entry, "winfile.ini");
    if (entry[0])
        Hold(entry);
}

static LRESULT CALLBACK HolderProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == RELOAD_EXTENSIONS && ReleaseOnReload) {
        ReloadExtensions();
        return 0;
    }
    if (message == WM_TIMER) {
        KillTimer(wnd, wParam);
        ReleaseAll();
        return 0;
    }
    return DefWindowProcA(wnd, message, wParam, lParam);
}

int main(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    const char* eventName = argv[1];
    const char* mode = argv[2];
    UINT delay = (UINT)atoi(argv[3]);
    int first = 4;
    BOOL fileManager = FALSE, open = FALSE;
    if (first < argc && strcmp(argv[first], "--fm") == 0) {
        fileManager = TRUE;
        first++;
    }
    if (first < argc && strcmp(argv[first], "--open") == 0) {
        open = TRUE;
        first++;
    }
    ReleaseOnReload = strcmp(mode, "reload") == 0;
    for (int i = first; i < argc; i++)
        if (!(open ? HoldOpen(argv[i]) : Hold(argv[i])))
            return 3;

    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = HolderProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = fileManager ? "WFS_Frame" : "KestalTestDllHolder";
    if (!RegisterClassA(&wc))
        return 4;
    HWND wnd = CreateWindowA(wc.lpszClassName, "Test File Manager", WS_OVERLAPPEDWINDOW, 0, 0,
                             100, 100, NULL, NULL, wc.hInstance, NULL);
    if (!wnd)
        return 5;
    if (strcmp(mode, "after") == 0)
        SetTimer(wnd, 1, delay, NULL);

    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, eventName);
    if (!ready)
        return 6;
    SetEvent(ready);
    CloseHandle(ready);

    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}

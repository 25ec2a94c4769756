/* A stand-in for the main program KESTAL32.EXE, for the sample product and
   the end-to-end tests. Setup only moves the main program into place,
   looks for its window classes and starts it with the hand-off command
   line; this program shows each of those from the outside:

   - started with "/install" anywhere on its command line, it appends its
     command line and its current folder to STANDIN.LOG in its own folder,
     so that a test can see exactly how setup started it and from where;
   - started with "/stay", or while a file STANDIN.STY lies in its folder,
     it keeps a top-level window of class "KestalWClass" (titled "Kestal")
     until that window is closed, so that a test can play a running main
     program; STANDIN.RUN in its folder says that the window is up.
     Otherwise it ends at once;
   - started while the environment variable STANDIN_ARGS names a file, it
     appends to that file its arguments as the main program's own parse
     would see them, both the C runtime's argv ("argv N: ...") and
     CommandLineToArgvW's ("wargv N: ...", in UTF-8), then a line "end". */
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#define MAIN_WINDOW_CLASS "KestalWClass"
#define LOG_NAME "STANDIN.LOG"
#define STAY_NAME "STANDIN.STY"
#define RUNNING_NAME "STANDIN.RUN"

/* The program's own folder with a trailing backslash; FALSE when the path
   leaves no room for a file name behind it. */
static BOOL GetOwnFolder(char* folder, DWORD size)
{
    DWORD length = GetModuleFileNameA(NULL, folder, size);
    if (length == 0 || length >= size)
        return FALSE;
    char* slash = strrchr(folder, '\\');
    if (!slash)
        return FALSE;
    slash[1] = 0;
    return TRUE;
}

/* Joins folder and name into buffer (MAX_PATH); FALSE when it does not fit. */
static BOOL JoinPath(char* buffer, const char* folder, const char* name)
{
    if (strlen(folder) + strlen(name) >= MAX_PATH)
        return FALSE;
    lstrcpyA(buffer, folder);
    lstrcatA(buffer, name);
    return TRUE;
}

/* Appends text to the record; a failed write only loses the record. */
static void WriteText(HANDLE file, const char* text)
{
    DWORD written;
    WriteFile(file, text, (DWORD)strlen(text), &written, NULL);
}

/* One record per start: two lines, the command line exactly as Windows
   hands it over and the current folder. */
static void RecordStart(const char* folder)
{
    char path[MAX_PATH];
    char current[MAX_PATH];
    if (!JoinPath(path, folder, LOG_NAME))
        return;
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD length = GetCurrentDirectoryA(sizeof current, current);
    if (length == 0 || length >= sizeof current)
        current[0] = 0;
    WriteText(file, "command line: ");
    WriteText(file, GetCommandLineA());
    WriteText(file, "\r\ncurrent folder: ");
    WriteText(file, current);
    WriteText(file, "\r\n");
    CloseHandle(file);
}

typedef LPWSTR*(WINAPI* CommandLineToArgvWProc)(LPCWSTR, int*);

/* One "PREFIX N: TEXT" line of the argument record. */
static void WriteArgument(HANDLE file, const char* prefix, int index, const char* text)
{
    char number[32];
    wsprintfA(number, "%s %d: ", prefix, index);
    WriteText(file, number);
    WriteText(file, text);
    WriteText(file, "\r\n");
}

/* The arguments by both parses, appended to the file STANDIN_ARGS names.
   shell32 is loaded by its system path, not imported: the images of this
   tree import only the DLLs that Windows always takes from its system
   folder. */
static void RecordArguments(void)
{
    char path[MAX_PATH], shell[MAX_PATH + 16], utf8[4 * 1024];
    DWORD length = GetEnvironmentVariableA("STANDIN_ARGS", path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return;
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    for (int i = 0; i < __argc; i++)
        WriteArgument(file, "argv", i, __argv[i]);
    UINT system = GetSystemDirectoryA(shell, MAX_PATH);
    HMODULE library = NULL;
    if (system > 0 && system < MAX_PATH) {
        lstrcatA(shell, "\\shell32.dll");
        library = LoadLibraryA(shell);
    }
    CommandLineToArgvWProc split =
        library ? (CommandLineToArgvWProc)(void*)GetProcAddress(library, "CommandLineToArgvW")
                : NULL;
    int count = 0;
    LPWSTR* wide = split ? split(GetCommandLineW(), &count) : NULL;
    for (int i = 0; wide && i < count; i++) {
        if (!WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8, sizeof utf8, NULL, NULL))
            lstrcpyA(utf8, "(too long)");
        WriteArgument(file, "wargv", i, utf8);
    }
    if (wide)
        LocalFree(wide);
    WriteText(file, "end\r\n");
    CloseHandle(file);
}

/* "/stay" on the command line, or STANDIN.STY beside the program. */
static BOOL ShouldStay(const char* folder, const char* commandLine)
{
    char path[MAX_PATH];
    if (strstr(commandLine, "/stay"))
        return TRUE;
    return JoinPath(path, folder, STAY_NAME) && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

/* The main window ends the program when it is closed. */
static LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

/* The window that marks the main program as running, until it is closed. */
static void RunMainWindow(HINSTANCE instance, int show, const char* folder)
{
    char running[MAX_PATH];
    WNDCLASSA windowClass;
    MSG msg;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = MainWndProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    windowClass.lpszClassName = MAIN_WINDOW_CLASS;
    if (!RegisterClassA(&windowClass))
        return;
    HWND window = CreateWindowA(MAIN_WINDOW_CLASS, "Kestal", WS_OVERLAPPEDWINDOW, 40, 40, 320, 120,
                                NULL, NULL, instance, NULL);
    if (!window)
        return;
    ShowWindow(window, show);
    HANDLE marker = INVALID_HANDLE_VALUE;
    if (JoinPath(running, folder, RUNNING_NAME))
        marker = CreateFileA(running, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL,
                             CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, NULL);
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (marker != INVALID_HANDLE_VALUE)
        CloseHandle(marker);
}

/* Records an "/install" start, then stays with its window if asked to. */
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR tail, int show)
{
    char folder[MAX_PATH];
    const char* commandLine = GetCommandLineA();
    (void)previous;
    (void)tail;
    if (!GetOwnFolder(folder, sizeof folder))
        return 1;
    if (strstr(commandLine, "/install"))
        RecordStart(folder);
    RecordArguments();
    if (ShouldStay(folder, commandLine))
        RunMainWindow(instance, show, folder);
    return 0;
}

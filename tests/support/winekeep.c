/* Keeps one Wine session alive while the tests run, so that each test
   program starts in about a tenth of a second instead of waiting for Wine's
   background processes. A hidden window and a message loop; it ends when
   the test script stops it. With a file name as its argument it creates that
   file once its window exists: by then Wine's desktop process is running,
   started by this program with its quiet output, and not by the first test
   program that opens a window (whose output pipe the desktop process would
   inherit and hold open, so that ctest waits for that test until time-out). */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    MSG msg;
    (void)previous;
    (void)show;
    CreateWindowA("STATIC", "winekeep", 0, 0, 0, 0, 0, NULL, NULL, instance, NULL);
    if (commandLine && commandLine[0]) {
        HANDLE ready = CreateFileA(commandLine, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        if (ready != INVALID_HANDLE_VALUE)
            CloseHandle(ready);
    }
    while (GetMessageA(&msg, NULL, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}

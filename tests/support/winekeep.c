/* Keeps one Wine session alive while the tests run, so that each test
   program starts in about a tenth of a second instead of waiting for Wine's
   background processes. A hidden window and a message loop; it ends when
   the test script stops it. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    MSG msg;
    (void)previous;
    (void)commandLine;
    (void)show;
    CreateWindowA("STATIC", "winekeep", 0, 0, 0, 0, 0, NULL, NULL, instance, NULL);
    while (GetMessageA(&msg, NULL, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}

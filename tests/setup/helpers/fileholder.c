/* Test helper that keeps a file open in a process of its own, as another
 * program would keep the help file open:
 *
 *   fileholder.exe EVENT PATH
 *
 * It opens PATH for reading (others may read, nobody may write), sets the
 * named event EVENT and waits until the test ends it. */
#include <windows.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    HANDLE file = CreateFileA(argv[2], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
    if (!event)
        return 4;
    SetEvent(event);
    Sleep(INFINITE);
    return 0;
}

/* The control of the planting tests: loads each DLL named on its command
   line by its bare name, as a program that restricts nothing does, so that
   a test proves that a planted DLL beside this program is loaded (and
   leaves its marker) under the same settings in which setup must not load
   it. Exit status: the number of names that did not load. */
#include <windows.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    int failed = 0;
    for (int i = 1; i < argc; i++)
        if (!LoadLibraryA(argv[i]))
            failed++;
    return failed;
}

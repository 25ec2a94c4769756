// Windows' reserved device names; see the header.
#include "devicename.h"

// ASCII upper case only: the device names are ASCII, and a code-page
// dependent mapping could make a non-ASCII letter match one.
static char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

// TRUE when text begins with word (upper case) in any case.
static int StartsWithWord(const char* text, const char* word)
{
    for (; *word; text++, word++)
        if (UpperAscii(*text) != *word)
            return 0;
    return 1;
}

// Length of the device word at the start of component, or 0 for none.
static int DeviceWordLength(const char* component)
{
    static const char* const Plain[] = {"CON", "PRN", "AUX", "NUL"};
    static const char* const Numbered[] = {"COM", "LPT"};
    for (int i = 0; i < 4; i++)
        if (StartsWithWord(component, Plain[i]))
            return 3;
    for (int i = 0; i < 2; i++)
        if (StartsWithWord(component, Numbered[i]) && component[3] >= '1' && component[3] <= '9')
            return 4;
    return 0;
}

// The device word, then blanks, then the end, an extension or a colon.
int IsDeviceName(const char* component)
{
    int length = DeviceWordLength(component);
    if (length == 0)
        return 0;
    const char* rest = component + length;
    while (*rest == ' ')
        rest++;
    return *rest == '\0' || *rest == '.' || *rest == ':';
}

// Windows reserved device names, as Microsoft documents them for file
// names ("Naming Files, Paths, and Namespaces"), and the console names of
// CreateFile. The system takes the part of the last component before its
// first '.' or ':', drops trailing blanks, and compares what is left with
// the device names without regard to case: "nul.txt", "NUL .txt", "nul.",
// "nul..txt", "nul:" and "COM1:x" (a stream name after the colon) all open
// the device (as Wine shows, too).
#include "devicename.h"
#include "namescan.h"
#include <string.h>

// ASCII upper case of a byte; other bytes unchanged.
static unsigned char UpperAscii(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? (unsigned char)(c - 'a' + 'A') : c;
}

// Whether length bytes at text equal the upper-case word, ignoring case.
static int EqualsWord(const char* text, size_t length, const char* word)
{
    if (strlen(word) != length)
        return 0;
    for (size_t i = 0; i < length; i++)
        if (UpperAscii((unsigned char)text[i]) != (unsigned char)word[i])
            return 0;
    return 1;
}

// Whether a byte is a port number of COM or LPT: 1 to 9, or the ANSI
// superscripts one (0xB9), two (0xB2) and three (0xB3). Port 0 is none.
static int IsPortDigit(unsigned char c)
{
    return (c >= '1' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
}

// The length of the device name that one path component opens, or 0.
size_t DeviceNameLength(const char* component, size_t length)
{
    static const char* const Words[] = { "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$" };
    size_t base = 0;
    while (base < length && component[base] != '.' && component[base] != ':')
        base++;
    while (base && component[base - 1] == ' ')
        base--;
    for (const char* word : Words)
        if (EqualsWord(component, base, word))
            return base;
    int port = base == 4 && (EqualsWord(component, 3, "COM") || EqualsWord(component, 3, "LPT")) &&
               IsPortDigit((unsigned char)component[3]);
    return port ? base : 0;
}

// Whether one path component is a device name.
int IsDeviceName(const char* component, size_t length)
{
    return DeviceNameLength(component, length) != 0;
}

// Walks the components of a path in order. The separators are found by
// character: a double-byte character may end in 0x5C.
int WalkPathComponents(const char* path, PathComponentVisitor visit, void* context)
{
    const char* start = path;
    for (const char* p = path;; p = NextNameChar(p))
        if (!*p || IsNameSeparator(*p)) {
            int result = visit(start, (size_t)(p - start), !*p, context);
            if (result || !*p)
                return result;
            start = p + 1;
        }
}

// A component visitor: whether the component is a device name.
static int IsDeviceComponent(const char* component, size_t length, int, void*)
{
    return IsDeviceName(component, length);
}

// Whether any component of a path is a device name.
int PathHasDeviceName(const char* path)
{
    return WalkPathComponents(path, IsDeviceComponent, NULL);
}

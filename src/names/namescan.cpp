#include "namescan.h"
#include "win32.h"

const char* NextNameChar(const char* p)
{
    return CharNextA(p);
}

int IsNameSeparator(char c)
{
    return c == '\\' || c == '/';
}

const char* FirstNameSeparator(const char* text)
{
    for (const char* p = text; *p; p = NextNameChar(p))
        if (IsNameSeparator(*p))
            return p;
    return 0;
}

const char* LastNameSeparator(const char* text)
{
    const char* last = 0;
    for (const char* p = text; *p; p = NextNameChar(p))
        if (IsNameSeparator(*p))
            last = p;
    return last;
}

int EndsWithNameSeparator(const char* text)
{
    const char* last = 0;
    for (const char* p = text; *p; p = NextNameChar(p))
        last = p;
    return last && IsNameSeparator(*last);
}

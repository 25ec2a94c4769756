// The program's string table as the tests read it, straight from
// strings.def: the expected text of every id, independent of how the
// build turns the table into resources. Tests take every message text
// from here (or from LoadMessageText), so that a fault in a text is caught
// by the one table test that types the texts in, and nowhere else.
#ifndef KESTAL_PROGRAMTABLE_H
#define KESTAL_PROGRAMTABLE_H

#include "win32.h"
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <string>

struct TableEntry {
    UINT Id;
    const char* Text;
};

#define MESSAGE_TEXT(id, text) { id, text },
static const TableEntry ProgramTable[] = {
#include "strings.def"
};
#undef MESSAGE_TEXT

// The entry's text; NULL when strings.def has no such id.
static inline const char* TableText(UINT id)
{
    for (const TableEntry& entry : ProgramTable)
        if (entry.Id == id)
            return entry.Text;
    return NULL;
}

// The entry's text as the program shows it, its placeholders filled with
// the arguments (%s, %c, %ld and %08lx take what wsprintf takes); a text
// that names the missing id when strings.def has no such entry.
static inline std::string TableMessage(UINT id, ...)
{
    const char* format = TableText(id);
    if (!format)
        return "<no entry " + std::to_string(id) + " in strings.def>";
    char text[2048];
    va_list arguments;
    va_start(arguments, id);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// Expected texts kept as plain data in tables of cases: "{id}a|b|..."
// stands for entry id with its placeholders filled in order with the
// arguments a, b, ... (numbers in decimal for %ld and %lx alike); any other
// text stands for itself.
static inline std::string TableNotation(const std::string& text)
{
    size_t close = text.find('}');
    if (text.empty() || text[0] != '{' || close == std::string::npos)
        return text;
    const char* format = TableText((UINT)std::stoul(text.substr(1, close - 1)));
    if (!format)
        return "<no entry for " + text + " in strings.def>";
    std::string arguments = text.substr(close + 1), result;
    size_t next = 0;
    for (const char* p = format; *p; p++) {
        if (*p != '%') {
            result += *p;
            continue;
        }
        const char* end = p + 1;
        while (*end && !strchr("scdx", *end))
            end++;
        if (!*end)
            break;
        std::string spec(p, end + 1);
        size_t bar = arguments.find('|', next);
        std::string argument = arguments.substr(next, bar == std::string::npos ? bar : bar - next);
        next = bar == std::string::npos ? arguments.size() : bar + 1;
        char piece[512];
        if (*end == 's')
            snprintf(piece, sizeof piece, spec.c_str(), argument.c_str());
        else if (*end == 'c')
            snprintf(piece, sizeof piece, spec.c_str(), argument.empty() ? ' ' : argument[0]);
        else
            snprintf(piece, sizeof piece, spec.c_str(), std::stoul(argument.empty() ? "0" : argument));
        result += piece;
        p = end;
    }
    return result;
}

#endif

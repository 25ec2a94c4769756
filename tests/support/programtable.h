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

#endif

// The program's string table as the tests read it, straight from
// strings.def: the expected text of every id, independent of how the
// build turns the table into resources.
#ifndef KESTAL_PROGRAMTABLE_H
#define KESTAL_PROGRAMTABLE_H

#include "win32.h"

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

#endif

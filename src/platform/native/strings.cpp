// LoadStringA over the string table compiled into the program.
#include "../win32.h"
#include <string.h>

// LoadStringA looks an id up through FindString, which searches the table set by
// NativeSetStringTable or else the program's own. A set table is kept by pointer, not copied, so
// it must outlive its use.
extern const NativeStringEntry NativeProgramStrings[];
extern const unsigned NativeProgramStringCount;

static const NativeStringEntry* StringTable;
static unsigned StringCount;

void NativeSetStringTable(const NativeStringEntry* table, unsigned count)
{
    StringTable = table;
    StringCount = table ? count : 0;
}

static const char* FindString(UINT id)
{
    const NativeStringEntry* table = StringTable ? StringTable : NativeProgramStrings;
    unsigned count = StringTable ? StringCount : NativeProgramStringCount;
    // The first entry wins when an id occurs twice.
    for (unsigned i = 0; i < count; i++)
        if (table[i].Id == id)
            return table[i].Text;
    return 0;
}

int LoadStringA(HINSTANCE, UINT id, LPSTR buffer, int size)
{
    const char* text = FindString(id);
    if (!text || size <= 0) {
        if (size > 0)
            buffer[0] = 0;
        return 0;
    }
    size_t length = strlen(text);
    // Size is at least 1 here, so the subtraction cannot wrap; a size of 4 keeps three characters.
    if (length > (size_t)(size - 1))
        length = (size_t)(size - 1);
    memcpy(buffer, text, length);
    buffer[length] = 0;
    return (int)length;
}

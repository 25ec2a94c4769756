// The string table for the native build's LoadStringA.
#include "win32.h"

#define MESSAGE_TEXT(id, text) { id, text },
extern const NativeStringEntry NativeProgramStrings[] = {
#include "strings.def"
};
#undef MESSAGE_TEXT
extern const unsigned NativeProgramStringCount =
    sizeof NativeProgramStrings / sizeof NativeProgramStrings[0];

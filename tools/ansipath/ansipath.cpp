// UTF-8 command-line paths to the stand-in's ANSI, through the stand-in's
// own MultiByteToWideChar and WideCharToMultiByte (its one UTF-8 decoder
// and its Windows-1252 table), so that the two directions cannot disagree.
#include "ansipath.h"
#include "win32.h"
#include <stdlib.h>

AnsiPathResult Utf8PathToAnsi(const char* utf8, char* ansi)
{
    *ansi = 0;
    // The path's UTF-16 form has at most as many units as it has bytes.
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, NULL, 0);
    if (!units)
        return AnsiPathNotUtf8;
    WCHAR* wide = (WCHAR*)malloc((size_t)units * sizeof(WCHAR));
    if (!wide)
        return AnsiPathNoMemory;
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide, units);
    // One ANSI byte a unit: no more than the UTF-8 bytes that ansi holds.
    BOOL lacking = FALSE;
    int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, ansi, units, NULL,
                                    &lacking);
    free(wide);
    if (!bytes || lacking) {
        *ansi = 0;
        return AnsiPathUnmappable;
    }
    return AnsiPathConverted;
}

const char* AnsiPathProblem(AnsiPathResult result)
{
    if (result == AnsiPathNotUtf8)
        return "is not UTF-8 text";
    if (result == AnsiPathNoMemory)
        return "cannot be converted: out of memory";
    return "holds a character that the ANSI code page (Windows-1252) lacks";
}

// Paths from the command line of the native tools. They arrive in the
// host's encoding, UTF-8, while the stand-in takes every path it is given
// as ANSI (Windows-1252), as the engine passes them on Windows, and turns
// it into UTF-8 itself: a path handed on unconverted would have each of
// its bytes above 127 encoded a second time. Archive member names are not
// command-line paths and stay as they are.
#ifndef KESTAL_ANSIPATH_H
#define KESTAL_ANSIPATH_H

enum AnsiPathResult {
    AnsiPathConverted,
    AnsiPathNotUtf8,     // bytes that are no UTF-8 text
    AnsiPathUnmappable,  // a character that Windows-1252 lacks
    AnsiPathNoMemory     // no room for its conversion
};

// Converts a UTF-8 path to ANSI into ansi, which has room for as many
// bytes as utf8 and its terminator (ANSI never takes more).
AnsiPathResult Utf8PathToAnsi(const char* utf8, char* ansi);

// Why a path could not be converted, for a message: "is not UTF-8 text" or
// "holds a character that the ANSI code page (Windows-1252) lacks".
const char* AnsiPathProblem(AnsiPathResult result);

#endif

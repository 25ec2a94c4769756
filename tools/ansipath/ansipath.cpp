// UTF-8 command-line paths to the stand-in's ANSI, through the stand-in's
// own Windows-1252 table, so that the two directions cannot disagree.
#include "ansipath.h"
#include "win32.h"

// Whether a byte continues a UTF-8 sequence (10xxxxxx).
static int IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Decodes the UTF-8 sequence at text into code; the number of bytes it
// takes, or 0 when it is malformed, overlong, a surrogate or above U+10FFFF.
static int DecodeUtf8(const unsigned char* text, unsigned* code)
{
    unsigned char lead = text[0];
    int length = lead < 0x80                    ? 1
                 : lead >= 0xC2 && lead <= 0xDF ? 2
                 : lead >= 0xE0 && lead <= 0xEF ? 3
                 : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                : 0;
    if (!length)
        return 0;
    unsigned value = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; i++) {
        if (!IsContinuation(text[i]))
            return 0;
        value = value << 6 | (text[i] & 0x3F);
    }
    static const unsigned Smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (value < Smallest[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0;
    *code = value;
    return length;
}

// The ANSI byte of a code point, or 0 when Windows-1252 has none.
static unsigned char AnsiByteOf(unsigned code)
{
    if (code < 0x80)
        return (unsigned char)code;
    for (unsigned byte = 0x80; byte <= 0xFF; byte++)
        if (NativeAnsiToUnicode((unsigned char)byte) == code)
            return (unsigned char)byte;
    return 0;
}

AnsiPathResult Utf8PathToAnsi(const char* utf8, char* ansi)
{
    const unsigned char* p = (const unsigned char*)utf8;
    while (*p) {
        unsigned code;
        int length = DecodeUtf8(p, &code);
        if (!length) {
            *ansi = 0;
            return AnsiPathNotUtf8;
        }
        unsigned char byte = AnsiByteOf(code);
        if (!byte) {
            *ansi = 0;
            return AnsiPathUnmappable;
        }
        *ansi++ = (char)byte;
        p += length;
    }
    *ansi = 0;
    return AnsiPathConverted;
}

const char* AnsiPathProblem(AnsiPathResult result)
{
    if (result == AnsiPathNotUtf8)
        return "is not UTF-8 text";
    return "holds a character that the ANSI code page (Windows-1252) lacks";
}

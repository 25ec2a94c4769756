// The two single-byte character sets of the native stand-in: ANSI is
// Windows-1252, OEM is code page 437. Bytes below 128 are ASCII in both;
// the upper halves map to Unicode through the tables below, and a
// conversion goes byte -> Unicode -> byte, as CharToOemA and OemToCharA do.
// MultiByteToWideChar and WideCharToMultiByte convert between these sets,
// UTF-8 and UTF-16 (archive names flagged UTF-8 reach the ANSI set so).
#include "../win32.h"
#include <string.h>

// Code page 437, bytes 0x80 to 0xFF.
static const unsigned short Oem437ToUnicode[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Windows-1252, bytes 0x80 to 0xFF; the five unassigned bytes map to the
// C1 controls of the same value, as on Windows.
static const unsigned short Ansi1252ToUnicode[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// The Unicode code point of an ANSI byte.
unsigned NativeAnsiToUnicode(unsigned char c)
{
    return c < 0x80 ? c : Ansi1252ToUnicode[c - 0x80];
}

// The byte of a single-byte set whose upper half is table, or '?'.
static char FromUnicode(const unsigned short* table, unsigned code)
{
    if (code < 0x80)
        return (char)code;
    for (unsigned i = 0; i < 128; i++)
        if (table[i] == code)
            return (char)(0x80 + i);
    return '?';
}

// Converts a zero-terminated text between two single-byte sets.
static void Convert(const unsigned short* from, const unsigned short* to, LPCSTR source,
                    LPSTR destination)
{
    for (;; source++, destination++) {
        unsigned char c = (unsigned char)*source;
        *destination = c < 0x80 ? (char)c : FromUnicode(to, from[c - 0x80]);
        if (!c)
            break;
    }
}

// ANSI to OEM, byte by byte through Unicode.
BOOL CharToOemA(LPCSTR source, LPSTR destination)
{
    if (!source || !destination)
        return FALSE;
    Convert(Ansi1252ToUnicode, Oem437ToUnicode, source, destination);
    return TRUE;
}

// OEM to ANSI, byte by byte through Unicode.
BOOL OemToCharA(LPCSTR source, LPSTR destination)
{
    if (!source || !destination)
        return FALSE;
    Convert(Oem437ToUnicode, Ansi1252ToUnicode, source, destination);
    return TRUE;
}

// The lower-case form of a Windows-1252 byte.
static unsigned char FoldCase(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return (unsigned char)(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return (unsigned char)(c + 32);
    switch (c) {
    case 0x8A: return 0x9A;  // S with caron
    case 0x8C: return 0x9C;  // OE
    case 0x8E: return 0x9E;  // Z with caron
    case 0x9F: return 0xFF;  // Y with diaeresis
    default: return c;
    }
}

// Compares two texts without regard to case.
int lstrcmpiA(LPCSTR first, LPCSTR second)
{
    if (!first || !second)
        return first ? 1 : second ? -1 : 0;
    for (;; first++, second++) {
        unsigned char a = FoldCase((unsigned char)*first);
        unsigned char b = FoldCase((unsigned char)*second);
        if (a != b)
            return a < b ? -1 : 1;
        if (!a)
            return 0;
    }
}

// ---- MultiByteToWideChar and WideCharToMultiByte ------------------------

#define MB_PRECOMPOSED 0x00000001

// The upper half of a single-byte code page, or null for UTF-8; *known
// is 0 for a code page the stand-in does not have.
static const unsigned short* SingleByteTable(UINT codePage, int* known)
{
    *known = 1;
    if (codePage == CP_ACP || codePage == 1252)
        return Ansi1252ToUnicode;
    if (codePage == CP_OEMCP || codePage == 437)
        return Oem437ToUnicode;
    *known = codePage == CP_UTF8;
    return 0;
}

// Decodes the UTF-8 sequence at text (length bytes left): the number of
// bytes it takes, or 0 when it is malformed, cut short, overlong, a
// surrogate or above U+10FFFF.
static int DecodeUtf8Sequence(const unsigned char* text, int length, unsigned* code)
{
    unsigned char lead = text[0];
    int size = lead < 0x80                    ? 1
               : lead >= 0xC2 && lead <= 0xDF ? 2
               : lead >= 0xE0 && lead <= 0xEF ? 3
               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                              : 0;
    if (!size || size > length)
        return 0;
    unsigned value = size == 1 ? lead : lead & (0x7F >> size);
    for (int i = 1; i < size; i++) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (text[i] & 0x3F);
    }
    static const unsigned Smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (value < Smallest[size] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0;
    *code = value;
    return size;
}

// Appends one UTF-16 unit to the destination, or only counts it when the
// destination size is 0; 0 when it does not fit.
static int PutUnit(LPWSTR destination, int size, int* count, unsigned unit)
{
    if (size && *count >= size)
        return 0;
    if (size)
        destination[*count] = (WCHAR)unit;
    (*count)++;
    return 1;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength,
                        LPWSTR destination, int destinationLength)
{
    int known;
    const unsigned short* table = SingleByteTable(codePage, &known);
    if (!known || !source || sourceLength == 0 || sourceLength < -1 || destinationLength < 0 ||
        (destinationLength && !destination)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD allowed = table ? MB_PRECOMPOSED | MB_ERR_INVALID_CHARS : MB_ERR_INVALID_CHARS;
    if (flags & ~allowed) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const unsigned char* text = (const unsigned char*)source;
    int length = sourceLength == -1 ? (int)strlen(source) + 1 : sourceLength;
    int count = 0;
    for (int at = 0; at < length;) {
        unsigned code;
        int size = 1;
        if (table)
            code = text[at] < 0x80 ? text[at] : table[text[at] - 0x80];
        else if (!(size = DecodeUtf8Sequence(text + at, length - at, &code))) {
            if (flags & MB_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            code = 0xFFFD;
            size = 1;
        }
        at += size;
        int fits = code < 0x10000
                       ? PutUnit(destination, destinationLength, &count, code)
                       : PutUnit(destination, destinationLength, &count, 0xD800 + ((code - 0x10000) >> 10)) &&
                             PutUnit(destination, destinationLength, &count, 0xDC00 + (code & 0x3FF));
        if (!fits) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
    }
    return count;
}

// The byte of a single-byte set for a code point, or -1 when it has none.
static int SingleByteOf(const unsigned short* table, unsigned code)
{
    if (code < 0x80)
        return (int)code;
    for (unsigned i = 0; i < 128; i++)
        if (table[i] == code)
            return (int)(0x80 + i);
    return -1;
}

// Appends bytes to the destination, or only counts them when the
// destination size is 0; 0 when they do not fit.
static int PutBytes(LPSTR destination, int size, int* count, const unsigned char* bytes, int n)
{
    if (size && *count + n > size)
        return 0;
    if (size)
        memcpy(destination + *count, bytes, (size_t)n);
    *count += n;
    return 1;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength,
                        LPSTR destination, int destinationLength, LPCSTR defaultChar,
                        BOOL* usedDefaultChar)
{
    int known;
    const unsigned short* table = SingleByteTable(codePage, &known);
    if (!known || !source || sourceLength == 0 || sourceLength < -1 || destinationLength < 0 ||
        (destinationLength && !destination) || (!table && (defaultChar || usedDefaultChar))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags & ~(DWORD)(table ? WC_NO_BEST_FIT_CHARS : WC_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    int length = sourceLength;
    if (length == -1)
        for (length = 0; source[length++];)
            ;
    if (usedDefaultChar)
        *usedDefaultChar = FALSE;
    int count = 0;
    for (int at = 0; at < length;) {
        unsigned code = source[at++];
        // Towards a single-byte set each unit of a surrogate pair is a
        // character that the set lacks, as on Windows.
        int paired = !table && code >= 0xD800 && code <= 0xDBFF && at < length &&
                     source[at] >= 0xDC00 && source[at] <= 0xDFFF;
        if (paired)
            code = 0x10000 + ((code - 0xD800) << 10) + (source[at++] - 0xDC00);
        int lone = !paired && code >= 0xD800 && code <= 0xDFFF;
        unsigned char bytes[4];
        int n = 1;
        if (table) {
            int byte = lone ? -1 : SingleByteOf(table, code);
            if (byte < 0) {
                byte = (unsigned char)(defaultChar ? *defaultChar : '?');
                if (usedDefaultChar)
                    *usedDefaultChar = TRUE;
            }
            bytes[0] = (unsigned char)byte;
        } else {
            if (lone) {
                if (flags & WC_ERR_INVALID_CHARS) {
                    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                    return 0;
                }
                code = 0xFFFD;
            }
            if (code < 0x80) {
                bytes[0] = (unsigned char)code;
            } else if (code < 0x800) {
                bytes[0] = (unsigned char)(0xC0 | code >> 6);
                n = 2;
            } else if (code < 0x10000) {
                bytes[0] = (unsigned char)(0xE0 | code >> 12);
                n = 3;
            } else {
                bytes[0] = (unsigned char)(0xF0 | code >> 18);
                n = 4;
            }
            for (int i = 1; i < n; i++)
                bytes[i] = (unsigned char)(0x80 | ((code >> (6 * (n - 1 - i))) & 0x3F));
        }
        if (!PutBytes(destination, destinationLength, &count, bytes, n)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
    }
    return count;
}

// Windows-1252 has no lead bytes.
BOOL IsDBCSLeadByte(BYTE test)
{
    (void)test;
    return FALSE;
}

// One byte per character; at the terminator the pointer stays.
LPSTR CharNextA(LPCSTR current)
{
    if (!*current)
        return (LPSTR)current;
    return (LPSTR)(IsDBCSLeadByte((BYTE)*current) && current[1] ? current + 2 : current + 1);
}

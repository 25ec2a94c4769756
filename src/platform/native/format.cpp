// wsprintfA/wvsprintfA with the Windows rules: no floating point, %s of a
// null pointer prints "(null)", output cut at 1024 characters including the
// terminating zero.
#include "../win32.h"
#include <string.h>

// Expands a format string into the caller's buffer in one pass. wvsprintfA parses each
// specification, takes its argument and turns numbers into text with FormatNumber; PutPadded then
// adds the fill. Output goes through PutChar, which drops what lies beyond the limit while parsing
// goes on. The buffer's size is not passed in, so callers must provide room for 1024 characters.
enum { FormatLimit = 1024 };

struct FormatOutput {
    char* Buffer;
    int Length;  // characters stored, never more than FormatLimit - 1
};

static void PutChar(FormatOutput* out, char c)
{
    // The last place stays free for the terminator.
    if (out->Length < FormatLimit - 1)
        out->Buffer[out->Length++] = c;
}

// Width is a minimum: longer text is not cut. Left-aligned text is filled with spaces whatever pad
// says, since zeros behind a number would change its value.
static void PutPadded(FormatOutput* out, const char* text, int length, int width,
                      bool left, char pad)
{
    int fill = width > length ? width - length : 0;
    if (!left)
        for (int i = 0; i < fill; i++)
            PutChar(out, pad);
    for (int i = 0; i < length; i++)
        PutChar(out, text[i]);
    if (left)
        for (int i = 0; i < fill; i++)
            PutChar(out, ' ');
}

// Formats an unsigned value in base 10 or 16 into digits (reversed order is
// handled here); returns the number of characters written to text.
static int FormatNumber(char* text, unsigned long value, int base, bool upper,
                        bool negative, int precision)
{
    char digits[32];
    int count = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Runs at least once, so that zero gives one digit. 120 is stored as 0, 2, 1.
    do {
        digits[count++] = set[value % (unsigned)base];
        value /= (unsigned)base;
    } while (value);
    // Zeros go on the high side: 7 with precision 3 is stored as 7, 0, 0 and copied out as 007.
    // The array caps this at 32 digits, so even with a 0x prefix the caller's text[40] is large
    // enough.
    while (count < precision && count < (int)sizeof digits)
        digits[count++] = '0';
    int length = 0;
    if (negative)
        text[length++] = '-';
    while (count)
        text[length++] = digits[--count];
    return length;
}

int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args)
{
    FormatOutput out = { buffer, 0 };
    for (const char* p = format; *p; p++) {
        if (*p != '%') {
            PutChar(&out, *p);
            continue;
        }
        p++;
        bool left = false, alternate = false;
        char pad = ' ';
        for (;; p++) {
            if (*p == '-')
                left = true;
            else if (*p == '#')
                alternate = true;
            else if (*p == '0')
                pad = '0';
            else
                break;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9')
            width = width * 10 + (*p++ - '0');
        // -1 means that none was given; a lone '.' means 0, which empties a %s.
        int precision = -1;
        if (*p == '.') {
            precision = 0;
            p++;
            while (*p >= '0' && *p <= '9')
                precision = precision * 10 + (*p++ - '0');
        }
        if (*p == 'l' || *p == 'h')
            p++;  // 32-bit int and long are the same size here
        char text[40];
        int length = 0;
        switch (*p) {
        // The format ended inside a specification: stepping back lets the loop's p++ land on the
        // terminator, not past it.
        case 0:
            p--;
            continue;
        case 'c':
            text[0] = (char)va_arg(args, int);
            PutPadded(&out, text, 1, width, left, pad);
            break;
        case 's': {
            const char* s = va_arg(args, const char*);
            if (!s)
                s = "(null)";
            int n = (int)strlen(s);
            if (precision >= 0 && n > precision)
                n = precision;
            PutPadded(&out, s, n, width, left, pad);
            break;
        }
        case 'd':
        case 'i': {
            int32_t v = va_arg(args, int32_t);
            bool negative = v < 0;
            // Unsigned negation also handles -2147483648, whose magnitude no int32_t holds. With a
            // 64-bit long, -5 gives 0xFFFFFFFF00000005 here, and the mask below leaves 5.
            unsigned long magnitude = negative ? 0ul - (unsigned long)(uint32_t)v
                                               : (unsigned long)(uint32_t)v;
            magnitude &= 0xFFFFFFFFul;
            length = FormatNumber(text, magnitude, 10, false, negative, precision);
            PutPadded(&out, text, length, width, left, left ? ' ' : pad);
            break;
        }
        case 'u':
            length = FormatNumber(text, va_arg(args, uint32_t), 10, false, false, precision);
            PutPadded(&out, text, length, width, left, left ? ' ' : pad);
            break;
        case 'x':
        case 'X': {
            uint32_t v = va_arg(args, uint32_t);
            // Zero gets no prefix; the prefix letter takes the case of the type.
            if (alternate && v) {
                text[length++] = '0';
                text[length++] = *p;
            }
            length += FormatNumber(text + length, v, 16, *p == 'X', false, precision);
            PutPadded(&out, text, length, width, left, left ? ' ' : pad);
            break;
        }
        default:
            PutChar(&out, *p);  // "%%" and unknown types print the character
            break;
        }
    }
    buffer[out.Length] = 0;
    return out.Length;
}

int wsprintfA(LPSTR buffer, LPCSTR format, ...)
{
    va_list args;
    va_start(args, format);
    int length = wvsprintfA(buffer, format, args);
    va_end(args);
    return length;
}

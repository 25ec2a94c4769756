#include "hexpassword.h"
#include <stdlib.h>
#include <string.h>

// The value of a hex digit, or -1.
static int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char* DecodeHexPassword(const char* hex)
{
    size_t length = strlen(hex);
    if (length == 0 || length % 2)
        return NULL;
    char* password = (char*)malloc(length / 2 + 1);
    if (!password)
        return NULL;
    for (size_t i = 0; i < length / 2; i++) {
        int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
            free(password);
            return NULL;
        }
        password[i] = (char)(high * 16 + low);
    }
    password[length / 2] = 0;
    return password;
}

#include "trace.h"
#include "win32.h"

#ifdef KESTAL_TRACE_ENABLED
#include <stdarg.h>

void Trace(const char* format, ...)
{
    char note[1024];  // wvsprintfA never writes more than 1024 characters
    va_list args;
    va_start(args, format);
    wvsprintfA(note, format, args);
    va_end(args);
    OutputDebugStringA(note);
}
#else
void Trace(const char*, ...)
{
}
#endif

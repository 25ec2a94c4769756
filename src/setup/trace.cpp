#include "trace.h"
#include "win32.h"

#if defined(KESTAL_TRACE_ENABLED) || defined(KESTAL_TRACE_RECORD)
#include <stdarg.h>
#include <string.h>

#ifdef KESTAL_TRACE_RECORD
#define RECORD_SPACE 65536
#define RECORD_NOTES 2048
static char RecordText[RECORD_SPACE];
static size_t RecordUsed;
static int RecordStart[RECORD_NOTES];
static int RecordCount;

// Keeps a note for the test that reads the order of the steps; notes beyond
// the space are dropped, which the test sees as missing notes.
static void RecordNote(const char* note)
{
    size_t length = strlen(note) + 1;
    if (RecordCount >= RECORD_NOTES || RecordUsed + length > RECORD_SPACE)
        return;
    memcpy(RecordText + RecordUsed, note, length);
    RecordStart[RecordCount++] = (int)RecordUsed;
    RecordUsed += length;
}

// Forgets the notes kept so far.
void TraceClear(void)
{
    RecordUsed = 0;
    RecordCount = 0;
}

// How many notes are kept.
int TraceNoteCount(void)
{
    return RecordCount;
}

// The kept note at index, in the order of the calls.
const char* TraceNote(int index)
{
    return index >= 0 && index < RecordCount ? RecordText + RecordStart[index] : NULL;
}
#endif

// Formats a diagnostic note and hands it to the build's outlets.
void Trace(const char* format, ...)
{
    char note[1024];  // wvsprintfA never writes more than 1024 characters
    va_list args;
    va_start(args, format);
    wvsprintfA(note, format, args);
    va_end(args);
#ifdef KESTAL_TRACE_ENABLED
    OutputDebugStringA(note);
#endif
#ifdef KESTAL_TRACE_RECORD
    RecordNote(note);
#endif
}
#else
// The product build: notes go nowhere.
void Trace(const char*, ...)
{
}
#endif

// Diagnostic notes of the setup flow and the shell-extension maintenance.
// The product build writes nothing; a build with KESTAL_TRACE sends each
// note to OutputDebugStringA, and tests read the sequence of notes.
#ifndef KESTAL_TRACE_H
#define KESTAL_TRACE_H

void Trace(const char* format, ...);

// Test builds only (trace.cpp compiled with KESTAL_TRACE_RECORD, library
// kestal_trace_recorder, linked as objects ahead of kestal_setupstate): the
// notes are also kept in memory, in order, until TraceClear.
void TraceClear(void);
int TraceNoteCount(void);
const char* TraceNote(int index);  // NULL beyond the count

#endif

// Diagnostic notes of the setup flow and the shell-extension maintenance.
// The product build writes nothing; a build with KESTAL_TRACE sends each
// note to OutputDebugStringA, and tests read the sequence of notes.
#ifndef KESTAL_TRACE_H
#define KESTAL_TRACE_H

void Trace(const char* format, ...);

#endif

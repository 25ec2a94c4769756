// The notes kept by the recording Trace (kestal_trace_recorder, linked as
// objects ahead of the silent one), in the order of the calls, as the tests
// compare them.
#ifndef KESTAL_TRACENOTES_H
#define KESTAL_TRACENOTES_H

#include "trace.h"
#include <string>
#include <vector>

inline std::vector<std::string> RecordedTraceNotes()
{
    std::vector<std::string> notes;
    for (int i = 0; i < TraceNoteCount(); i++)
        notes.push_back(TraceNote(i));
    return notes;
}

#endif

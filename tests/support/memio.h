// Memory-backed engine I/O for the decoder's tests, fuzzer and benchmark.
//
// It defines the engine_io.h symbols (Window, InputBuffer, InputPos,
// InputCount, OutputBuffer, OutputPos, OutputCount, FillInput, FlushOutput)
// over a member's compressed bytes in memory, in chunks of a chosen size
// and with the engine's buffer sizes, and collects the output in a buffer
// of the caller's. A program links it instead of the engine.
#ifndef KESTAL_MEMIO_H
#define KESTAL_MEMIO_H

#include "engine_io.h"

#include <stddef.h>

// Starts an extraction run: a zero-filled window, as the engine allocates it.
void MemIoStartRun(void);

// Sets up one member: `size` compressed bytes at `data`, delivered in chunks
// of at most `chunk` bytes (1 to IO_BLOCK_SIZE), output collected into `out`
// (up to `capacity` bytes; more is counted as overflow, not stored).
void MemIoBeginMember(const unsigned char* data, size_t size, size_t chunk,
                      unsigned char* out, size_t capacity);

// Passes on what the decoder left in OutputBuffer, as the engine does after
// Inflate, and returns the member's output length.
size_t MemIoEndMember(void);

extern size_t MemIoOutputLength;      // bytes collected (overflow included)
extern int MemIoOverflow;             // output went beyond the capacity
extern unsigned long MemIoFlushCalls; // FlushOutput calls of this member
extern int MemIoPartialFlush;         // a FlushOutput came with a buffer not full
extern unsigned long MemIoEndReads;   // FillInput calls after the data ended
// How the decoder took its input, independent of the chunk size: a hash of
// the bytes taken by each FlushOutput call, and the bytes taken at the end
// (set by MemIoEndMember). Runs of one stream in different chunks agree on
// both exactly when every FillInput came at the same point of the decode.
extern unsigned long long MemIoTakenTrace;
extern size_t MemIoTakenAtEnd;

#endif

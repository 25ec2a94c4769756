// Memory-backed engine I/O (see memio.h).
#include "memio.h"

#include <string.h>

// The engine's buffers, with its allocation sizes.
static unsigned char WindowStore[WINDOW_ALLOC];
static unsigned char InputStore[IO_BUFFER_ALLOC];
static unsigned char OutputStore[IO_BUFFER_ALLOC];

unsigned char* Window = WindowStore;
unsigned char* InputBuffer = InputStore;
unsigned char* InputPos = InputStore;
long InputCount;
unsigned char* OutputBuffer = OutputStore;
unsigned char* OutputPos = OutputStore;
long OutputCount;

size_t MemIoOutputLength;
int MemIoOverflow;
unsigned long MemIoFlushCalls;
int MemIoPartialFlush;
unsigned long MemIoEndReads;
unsigned long long MemIoTakenTrace;
size_t MemIoTakenAtEnd;

static const unsigned char* SourceData;
static size_t SourceSize;
static size_t SourceLeft;
static size_t ChunkSize;
static unsigned char* Destination;
static size_t DestinationCapacity;

// Zero-fills the window, as a new extraction run's allocation does.
void MemIoStartRun(void)
{
    memset(WindowStore, 0, sizeof WindowStore);
}

// Sets up the input and output of one member.
void MemIoBeginMember(const unsigned char* data, size_t size, size_t chunk,
                      unsigned char* out, size_t capacity)
{
    SourceData = data;
    SourceSize = size;
    SourceLeft = size;
    ChunkSize = chunk == 0 ? 1 : chunk > IO_BLOCK_SIZE ? IO_BLOCK_SIZE : chunk;
    Destination = out;
    DestinationCapacity = capacity;
    InputCount = 0;
    InputPos = InputBuffer;
    OutputCount = 0;
    OutputPos = OutputBuffer;
    MemIoOutputLength = 0;
    MemIoOverflow = 0;
    MemIoFlushCalls = 0;
    MemIoPartialFlush = 0;
    MemIoEndReads = 0;
    MemIoTakenTrace = 0;
    MemIoTakenAtEnd = 0;
}

// Bytes of the member that the decoder has taken so far.
static size_t Taken(void)
{
    return SourceSize - SourceLeft - (InputCount > 0 ? (size_t)InputCount : 0);
}

// Appends the content of OutputBuffer to the destination and empties it.
static void PassOutput(void)
{
    size_t count = OutputCount > 0 ? (size_t)OutputCount : 0;
    if (count > IO_BLOCK_SIZE)
        MemIoOverflow = 1;  // the decoder overfilled the buffer
    size_t room = MemIoOutputLength < DestinationCapacity ? DestinationCapacity - MemIoOutputLength : 0;
    if (count > room)
        MemIoOverflow = 1;
    memcpy(Destination + MemIoOutputLength, OutputBuffer, count < room ? count : room);
    MemIoOutputLength += count;
    OutputCount = 0;
    OutputPos = OutputBuffer;
}

// Loads the next chunk, leaving InputCount one lower as the engine does.
unsigned FillInput(void)
{
    if (SourceLeft == 0) {
        InputCount = 0;
        MemIoEndReads++;
        return 0;
    }
    size_t n = SourceLeft < ChunkSize ? SourceLeft : ChunkSize;
    memcpy(InputBuffer, SourceData, n);
    SourceData += n;
    SourceLeft -= n;
    InputPos = InputBuffer;
    InputCount = (long)n - 1;
    return (unsigned)n;
}

// Takes a full OutputBuffer.
void FlushOutput(void)
{
    MemIoFlushCalls++;
    MemIoTakenTrace = (MemIoTakenTrace ^ Taken()) * 0x100000001B3ull;
    if (OutputCount != IO_BLOCK_SIZE)
        MemIoPartialFlush = 1;
    PassOutput();
}

// Takes what is left after the decoder returns.
size_t MemIoEndMember(void)
{
    MemIoTakenAtEnd = Taken();
    if (OutputCount > 0)
        PassOutput();
    return MemIoOutputLength;
}

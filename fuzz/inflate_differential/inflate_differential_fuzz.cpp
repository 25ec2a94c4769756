// libFuzzer target: the decoder against its previous version
// (tests/inflate/previous_decoder.inc) and zlib on arbitrary bytes.
//
// The input's first two bytes choose the layout (chunk sizes, the window's
// history, an allocation to fail, the plain fast loop instead of the
// processor's); the rest is one member's deflate stream.
// Both decoders run on the same traced engine I/O and must agree on the
// result, the output, every FillInput and FlushOutput call (bytes taken,
// output made, OutputCount and InputCount at the call), the input taken at
// the end and the tables left allocated (none). Whenever zlib decodes the
// stream completely, the decoder must succeed with zlib's bytes.
#include "previous_decoder.h"

#include "inflate.h"
#include "engine_io.h"

#include <zlib.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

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

namespace {

struct Event {
    char kind;
    size_t taken, produced;
    long pending, inputCount;
    bool operator==(const Event& o) const
    {
        return kind == o.kind && taken == o.taken && produced == o.produced &&
               pending == o.pending && inputCount == o.inputCount;
    }
};

struct Trace {
    int result;
    std::vector<unsigned char> output;
    std::vector<Event> events;
    long tablesLive;
};

const uint8_t* Source;
size_t SourceSize, SourceNext, ChunkIndex;
size_t ChunkA, ChunkB;  // chunk sizes, taken in turn
Trace* Current;
size_t OutputLimit;

size_t Delivered()
{
    return SourceNext - (InputCount > 0 ? (size_t)InputCount : 0);
}

}  // namespace

unsigned FillInput(void)
{
    Current->events.push_back(Event{'F', Delivered(), Current->output.size(), OutputCount, InputCount});
    if (SourceNext >= SourceSize) {
        InputCount = 0;
        return 0;
    }
    size_t chunk = ChunkIndex++ % 2 ? ChunkB : ChunkA;
    size_t n = SourceSize - SourceNext < chunk ? SourceSize - SourceNext : chunk;
    // Noise past the chunk, so that a read beyond it shows.
    memset(InputBuffer, 0x5A ^ (int)ChunkIndex, IO_BUFFER_ALLOC);
    memcpy(InputBuffer, Source + SourceNext, n);
    SourceNext += n;
    InputPos = InputBuffer;
    InputCount = (long)n - 1;
    return (unsigned)n;
}

void FlushOutput(void)
{
    Current->events.push_back(Event{'O', Delivered(), Current->output.size(), OutputCount, InputCount});
    if (OutputCount <= 0 || OutputCount > IO_BLOCK_SIZE)
        abort();  // a flush must come with a full buffer (or the end's rest)
    if (Current->output.size() < OutputLimit)
        Current->output.insert(Current->output.end(), OutputBuffer, OutputBuffer + OutputCount);
    OutputCount = 0;
    OutputPos = OutputBuffer;
}

static Trace Run(int (*inflate)(void), bool pattern, unsigned long failAt)
{
    Trace run;
    if (pattern)
        for (unsigned i = 0; i < sizeof WindowStore; i++)
            WindowStore[i] = (unsigned char)(i * 13 + (i >> 8));
    else
        memset(WindowStore, 0, sizeof WindowStore);
    SourceNext = 0;
    ChunkIndex = 0;
    Current = &run;
    InputCount = 0;
    InputPos = InputBuffer;
    OutputCount = 0;
    OutputPos = OutputBuffer;
    HuffmanAllocCount = 0;
    HuffmanFailAllocAt = failAt;
    long before = HuffmanTablesLive;
    run.result = inflate();
    HuffmanFailAllocAt = 0;
    run.tablesLive = HuffmanTablesLive - before;
    if (OutputCount > 0 && OutputCount <= IO_BLOCK_SIZE)
        run.output.insert(run.output.end(), OutputBuffer, OutputBuffer + OutputCount);
    run.events.push_back(Event{'E', Delivered(), run.output.size(), OutputCount, InputCount});
    OutputCount = 0;
    return run;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const size_t chunks[8] = {IO_BLOCK_SIZE, 1, 7, 16, 17, 64, 300, 4099};
    ChunkA = chunks[data[0] & 7];
    ChunkB = chunks[(data[0] >> 3) & 7];
    bool pattern = (data[0] & 0x40) != 0;
    // The top bit runs the plain fast loop instead of the processor's.
    InflateFastLoop = (data[0] & 0x80) ? FAST_LOOP_PLAIN : FAST_LOOP_BY_PROCESSOR;
    unsigned long failAt = data[1] < 16 ? 1 + data[1] % 8 : 0;
    Source = data + 2;
    SourceSize = size - 2;
    // Deflate expands one input bit to at most 258/2 bytes; keep a bound so
    // that a huge output only costs time, not memory.
    OutputLimit = SourceSize * 1032 + 65536;

    Trace a = Run(Previous::Inflate, pattern, failAt);
    Trace b = Run(::Inflate, pattern, failAt);
    if (a.result != b.result || a.output != b.output || !(a.events == b.events) ||
        a.tablesLive != 0 || b.tablesLive != 0)
        abort();

    if (failAt == 0 && !pattern) {
        std::vector<unsigned char> theirs(OutputLimit);
        z_stream z;
        memset(&z, 0, sizeof z);
        if (inflateInit2(&z, -15) != Z_OK)
            abort();
        z.next_in = const_cast<unsigned char*>(Source);
        z.avail_in = (uInt)SourceSize;
        z.next_out = theirs.data();
        z.avail_out = (uInt)theirs.size();
        int zr = inflate(&z, Z_FINISH);
        size_t zlength = z.total_out;
        inflateEnd(&z);
        // An empty output has no data pointer, which memcmp may not take.
        if (zr == Z_STREAM_END &&
            (b.result != 0 || b.output.size() != zlength ||
             (zlength != 0 && memcmp(b.output.data(), theirs.data(), zlength) != 0)))
            abort();
    }
    return 0;
}

// Runs Inflate over a member held in memory (tests/support/memio).
#ifndef KESTAL_TEST_DECODE_H
#define KESTAL_TEST_DECODE_H

#include "inflate.h"
#include "memio.h"
#include "streamwriter.h"

struct Decoded {
    int result;
    Bytes output;        // what reached OutputBuffer (and was passed on)
    bool overflow;       // more output than the stream can give, or a full buffer overfilled
    bool partialFlush;   // FlushOutput called with OutputBuffer not full
    unsigned long flushes;
};

// Decodes `stream` as one member; `newRun` zero-fills the window first, as
// a new extraction does. The output is bounded by what deflate can expand
// the input to.
inline Decoded Decode(const Bytes& stream, size_t chunk = IO_BLOCK_SIZE, bool newRun = true)
{
    static Bytes buffer;
    size_t capacity = stream.size() * 1040 + 65536;
    if (buffer.size() < capacity)
        buffer.resize(capacity);
    if (newRun)
        MemIoStartRun();
    MemIoBeginMember(stream.data(), stream.size(), chunk, buffer.data(), capacity);
    Decoded d;
    d.result = Inflate();
    size_t n = MemIoEndMember();
    d.overflow = MemIoOverflow != 0;
    d.partialFlush = MemIoPartialFlush != 0;
    d.flushes = MemIoFlushCalls;
    d.output.assign(buffer.begin(), buffer.begin() + (long)(n < capacity ? n : capacity));
    return d;
}

#endif

// libFuzzer target: arbitrary bytes as one member's deflate stream.
//
// Inflate must end on every input without a memory fault, undefined
// behaviour or a table left allocated, and whenever zlib decodes the input
// completely as one raw deflate stream, Inflate must succeed with the same
// bytes. (The other way round need not hold: this decoder accepts a few
// things zlib rejects, such as a distance reaching before the first byte.)
//
// Each input is decoded twice by Inflate: in chunks big enough for its fast
// loop, and in chunks too small for it, which leaves every symbol to the
// careful path, byte by byte through ReadByte. Both must agree on the
// result, the output, the input taken at every FlushOutput and at the end,
// and the reads past the end: the fast loop changes none of them.
#include "inflate.h"
#include "memio.h"

#include <zlib.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Deflate expands one input bit to at most 258/2 bytes.
    size_t capacity = size * 1032 + 1024;
    static std::vector<unsigned char> ours, theirs;
    if (ours.size() < capacity) {
        ours.resize(capacity);
        theirs.resize(capacity);
    }

    // Chunk ends fall everywhere: from a few bytes past the fast loop's
    // minimum up to the engine's full chunk.
    size_t chunk = size % 3 == 0 ? IO_BLOCK_SIZE : 17 + size % 1009;
    MemIoStartRun();
    MemIoBeginMember(data, size, chunk, ours.data(), capacity);
    int result = Inflate();
    size_t length = MemIoEndMember();
    if (HuffmanTablesLive != 0 || MemIoOverflow || MemIoPartialFlush)
        abort();
    unsigned long long trace = MemIoTakenTrace;
    size_t takenAtEnd = MemIoTakenAtEnd;
    unsigned long endReads = MemIoEndReads;

    static std::vector<unsigned char> careful;
    if (careful.size() < capacity)
        careful.resize(capacity);
    MemIoStartRun();
    MemIoBeginMember(data, size, 1 + size % 13, careful.data(), capacity);
    int carefulResult = Inflate();
    size_t carefulLength = MemIoEndMember();
    if (carefulResult != result || carefulLength != length ||
        memcmp(careful.data(), ours.data(), length < capacity ? length : capacity) != 0 ||
        MemIoTakenTrace != trace || MemIoTakenAtEnd != takenAtEnd || MemIoEndReads != endReads)
        abort();

    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK)
        abort();
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = (uInt)size;
    z.next_out = theirs.data();
    z.avail_out = (uInt)capacity;
    int zr = inflate(&z, Z_FINISH);
    size_t zlength = z.total_out;
    inflateEnd(&z);
    if (zr == Z_STREAM_END) {
        if (result != 0 || length != zlength || memcmp(ours.data(), theirs.data(), length) != 0)
            abort();
    }

    // For one input in 16, once more with one of the first table
    // allocations failing: the decode ends with 3 when it gets that far,
    // as before otherwise, and leaves nothing allocated. (Each failure
    // writes the decoder's out-of-memory line to stderr.)
    if (size > 0 && data[0] % 16 == 0) {
        HuffmanAllocCount = 0;
        HuffmanFailAllocAt = 1 + size % 4;
        MemIoStartRun();
        MemIoBeginMember(data, size, chunk, ours.data(), capacity);
        int again = Inflate();
        MemIoEndMember();
        bool failed = HuffmanAllocCount >= HuffmanFailAllocAt;
        HuffmanFailAllocAt = 0;
        if (HuffmanTablesLive != 0 || again != (failed ? 3 : result))
            abort();
    }
    return 0;
}

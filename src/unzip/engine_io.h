// The byte reader and output buffer through which the extraction engine and
// the DEFLATE decoder meet. The engine owns every object declared here; the
// decoder only reads bytes with ReadByte, appends decoded bytes at OutputPos
// and calls FlushOutput when the buffer is full.
#ifndef KESTAL_ENGINE_IO_H
#define KESTAL_ENGINE_IO_H

// Bytes of a chunk read from the archive, and of an output block.
#define IO_BLOCK_SIZE 0x7000        // 28,672
#define IO_BUFFER_ALLOC 28692       // allocation size of InputBuffer/OutputBuffer
#define WINDOW_ALLOC 32776          // allocation size of Window
#define WINDOW_SIZE 32768

extern unsigned char* Window;        // 32 KB sliding window of the decoder
extern unsigned char* InputBuffer;
extern unsigned char* InputPos;      // next byte to deliver
extern long InputCount;              // bytes of the chunk not yet delivered
extern unsigned char* OutputBuffer;
extern unsigned char* OutputPos;     // next free position
extern long OutputCount;             // bytes waiting in OutputBuffer

// Loads the next chunk of the member's compressed data; returns the number
// of bytes loaded (0 at the end of the data), leaving InputCount one lower
// because the calling ReadByte takes the first byte at once.
unsigned FillInput(void);

// Passes the content of OutputBuffer on (CRC-32, file write) and empties it.
void FlushOutput(void);

// Stores the next byte of the member's compressed data in *slot and returns
// 8, or returns 0 and leaves *slot alone when the data is exhausted. The
// common case is inline because the decoder calls it for every input byte.
static inline int ReadByte(unsigned short* slot)
{
    if (InputCount-- == 0 && FillInput() == 0)
        return 0;
    *slot = *InputPos++;
    return 8;
}

#endif

// The decoder before its tables were built straight from the code lengths,
// for differential tests.
#ifndef KESTAL_PREVIOUS_DECODER_H
#define KESTAL_PREVIOUS_DECODER_H

namespace Previous {
// Decodes one member's deflate stream as Inflate did: 0 success, 1 damaged
// data, 2 invalid block, 3 out of memory.
int Inflate(void);
}

#endif

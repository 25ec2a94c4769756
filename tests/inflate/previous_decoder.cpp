// The previous decoder (previous_decoder.inc) built beside the current one:
// its own state, table builder and functions in namespace Previous, the
// allocation counters and the engine I/O (Window, InputPos, FillInput,
// FlushOutput, ...) shared.
#include "previous_decoder.h"

#include "inflate.h"
#include "engine_io.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Their arguments would bring the current decoder's functions in beside its
// own (argument-dependent lookup): give its own other names.
#define DecodeCompressedData PreviousDecodeCompressedData
#define BuildHuffmanTable PreviousBuildHuffmanTable
#define FreeHuffmanTable PreviousFreeHuffmanTable
namespace Previous {
#include "previous_huffman.inc"
#include "previous_decoder.inc"
}
#undef DecodeCompressedData
#undef BuildHuffmanTable
#undef FreeHuffmanTable

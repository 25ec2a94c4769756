// The previous decoder (previous_decoder.inc) built beside the current one:
// its own state and functions in namespace Previous, the table builder and
// the engine I/O (Window, InputPos, FillInput, FlushOutput, ...) shared.
#include "previous_decoder.h"

#include "inflate.h"
#include "engine_io.h"

#include <stdint.h>
#include <string.h>

// Its arguments would bring the current decoder's DecodeCompressedData in
// beside its own (argument-dependent lookup): give its own another name.
#define DecodeCompressedData PreviousDecodeCompressedData
namespace Previous {
#include "previous_decoder.inc"
}
#undef DecodeCompressedData

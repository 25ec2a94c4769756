// Little-endian fields of records read from files, whatever their
// alignment: the ZIP records of the engine and the PE headers and resource
// tables of DLL images, in both builds.
#ifndef KESTAL_LITTLEENDIAN_H
#define KESTAL_LITTLEENDIAN_H

#include <stdint.h>

// The 16-bit value at p.
static inline uint16_t ReadLittleEndian16(const unsigned char* p)
{
    return (uint16_t)(p[0] | (unsigned)p[1] << 8);
}

// The 32-bit value at p.
static inline uint32_t ReadLittleEndian32(const unsigned char* p)
{
    return ReadLittleEndian16(p) | (uint32_t)ReadLittleEndian16(p + 2) << 16;
}

#endif

// The DEFLATE (RFC 1951) decoder of the extraction engine.
#ifndef KESTAL_INFLATE_H
#define KESTAL_INFLATE_H

// One entry of a Huffman lookup table.
struct HuffmanEntry {
    unsigned char Op;    // 0..13 extra bits, 15 end of block, 16 simple, 17..32 link, 99 invalid
    unsigned char Bits;  // input bits this entry accounts for at its level
    union {
        unsigned short Value;
        HuffmanEntry* Next;
    };
};

#define LiteralLookupBits 9
#define DistanceLookupBits 6

extern const unsigned short LengthBase[31];
extern const unsigned short LengthExtra[31];
extern const unsigned short DistanceBase[30];
extern const unsigned short DistanceExtra[30];

int BuildHuffmanTable(const unsigned* lengths, unsigned n, unsigned s,
                      const unsigned short* base, const unsigned short* extra,
                      HuffmanEntry** table, int* width);
int FreeHuffmanTable(HuffmanEntry* table);

// Decodes one member's deflate stream: 0 success, 1 damaged data,
// 2 invalid block, 3 out of memory.
int Inflate(void);

#endif

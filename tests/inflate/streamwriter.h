// A small writer of deflate streams for the decoder's tests: bit fields in
// stream order, stored blocks, and fixed or dynamic blocks from a list of
// literals and back-references, with every header field under the test's
// control so that a case can break exactly one rule. The expected output of
// a list comes from Expand, a plain byte-by-byte reading of RFC 1951.
#ifndef KESTAL_TEST_STREAMWRITER_H
#define KESTAL_TEST_STREAMWRITER_H

#include <stddef.h>

#include <vector>

typedef std::vector<unsigned char> Bytes;

// Bits in stream order: fields least significant bit first, Huffman codes
// first bit first.
struct BitWriter {
    Bytes bytes;
    unsigned acc = 0;
    unsigned count = 0;

    void Put(unsigned value, unsigned bits)
    {
        for (unsigned i = 0; i < bits; i++) {
            acc |= ((value >> i) & 1u) << count;
            if (++count == 8)
                Flush();
        }
    }
    void PutCode(unsigned code, unsigned length)
    {
        for (unsigned i = length; i-- > 0;)
            Put((code >> i) & 1u, 1);
    }
    void Align()
    {
        if (count)
            Flush();
    }
    void Flush()
    {
        bytes.push_back((unsigned char)acc);
        acc = 0;
        count = 0;
    }
    Bytes Finish()
    {
        Align();
        return bytes;
    }
};

// The canonical codes of RFC 1951 3.2.2 for a list of code lengths.
inline std::vector<unsigned> CanonicalCodes(const std::vector<unsigned>& lengths)
{
    unsigned count[17] = {0};
    for (unsigned l : lengths)
        count[l]++;
    count[0] = 0;
    unsigned next[17] = {0};
    unsigned code = 0;
    for (unsigned l = 1; l <= 16; l++) {
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    std::vector<unsigned> codes(lengths.size(), 0);
    for (size_t i = 0; i < lengths.size(); i++)
        if (lengths[i])
            codes[i] = next[lengths[i]]++;
    return codes;
}

// One element of a block: a literal byte, a back-reference, or (for broken
// streams) a raw literal/length or distance symbol.
struct Piece {
    enum Kind { Literal, Match, RawSymbol, RawDistance, RawBits } kind;
    unsigned a;  // byte, length, or symbol
    unsigned b;  // distance, or extra bits of a raw symbol
    unsigned extraBits;
};
typedef std::vector<Piece> Pieces;

inline Piece Lit(unsigned char c) { return Piece{Piece::Literal, c, 0, 0}; }
inline Piece Ref(unsigned length, unsigned distance) { return Piece{Piece::Match, length, distance, 0}; }
inline Piece Sym(unsigned symbol) { return Piece{Piece::RawSymbol, symbol, 0, 0}; }
inline Piece Dist(unsigned symbol, unsigned extra = 0, unsigned bits = 0)
{
    return Piece{Piece::RawDistance, symbol, extra, bits};
}
inline Piece RawBits(unsigned value, unsigned bits) { return Piece{Piece::RawBits, value, 0, bits}; }
inline void AddText(Pieces& p, const char* text)
{
    while (*text)
        p.push_back(Lit((unsigned char)*text++));
}

// The output of a list of pieces, starting from `history` (the window).
inline Bytes Expand(const Pieces& pieces, Bytes history = Bytes())
{
    size_t start = history.size();
    for (const Piece& p : pieces) {
        if (p.kind == Piece::Literal)
            history.push_back((unsigned char)p.a);
        else if (p.kind == Piece::Match)
            for (unsigned i = 0; i < p.a; i++)
                history.push_back(history[history.size() - p.b]);
    }
    return Bytes(history.begin() + (long)start, history.end());
}

// Length and distance symbols with their extra bits (RFC 1951 3.2.5).
inline void LengthSymbol(unsigned length, unsigned* symbol, unsigned* extra, unsigned* bits)
{
    static const unsigned base[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const unsigned ext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    unsigned i = 28;
    while (base[i] > length)
        i--;
    *symbol = 257 + i;
    *extra = length - base[i];
    *bits = ext[i];
}
inline void DistanceSymbol(unsigned distance, unsigned* symbol, unsigned* extra, unsigned* bits)
{
    unsigned base = 1, i = 0;
    for (;; i++) {
        unsigned e = i < 4 ? 0 : i / 2 - 1;
        if (distance < base + (1u << e)) {
            *symbol = i;
            *extra = distance - base;
            *bits = e;
            return;
        }
        base += 1u << e;
    }
}

// The code sets of a compressed block.
struct Codes {
    std::vector<unsigned> literalLengths, distanceLengths, literal, distance;
};
inline Codes MakeCodes(const std::vector<unsigned>& literalLengths,
                       const std::vector<unsigned>& distanceLengths)
{
    Codes c;
    c.literalLengths = literalLengths;
    c.distanceLengths = distanceLengths;
    c.literal = CanonicalCodes(literalLengths);
    c.distance = CanonicalCodes(distanceLengths);
    return c;
}
inline Codes FixedCodes()
{
    std::vector<unsigned> l(288), d(32, 5);
    for (unsigned i = 0; i < 288; i++)
        l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    return MakeCodes(l, d);
}

// The pieces of a block, then its end-of-block code unless told otherwise.
inline void PutPieces(BitWriter& w, const Codes& c, const Pieces& pieces, bool endOfBlock = true)
{
    for (const Piece& p : pieces) {
        unsigned symbol, extra, bits;
        switch (p.kind) {
        case Piece::Literal:
            w.PutCode(c.literal[p.a], c.literalLengths[p.a]);
            break;
        case Piece::Match:
            LengthSymbol(p.a, &symbol, &extra, &bits);
            w.PutCode(c.literal[symbol], c.literalLengths[symbol]);
            w.Put(extra, bits);
            DistanceSymbol(p.b, &symbol, &extra, &bits);
            w.PutCode(c.distance[symbol], c.distanceLengths[symbol]);
            w.Put(extra, bits);
            break;
        case Piece::RawSymbol:
            w.PutCode(c.literal[p.a], c.literalLengths[p.a]);
            break;
        case Piece::RawDistance:
            w.PutCode(c.distance[p.a], c.distanceLengths[p.a]);
            w.Put(p.b, p.extraBits);
            break;
        case Piece::RawBits:
            w.Put(p.a, p.extraBits);
            break;
        }
    }
    if (endOfBlock)
        w.PutCode(c.literal[256], c.literalLengths[256]);
}

inline void PutStored(BitWriter& w, bool last, const Bytes& data)
{
    w.Put(last, 1);
    w.Put(0, 2);
    w.Align();
    w.Put((unsigned)data.size(), 16);
    w.Put(~(unsigned)data.size() & 0xffff, 16);
    for (unsigned char c : data)
        w.Put(c, 8);
}

inline void PutFixed(BitWriter& w, bool last, const Pieces& pieces, bool endOfBlock = true)
{
    w.Put(last, 1);
    w.Put(1, 2);
    PutPieces(w, FixedCodes(), pieces, endOfBlock);
}

// A code-length symbol with its extra bits.
struct LengthCode {
    unsigned symbol, extra;
};

// A complete code-length code: 4 bits for most symbols, 5 for six of them.
inline std::vector<unsigned> PlainCodeLengthCode()
{
    std::vector<unsigned> l(19, 4);
    l[12] = l[13] = l[14] = l[16] = l[17] = l[18] = 5;
    return l;
}

// The code lengths sent as plain symbols 0..15, one per length.
inline std::vector<LengthCode> PlainLengthCodes(const std::vector<unsigned>& lengths)
{
    std::vector<LengthCode> out;
    for (unsigned l : lengths)
        out.push_back(LengthCode{l, 0});
    return out;
}

// The code lengths with runs sent as repeats: 17 and 18 for zeros, 16 for
// a length repeated after it was sent once.
inline std::vector<LengthCode> RunLengthCodes(const std::vector<unsigned>& lengths)
{
    std::vector<LengthCode> out;
    for (size_t i = 0; i < lengths.size();) {
        size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == lengths[i])
            run++;
        unsigned l = lengths[i];
        if (l == 0 && run >= 11) {
            size_t n = run > 138 ? 138 : run;
            out.push_back(LengthCode{18, (unsigned)n - 11});
            i += n;
        } else if (l == 0 && run >= 3) {
            size_t n = run > 10 ? 10 : run;
            out.push_back(LengthCode{17, (unsigned)n - 3});
            i += n;
        } else if (l != 0 && run >= 4) {
            out.push_back(LengthCode{l, 0});
            size_t n = run - 1 > 6 ? 6 : run - 1;
            out.push_back(LengthCode{16, (unsigned)n - 3});
            i += 1 + n;
        } else {
            out.push_back(LengthCode{l, 0});
            i++;
        }
    }
    return out;
}

// A dynamic block header with explicit fields: HLIT, HDIST and HCLEN as
// sent, the code-length code's lengths (19, in symbol order) and the code
// length symbols.
inline void PutDynamicHeader(BitWriter& w, bool last, unsigned hlit, unsigned hdist,
                             unsigned hclen, const std::vector<unsigned>& codeLengthCode,
                             const std::vector<LengthCode>& symbols)
{
    static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                       11, 4, 12, 3, 13, 2, 14, 1, 15};
    w.Put(last, 1);
    w.Put(2, 2);
    w.Put(hlit, 5);
    w.Put(hdist, 5);
    w.Put(hclen, 4);
    for (unsigned i = 0; i < hclen + 4; i++)
        w.Put(codeLengthCode[order[i]], 3);
    std::vector<unsigned> codes = CanonicalCodes(codeLengthCode);
    for (const LengthCode& s : symbols) {
        w.PutCode(codes[s.symbol], codeLengthCode[s.symbol]);
        if (s.symbol == 16)
            w.Put(s.extra, 2);
        else if (s.symbol == 17)
            w.Put(s.extra, 3);
        else if (s.symbol == 18)
            w.Put(s.extra, 7);
    }
}

// A whole dynamic block with the given code sets, lengths sent plainly.
inline void PutDynamic(BitWriter& w, bool last, const Codes& c, const Pieces& pieces,
                       bool endOfBlock = true)
{
    std::vector<unsigned> all = c.literalLengths;
    all.insert(all.end(), c.distanceLengths.begin(), c.distanceLengths.end());
    PutDynamicHeader(w, last, (unsigned)c.literalLengths.size() - 257,
                     (unsigned)c.distanceLengths.size() - 1, 15, PlainCodeLengthCode(),
                     RunLengthCodes(all));
    PutPieces(w, c, pieces, endOfBlock);
}

#endif

// Scans of paths and member names by character, not by byte. In the
// double-byte code pages of East Asian Windows (932, 936, 949, 950) the
// second byte of a character may be 0x5C, the backslash ("表" is 0x95 0x5C
// in code page 932): a byte-wise look for a separator cuts such a name in
// the middle of a character. Each scan here steps with CharNextA, so a
// separator counts only where a character begins. In a single-byte code
// page every byte is a character, and the scans are the byte-wise ones.
#ifndef KESTAL_NAMESCAN_H
#define KESTAL_NAMESCAN_H

// The character after the one at p; p itself at the terminator.
const char* NextNameChar(const char* p);

// A backslash or a slash, which Windows takes for one.
int IsNameSeparator(char c);

// The first separator of text that is a character of its own, or NULL.
const char* FirstNameSeparator(const char* text);

// The last separator of text that is a character of its own, or NULL.
const char* LastNameSeparator(const char* text);

// Whether the last character of text is a separator.
int EndsWithNameSeparator(const char* text);

#endif

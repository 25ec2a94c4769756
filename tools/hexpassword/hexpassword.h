// A password given as hex bytes, so that any byte but 0 can be typed.
#ifndef KESTAL_HEXPASSWORD_H
#define KESTAL_HEXPASSWORD_H

// Decodes hex (pairs of hex digits, either case) into a malloc'ed,
// zero-terminated password; null when it is no such text (empty, odd
// length, other characters, or a zero byte, which would end the engine's
// text early) or memory ran out.
char* DecodeHexPassword(const char* hex);

#endif

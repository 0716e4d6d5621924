// The upper halves of the two single-byte encodings that text decoding reads
// beyond ASCII: WinAnsiEncoding's 0x80-0x9F row (Windows code page 1252) and
// the whole Mac OS Roman upper half (0x80-0xFF) in its Unicode mapping.
//
//   winAnsiUpper(0x92) == U'\u2019';  winAnsiUpper(0x81) == 0 (no character)
//   winAnsiByte(U'\u20AC') == 0x80;   macRomanUpper(0xDB) == U'\u20AC'
#pragma once

#include <cstdint>

namespace velisk::pdf {

// The character of a WinAnsiEncoding byte 0x80-0x9F; 0 for the five bytes
// without one (0x81, 0x8D, 0x8F, 0x90, 0x9D) and for every other byte.
char32_t winAnsiUpper(uint8_t b);

// The inverse: the 0x80-0x9F byte of one of those 27 characters, else 0.
uint8_t winAnsiByte(char32_t c);

// The character of a Mac OS Roman byte 0x80-0xFF; 0 for a byte below 0x80.
char32_t macRomanUpper(uint8_t b);

}  // namespace velisk::pdf

// How RE2 reads the text's characters against a class in UTF-8 mode, for
// finders that stand for an expression (MatchFinder, pattern.h).
//
//   size_t n = text[i] & 0x80 ? wideClassChar(text, i, to) : 1;
#pragma once

#include <cstddef>
#include <string_view>

namespace velisk::lite {

// The length of the character at i, within [i, to), that a class holding
// every code point from 0x80 up takes, text[i] being from 0x80 up; 0 for
// none. RE2 reads such a class as any lead byte from C2 to F4 and the right
// number of bytes from 80 to BF after it, so overlong forms after E0 and F0
// and forms past 10FFFF after F4 count too.
inline size_t wideClassChar(std::string_view text, size_t i, size_t to) {
  const auto b = static_cast<unsigned char>(text[i]);
  const size_t n = b < 0xC2 ? 0 : b <= 0xDF ? 2 : b <= 0xEF ? 3 : b <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > to) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

}  // namespace velisk::lite

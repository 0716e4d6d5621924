// Byte tests on ASCII characters, independent of the C locale.
#pragma once

#include <string_view>

namespace velisk::lite {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
// ASCII white space: blank, tab, line feed, vertical tab, form feed, return.
inline bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// True when s holds no byte outside ASCII.
inline bool isAscii(std::string_view s) {
  unsigned char any = 0;
  for (unsigned char c : s) any |= c;
  return any < 0x80;
}

// True when every byte of s is an ASCII digit (also for an empty s).
inline bool allDigits(std::string_view s) {
  for (char c : s)
    if (!isDigit(c)) return false;
  return true;
}

}  // namespace velisk::lite

// Byte tests on ASCII characters, independent of the C locale.
#pragma once

#include <string_view>

namespace velisk::lite {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// True when every byte of s is an ASCII digit (also for an empty s).
inline bool allDigits(std::string_view s) {
  for (char c : s)
    if (!isDigit(c)) return false;
  return true;
}

}  // namespace velisk::lite

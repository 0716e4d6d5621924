// Byte tests on ASCII characters, independent of the C locale.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace velisk::lite {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || isUpper(c); }
// ASCII white space: blank, tab, line feed, vertical tab, form feed, return.
// By table, as word walks ask it of every byte.
inline constexpr auto kAsciiSpaces = [] {
  std::array<bool, 256> space{};
  for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) space[c] = true;
  return space;
}();
inline bool isSpace(char c) { return kAsciiSpaces[static_cast<unsigned char>(c)]; }
// Each byte with the ASCII capitals lowered, by table for loops over bytes.
inline constexpr auto kAsciiLowerBytes = [] {
  std::array<unsigned char, 256> lower{};
  for (int c = 0; c < 256; ++c)
    lower[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return lower;
}();
// RE2's \s: the same less the vertical tab.
inline bool isReSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
// RE2's word bytes, which \b looks at (ASCII only).
inline bool isReWord(char c) { return isDigit(c) || isAsciiLetter(c) || c == '_'; }

// True when s holds no byte outside ASCII. Eight bytes are read at a time.
inline bool isAscii(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size();
  uint64_t any = 0;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    any |= word;
  }
  for (; n > 0; ++p, --n) any |= static_cast<unsigned char>(*p);
  return (any & 0x8080808080808080u) == 0;
}

// Each byte of a word read eight bytes at a time set to one.
inline constexpr uint64_t kEachByte = 0x0101010101010101u;

// Whether some byte of w is below n (n at most 128).
inline bool hasByteBelow(uint64_t w, uint8_t n) {
  return ((w - kEachByte * n) & ~w & (kEachByte * 0x80)) != 0;
}

// Whether some byte of w is c.
inline bool hasByte(uint64_t w, char c) {
  return hasByteBelow(w ^ (kEachByte * static_cast<unsigned char>(c)), 1);
}

// Whether some byte of w is an ASCII digit.
inline bool hasDigitByte(uint64_t w) {
  return hasByteBelow(w ^ (kEachByte * '0'), 10);  // digits become bytes below 10
}

// The first position at or after from that holds an ASCII digit, or the
// text's length. Eight bytes are read at a time.
inline size_t nextDigit(std::string_view text, size_t from) {
  for (uint64_t block; from + 8 <= text.size(); from += 8) {
    std::memcpy(&block, text.data() + from, 8);
    if (hasDigitByte(block)) break;
  }
  while (from < text.size() && !isDigit(text[from])) ++from;
  return from;
}

// True when every byte of s is an ASCII digit (also for an empty s).
inline bool allDigits(std::string_view s) {
  for (char c : s)
    if (!isDigit(c)) return false;
  return true;
}

}  // namespace velisk::lite

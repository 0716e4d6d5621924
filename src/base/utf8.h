// UTF-8 helpers on byte strings: validity, decoding one code point at a time,
// and cutting only at character starts. Invalid bytes decode as U+FFFD with a
// length of one, so walks always advance and byte offsets stay exact.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velisk::base::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Rune {
  char32_t cp;  // kReplacement for an invalid sequence
  size_t len;   // bytes consumed, at least 1 (0 only at the end of the text)
};

// Decodes the code point at pos (pos < s.size()); rejects overlong forms,
// surrogates and values above U+10FFFF.
Rune Decode(std::string_view s, size_t pos);
// Decodes the code point that ends at pos (pos > 0).
Rune DecodeLast(std::string_view s, size_t pos);

// Appends the encoding of cp (invalid code points as U+FFFD).
void Append(std::string& out, char32_t cp);
std::string Encode(char32_t cp);

bool Valid(std::string_view s);
// s with every invalid sequence replaced by U+FFFD.
std::string ToValid(std::string_view s);

// True when byte b does not continue a multi-byte sequence.
inline bool IsCharStart(unsigned char b) { return (b & 0xC0) != 0x80; }

// The largest n <= max_bytes such that s[0, n) ends at a character start.
size_t CutPoint(std::string_view s, size_t max_bytes);
// The nearest character start at or before pos.
size_t CharStartAtOrBefore(std::string_view s, size_t pos);

// Number of code points (invalid bytes count one each).
size_t Length(std::string_view s);

}  // namespace velisk::base::utf8

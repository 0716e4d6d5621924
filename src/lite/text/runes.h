// Code-point helpers shared by the address and organisation recognizers:
// simple (one-to-one) Unicode case mapping, character classes and counts on
// UTF-8 byte strings. Invalid bytes count as one character each.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/utf8.h"
#include "lite/text/ascii.h"

namespace velisk::lite::runes {

// A set of words held as views into string literals.
using WordSet = std::unordered_set<std::string_view>;

// Per-code-point lower and upper case (no accent folding, no expansion).
std::string Lower(std::string_view s);
std::string Upper(std::string_view s);

size_t Count(std::string_view s);

bool IsUpper(char32_t cp);
bool IsLetter(char32_t cp);
bool IsSpace(char32_t cp);

// The first code point is an upper-case letter.
bool StartsUpper(std::string_view s);

// Unicode NFC of s (s unchanged when it cannot be normalised).
std::string NFC(std::string_view s);

// s without leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view s);

// The words of s between runs of Unicode white space, as views into s.
std::vector<std::string_view> Fields(std::string_view s);
// Calls f(word) for each word of Fields(s), in order, without a vector.
template <typename F>
void EachField(std::string_view s, F&& f) {
  // ASCII white space is that of isSpace: only bytes beyond ASCII are decoded.
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    bool space = isSpace(s[i]);
    if (static_cast<unsigned char>(s[i]) >= 0x80) {
      const auto r = base::utf8::Decode(s, i);
      len = r.len;
      space = IsSpace(r.cp);
    }
    if (space) {
      if (start != std::string_view::npos) f(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) f(s.substr(start));
}

}  // namespace velisk::lite::runes

// Code-point helpers shared by the address and organisation recognizers:
// simple (one-to-one) Unicode case mapping, character classes and counts on
// UTF-8 byte strings. Invalid bytes count as one character each.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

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

}  // namespace velisk::lite::runes

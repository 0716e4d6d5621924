// Code-point tests by Unicode general category and small text walks used
// across the package. Invalid UTF-8 bytes decode as U+FFFD (a symbol).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velisk::synthetic {

bool IsLetter(char32_t c);  // category L
bool IsUpper(char32_t c);   // Lu
bool IsLower(char32_t c);   // Ll
bool IsMark(char32_t c);    // Mn
bool IsDigit(char32_t c);   // Nd
bool IsSpace(char32_t c);   // the White_Space property

// The code points of s, in order.
std::u32string Runes(std::string_view s);
std::string FromRunes(std::u32string_view r);

// Whether s holds a code point for which test holds.
bool AnyRune(std::string_view s, bool (*test)(char32_t));

// Code-point counts of s (invalid bytes count one each).
size_t RuneCount(std::string_view s);

// s split at every occurrence of sep (empty pieces kept).
std::vector<std::string_view> SplitAll(std::string_view s, std::string_view sep);

// s with every occurrence of from replaced by to, scanning left to right.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

}  // namespace velisk::synthetic

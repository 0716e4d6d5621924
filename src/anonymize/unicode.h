// Unicode character tests and case mappings used by the mapping passes, on
// ICU's tables. Code points come from base::utf8::Decode, so an invalid
// byte arrives as U+FFFD and is neither a letter nor a digit.
//
//   wordClass(U'é') == WordClass::kLetter;  spacelessScript(U'東') == true
//   upperSimple("straße") == "STRAßE"   (simple mappings: ß has no single upper case)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velisk::anonymize {

// Letters (general category L) and decimal digits (Nd) form words; every
// other code point is a word edge.
enum class WordClass : uint8_t { kOther, kLetter, kDigit };
WordClass wordClass(char32_t c);

// Scripts written without spaces between words: Han, Hiragana, Katakana,
// Thai, Lao, Khmer, Myanmar.
bool spacelessScript(char32_t c);
// True when some character of s is of a spaceless script.
bool hasSpacelessChar(std::string_view s);

bool isLetter(char32_t c);          // category L
bool isUpper(char32_t c);           // category Lu
bool isLower(char32_t c);           // category Ll
bool isDecimalDigit(char32_t c);    // category Nd
bool isNonspacingMark(char32_t c);  // category Mn
bool isFormatChar(char32_t c);      // category Cf
bool isWhiteSpace(char32_t c);      // the White_Space property

// Simple (one code point to one code point) case mappings: of one code
// point, and of every code point of s (invalid bytes copied unchanged).
char32_t simpleUpper(char32_t c);
char32_t simpleLower(char32_t c);
std::string upperSimple(std::string_view s);
std::string lowerSimple(std::string_view s);

// Normalisation forms; an input that is not valid UTF-8 comes back unchanged
// and ok (when given) is set to false.
std::string nfc(std::string_view s, bool* ok = nullptr);
std::string nfkd(std::string_view s, bool* ok = nullptr);
// Whether s is valid UTF-8 already in NFC.
bool isNFC(std::string_view s);

// s without leading and trailing White_Space characters.
std::string_view trimSpace(std::string_view s);
// The pieces of s between runs of White_Space characters, empty ones left out.
std::vector<std::string_view> fields(std::string_view s);
// The fields of s joined by single blanks: white space runs collapsed, ends trimmed.
std::string normWS(std::string_view s);

}  // namespace velisk::anonymize

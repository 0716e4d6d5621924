// Unicode helpers of the name model and the lexicon tables: the key form of
// the tables (NFC, lower case), case tests and script tests on code points.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velisk::lite {

// NFC form of s (s unchanged when it is not valid UTF-8).
std::string nfc(std::string_view s);
// Unicode lower and upper case of the whole text.
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);
// The key form of the lexicon tables: NFC, then lower case.
std::string nfcLower(std::string_view s);
// nfcLower(s) appended to out, for a text whose characters all lie below
// U+0100 (such a text is in NFC already): the capitals U+00C0 to U+00DE but
// U+00D7 are 0x20 below their small letters. False, and out as it was, for a
// text with any other byte beyond ASCII.
bool appendLatin1Lower(std::string_view s, std::string& out);
// The same written to `to`, which has room for s.size() bytes; false, and
// what it wrote of no use, for a text with any other byte beyond ASCII. In
// line: word loops call it.
inline bool latin1LowerTo(std::string_view s, char* to) {
  for (size_t k = 0; k < s.size(); ++k) {
    const auto c = static_cast<unsigned char>(s[k]);
    if (c < 0x80) {
      to[k] = static_cast<char>(static_cast<unsigned>(c - 'A') < 26 ? c + 0x20 : c);
      continue;
    }
    const auto d = k + 1 < s.size() ? static_cast<unsigned char>(s[k + 1]) : 0;
    if (c != 0xC3 || d < 0x80 || d > 0xBF) return false;
    to[k] = static_cast<char>(c);
    to[++k] = static_cast<char>(d <= 0x9E && d != 0x97 ? d + 0x20 : d);
  }
  return true;
}
// First code point upper-cased, the rest lower-cased.
std::string titleCase(std::string_view s);
// nfc(titleCase(s)).
std::string nfcTitle(std::string_view s);

// The ICU look-ups behind the tests below, for code points beyond ASCII.
bool letterBeyondAscii(char32_t c);
bool markBeyondAscii(char32_t c);
bool upperBeyondAscii(char32_t c);
bool lowerBeyondAscii(char32_t c);
bool latinBeyondAscii(char32_t c);

// general category L
inline bool isLetter(char32_t c) {
  return c < 0x80 ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') : letterBeyondAscii(c);
}
// general category M
inline bool isMark(char32_t c) { return c >= 0x80 && markBeyondAscii(c); }
// upper or title case letter
inline bool isUpperCp(char32_t c) {
  return c < 0x80 ? (c >= 'A' && c <= 'Z') : upperBeyondAscii(c);
}
// lower case letter
inline bool isLowerCp(char32_t c) {
  return c < 0x80 ? (c >= 'a' && c <= 'z') : lowerBeyondAscii(c);
}

// script Latin
inline bool isLatin(char32_t c) {
  return c < 0x80 ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') : latinBeyondAscii(c);
}

inline bool asciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
// Code points of s, which must be valid UTF-8 (a token is): its bytes that
// start a character.
inline size_t tokenLength(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}
// Whether the first code point of s is upper or title case (false for an
// empty s).
bool startsUpper(std::string_view s);
// The simple case folding of c, as the expressions' "(?i)" reads it: to
// what it is matched with.
char32_t foldCase(char32_t c);
// ICU script code of c (UScriptCode), after resolving Common/Inherited to
// nothing in particular.
int scriptOf(char32_t c);
bool caselessScript(int script);
bool cjkScript(int script);

// Whether upper-casing leaves s unchanged.
bool upperUnchanged(std::string_view s);

}  // namespace velisk::lite

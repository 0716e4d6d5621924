/*
 * Classifies code points through ICU and walks UTF-8 text. Runes and AnyRune decode one code point
 * at a time and move on by the decoded length; FromRunes encodes such a sequence again. SplitAll
 * and ReplaceAll search bytes instead, sharing one left-to-right scan.
 */
#include "synthetic/chars.h"

#include <unicode/uchar.h>

#include "base/utf8.h"

namespace velisk::synthetic {

namespace {

int8_t Category(char32_t c) { return u_charType(static_cast<UChar32>(c)); }

}  // namespace

// U_MASK turns the category into a bit, so one test covers the whole letter group, including
// titlecase and uncased letters, for which IsUpper and IsLower are both false.
bool IsLetter(char32_t c) { return (U_MASK(Category(c)) & U_GC_L_MASK) != 0; }
bool IsUpper(char32_t c) { return Category(c) == U_UPPERCASE_LETTER; }
bool IsLower(char32_t c) { return Category(c) == U_LOWERCASE_LETTER; }
bool IsMark(char32_t c) { return Category(c) == U_NON_SPACING_MARK; }
bool IsDigit(char32_t c) { return Category(c) == U_DECIMAL_DIGIT_NUMBER; }
bool IsSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::u32string Runes(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    base::utf8::Rune r = base::utf8::Decode(s, i);
    out.push_back(r.cp);
    i += r.len;
  }
  return out;
}

std::string FromRunes(std::u32string_view r) {
  std::string out;
  out.reserve(r.size());
  for (char32_t c : r) base::utf8::Append(out, c);
  return out;
}

bool AnyRune(std::string_view s, bool (*test)(char32_t)) {
  for (size_t i = 0; i < s.size();) {
    base::utf8::Rune r = base::utf8::Decode(s, i);
    if (test(r.cp)) return true;
    i += r.len;
  }
  return false;
}

size_t RuneCount(std::string_view s) { return base::utf8::Length(s); }

// The pieces are views into s and are valid only as long as its text. sep must not be empty, or
// the scan would not advance. "a,,b" split at "," gives "a", "" and "b"; an empty s gives one
// empty piece.
std::vector<std::string_view> SplitAll(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  size_t at = 0;
  for (size_t p; (p = s.find(sep, at)) != std::string_view::npos; at = p + sep.size()) {
    out.push_back(s.substr(at, p - at));
  }
  out.push_back(s.substr(at));
  return out;
}

// Inserted text is not searched again: "aaa" with "aa" replaced by "b" gives "ba". from must not
// be empty.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  size_t at = 0;
  for (size_t p; (p = s.find(from, at)) != std::string_view::npos; at = p + from.size()) {
    out.append(s.substr(at, p - at));
    out.append(to);
  }
  out.append(s.substr(at));
  return out;
}

}  // namespace velisk::synthetic

/*
 * Checks whether a value could belong to the type it was given, so that detectNER can drop
 * implausible spans. ValueShape picks a test by type name, ignoring case, and combines small
 * checks for digits, code-like words, dates and month names.
 */
#include "lite/ner/value_shape.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <unicode/uchar.h>

#include "base/utf8.h"
#include "lite/lexicon/month_names.h"
#include "lite/recognizers/dates.h"
#include "lite/recognizers/phone.h"
#include "lite/text/fold.h"

namespace velisk::lite {
namespace {

template <class Pred>
bool anyCodePoint(std::string_view s, Pred pred) {
  for (size_t i = 0; i < s.size();) {
    const auto r = base::utf8::Decode(s, i);
    if (pred(r.cp)) return true;
    i += r.len;
  }
  return false;
}

// Counts decimal digits of every script, not just 0 to 9, as ICU defines them.
bool hasDigit(std::string_view s) {
  return anyCodePoint(s, [](char32_t c) { return u_isdigit(c); });
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && u_isUWhiteSpace(base::utf8::Decode(s, 0).cp)) {
    s.remove_prefix(base::utf8::Decode(s, 0).len);
  }
  while (!s.empty() && u_isUWhiteSpace(base::utf8::DecodeLast(s, s.size()).cp)) {
    s.remove_suffix(base::utf8::DecodeLast(s, s.size()).len);
  }
  return s;
}

std::string upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

}  // namespace

// One word with at least one character that is not a letter: "AB-CD" passes, "passport" and "AB
// CD" do not.
bool codeWord(std::string_view value) {
  const std::string_view v = trimSpace(value);
  if (v.empty() || anyCodePoint(v, [](char32_t c) { return u_isUWhiteSpace(c); })) return false;
  return anyCodePoint(v, [](char32_t c) { return !u_isalpha(c); });
}

bool namesMonth(std::string_view value) {
  const std::string folded = foldLower(value);
  const std::string_view f(folded);
  size_t start = 0;
  bool inWord = false;
  for (size_t i = 0; i <= f.size();) {
    // One step past the end stands in as a non-letter, so a word that closes the text is tested
    // too.
    const auto r = i < f.size() ? base::utf8::Decode(f, i) : base::utf8::Rune{0, 1};
    const bool letter = i < f.size() && u_isalpha(r.cp);
    if (letter && !inWord) start = i, inWord = true;
    if (!letter && inWord) {
      inWord = false;
      if (monthNumberOf(f.substr(start, i - start)) > 0) return true;
    }
    i += r.len;
  }
  return false;
}

bool ValueShape(std::string_view type, std::string_view value) {
  const std::string t = upper(type);
  if (t == "ID") return (hasDigit(value) || codeWord(value)) && !IsDate(value);
  // Stricter than ID: "AB-CD" can be an ID, but without a digit it is no account or card.
  if (t == "IP" || t == "CARD" || t == "IBAN" || t == "ACCOUNT") {
    return hasDigit(value) && !IsDate(value);
  }
  if (t == "EMAIL") return value.find('@') != std::string_view::npos;
  if (t == "PHONE") return hasDigit(value) && !IsDate(value) && !NumberOfYear(value);
  // The label "age" also maps to DOB, so "42" passes through its digits.
  if (t == "DOB") return hasDigit(value) || namesMonth(value);
  return true;
}

}  // namespace velisk::lite

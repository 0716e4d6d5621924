/*
 * Compares, quotes and substitutes short texts, and cuts the JSON object out of a model reply. No
 * function keeps state between calls, so a result depends on the arguments alone. Quoting, digit
 * counting and substitution walk the text by decoded code point and advance by its byte length;
 * the comparison first brings both sides to one normal form.
 */
#include "imagesynth/text.h"

#include <unicode/uchar.h>

#include <fmt/format.h>

#include "anonymize/unicode.h"
#include "base/utf8.h"

namespace velisk::imagesynth {

namespace {

constexpr std::string_view kCut = " .,;:\"'";

std::string normalize(std::string_view s) {
  while (!s.empty() && kCut.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  while (!s.empty() && kCut.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return anonymize::normWS(anonymize::lowerSimple(s));
}

}  // namespace

bool sameText(std::string_view a, std::string_view b) {
  const std::string x = normalize(a), y = normalize(b);
  // Needed because find() locates an empty string in any text, so a side made only of blanks or
  // punctuation would match everything.
  if (x.empty() || y.empty()) return false;
  return x.find(y) != std::string::npos || y.find(x) != std::string::npos;
}

base::Result<base::Json> decodeJSONObject(std::string_view reply) {
  const size_t open = reply.find('{');
  const size_t close = reply.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return base::Fail("no JSON object found");
  }
  return base::ParseJson(reply.substr(open, close - open + 1));
}

std::string quoteText(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const base::utf8::Rune r = base::utf8::Decode(text, i);
    const unsigned char b = static_cast<unsigned char>(text[i]);
    // A replacement character of length 1 marks an undecodable byte; a real U+FFFD in the text
    // takes three bytes and is not escaped here.
    if (r.cp == base::utf8::kReplacement && r.len == 1 && b >= 0x80) {
      out += fmt::format("\\x{:02x}", b);
    } else if (r.cp == '"' || r.cp == '\\') {
      out += '\\';
      out += static_cast<char>(r.cp);
    } else if (r.cp < 0x20 || r.cp == 0x7f) {
      static constexpr std::string_view kNamed = "\a\b\f\n\r\t\v";
      static constexpr std::string_view kLetters = "abfnrtv";
      // The two tables run in parallel: a newline is at index 3 of kNamed, and kLetters[3] is "n".
      const size_t k = kNamed.find(static_cast<char>(r.cp));
      out += k != std::string_view::npos ? fmt::format("\\{}", kLetters[k])
                                         : fmt::format("\\x{:02x}", static_cast<int>(r.cp));
    } else if (!u_isprint(static_cast<UChar32>(r.cp)) && r.cp != ' ') {
      out += r.cp <= 0xFFFF ? fmt::format("\\u{:04x}", static_cast<uint32_t>(r.cp))
                            : fmt::format("\\U{:08x}", static_cast<uint32_t>(r.cp));
    } else {
      out.append(text.substr(i, r.len));
    }
    i += r.len;
  }
  return out + "\"";
}

bool mostlyDigits(std::string_view text) {
  int alnum = 0, digits = 0;
  for (size_t i = 0; i < text.size();) {
    const base::utf8::Rune r = base::utf8::Decode(text, i);
    i += r.len;
    if (anonymize::isDecimalDigit(r.cp)) {
      ++alnum, ++digits;
    } else if (anonymize::isLetter(r.cp)) {
      ++alnum;
    }
  }
  // Other characters count on neither side: "AB-12" has 4 counted and 2 digits, so it passes;
  // "ABC12" fails with 4 < 5.
  return alnum >= 3 && digits * 2 >= alnum;
}

std::string keepFormat(std::string_view text) {
  // The seed comes from every byte of the text, which makes the substitute repeatable without a
  // stored table.
  uint64_t state = 14695981039346656037ull;
  for (unsigned char c : text) state = (state ^ c) * 1099511628211ull;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Drops the low bits, which repeat with short periods in a generator modulo 2^64.
    return state >> 33;
  };
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const base::utf8::Rune r = base::utf8::Decode(text, i);
    const std::string_view piece = text.substr(i, r.len);
    i += r.len;
    if (anonymize::isDecimalDigit(r.cp)) {
      const int original = u_charDigitValue(static_cast<UChar32>(r.cp));
      int d = static_cast<int>(next() % 10);
      // A draw equal to the original moves one up, 9 wrapping to 0.
      if (d == original) d = (d + 1) % 10;
      out += static_cast<char>('0' + d);
    } else if (r.cp >= 'A' && r.cp <= 'Z') {
      out += static_cast<char>('A' + next() % 26);
    } else if (r.cp >= 'a' && r.cp <= 'z') {
      out += static_cast<char>('a' + next() % 26);
    } else {
      out.append(piece);
    }
  }
  return out;
}

}  // namespace velisk::imagesynth

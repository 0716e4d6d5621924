/*
 * Turns character references in text into the characters they stand for, and in the other
 * direction makes text fit to sit between XML tags. Decoding copies the stretches between
 * ampersands whole and hands each "&" to decodeOne, which reports how many bytes it used; the scan
 * resumes after them. Names are found by binary search in the generated table. Escaping is one
 * separate pass that shares no state with decoding.
 */
#include "rewrite/char_refs.h"

#include <algorithm>
#include <cstring>

#include "base/utf8.h"

namespace velisk::rewrite {
namespace {

// Windows-1252 for the references &#x80; .. &#x9F; (0 where it has no character).
constexpr char32_t kWin1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                   0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The binary search relies on kCharRefs staying in byte order. A name written with its ";" is a
// different key from the same name without it.
const char* lookup(std::string_view name) {
  const charRef* end = kCharRefs + kCharRefCount;
  const charRef* it = std::lower_bound(
      kCharRefs, end, name,
      [](const charRef& r, std::string_view n) { return std::string_view(r.name) < n; });
  return it != end && std::string_view(it->name) == name ? it->text : nullptr;
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Call only after isHex or a decimal digit test; other bytes give a meaningless number. Setting
// bit 0x20 lower-cases a letter, so "E" and "e" both give 14.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// The reference at text[i] (an "&"): appends its text and returns the bytes
// it took, or 0 when there is none.
size_t decodeOne(std::string_view text, size_t i, std::string& out) {
  size_t j = i + 1;
  if (j < text.size() && text[j] == '#') {
    ++j;
    bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
    if (hex) ++j;
    size_t start = j;
    uint64_t v = 0;
    while (j < text.size() && (hex ? isHex(text[j]) : (text[j] >= '0' && text[j] <= '9'))) {
      // The cap is applied at every digit, so a long run cannot overflow v: once past U+10FFFF it
      // stays at or above that limit and ends as U+FFFD.
      v = std::min<uint64_t>(v * (hex ? 16 : 10) + hexValue(text[j]), 0x110000);
      ++j;
    }
    if (j == start) return 0;
    if (j < text.size() && text[j] == ';') ++j;
    char32_t cp = static_cast<char32_t>(v);
    if (cp >= 0x80 && cp <= 0x9F && kWin1252[cp - 0x80] != 0) cp = kWin1252[cp - 0x80];
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = base::utf8::kReplacement;
    base::utf8::Append(out, cp);
    return j - i;
  }
  // A name: up to 32 bytes that are none of TAB, LF, FF, blank, "<", "&", "#", ";".
  while (j < text.size() && j - i <= 32 && !std::strchr("\t\n\f <&#;", text[j])) ++j;
  if (j == i + 1) return 0;
  size_t with_semi = j < text.size() && text[j] == ';' ? j + 1 : j;
  std::string_view s = text.substr(i + 1, with_semi - i - 1);
  if (const char* v = lookup(s)) {
    out += v;
    return with_semi - i;
  }
  // Tries ever shorter prefixes, so the longest listed one wins: "&notit;" fails as a whole, then
  // matches "not", returns 4 (the "&" and three letters) and leaves "it;" as text.
  for (size_t x = s.size() - 1; x >= 2; --x) {
    if (const char* v = lookup(s.substr(0, x))) {
      out += v;
      return x + 1;
    }
  }
  return 0;
}

}  // namespace

std::string decodeCharRefs(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) amp = text.size();
    out.append(text.substr(i, amp - i));
    if (amp == text.size()) break;
    size_t n = decodeOne(text, amp, out);
    if (n == 0) {
      out.push_back('&');
      n = 1;
    }
    // Resuming past the reference means decoded text is not decoded again: "&amp;lt;" gives
    // "&lt;", not "<".
    i = amp + n;
  }
  return out;
}

std::string escapeXMLText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      if (c == '&') {
        out += "&amp;";
      } else if (c == '<') {
        out += "&lt;";
      } else if (c == '>') {
        out += "&gt;";
      } else if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
        out.push_back(static_cast<char>(c));
      }
      continue;
    }
    base::utf8::Rune r = base::utf8::Decode(text, i);
    // The decoder's replacement value can also come from a genuine U+FFFD in the input, so the
    // source bytes are compared to tell the two apart.
    bool invalid = r.cp == base::utf8::kReplacement && !text.substr(i).starts_with("\xEF\xBF\xBD");
    if (invalid) {
      out += "\xEF\xBF\xBD";
    } else if (r.cp != 0xFFFE && r.cp != 0xFFFF) {
      out.append(text.substr(i, r.len));
    }
    i += r.len;
  }
  return out;
}

}  // namespace velisk::rewrite

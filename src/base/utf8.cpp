/*
 * Decodes, checks, repairs and cuts UTF-8 text. Decode does the checking, and the functions that
 * walk or cut text rely on its lengths. A replacement rune of length one marks a bad byte, whereas
 * a genuine U+FFFD in the text takes three bytes; Valid and ToValid tell the two apart by that
 * length. Append goes the other way, from code point to bytes.
 */
#include "base/utf8.h"

namespace velisk::base::utf8 {

Rune Decode(std::string_view s, size_t pos) {
  if (pos >= s.size()) return {kReplacement, 0};
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  unsigned char c = b(0);
  if (c < 0x80) return {c, 1};
  size_t n;
  char32_t cp, min;
  // 0xC0 and 0xC1 are missing here because they could only begin overlong forms of ASCII; they end
  // in the invalid branch.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return {kReplacement, 1};
  }
  if (pos + n > s.size()) return {kReplacement, 1};
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return {kReplacement, 1};
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // min catches overlong forms: E0 80 80 has valid bit patterns but yields 0, below 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kReplacement, 1};
  return {cp, n};
}

Rune DecodeLast(std::string_view s, size_t pos) {
  if (pos == 0 || pos > s.size()) return {kReplacement, 0};
  size_t start = pos - 1;
  // A sequence has at most four bytes, so its first byte is no further back than pos - 4.
  size_t limit = pos >= 4 ? pos - 4 : 0;
  while (start > limit && !IsCharStart(static_cast<unsigned char>(s[start]))) --start;
  Rune r = Decode(s, start);
  // The rune counts only if it ends exactly at pos; otherwise the byte before pos is reported as
  // one invalid byte.
  if (start + r.len == pos) return r;
  return {kReplacement, 1};
}

void Append(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Encode(char32_t cp) {
  std::string out;
  Append(out, cp);
  return out;
}

bool Valid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    Rune r = Decode(s, i);
    if (r.cp == kReplacement && r.len == 1) return false;
    i += r.len;
  }
  return true;
}

std::string ToValid(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Rune r = Decode(s, i);
    if (r.cp == kReplacement && r.len == 1 && static_cast<unsigned char>(s[i]) >= 0x80) {
      Append(out, kReplacement);
    } else {
      out.append(s.substr(i, r.len));
    }
    i += r.len;
  }
  return out;
}

size_t CutPoint(std::string_view s, size_t max_bytes) {
  if (max_bytes >= s.size()) return s.size();
  return CharStartAtOrBefore(s, max_bytes);
}

size_t CharStartAtOrBefore(std::string_view s, size_t pos) {
  if (pos >= s.size()) return s.size();
  // A character that reaches past pos can begin at most three bytes before it.
  size_t limit = pos >= 3 ? pos - 3 : 0;
  size_t p = pos;
  while (p > limit && !IsCharStart(static_cast<unsigned char>(s[p]))) --p;
  // A stray continuation byte run longer than a sequence: cut where asked.
  if (!IsCharStart(static_cast<unsigned char>(s[p]))) return pos;
  Rune r = Decode(s, p);
  // With the bytes 61 E2 82 AC and pos 2, p goes back to 1, and 1 + 3 > 2 gives 1. If the rune
  // ends by pos, as an invalid lead byte of length one does, pos itself is the boundary.
  return p + r.len > pos ? p : pos;
}

size_t Length(std::string_view s) {
  size_t n = 0;
  // Inside the text Decode returns a length of at least one, so the walk ends.
  for (size_t i = 0; i < s.size(); i += Decode(s, i).len) ++n;
  return n;
}

}  // namespace velisk::base::utf8

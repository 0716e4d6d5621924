/*
 * Walks UTF-8 text one code point at a time and asks ICU what each one is, answering for ASCII
 * bytes directly in the space and lower-case loops. Bytes that decode to the replacement character
 * count as neither space nor letter, and LowerText copies them through unchanged.
 */
#include "tabular/text.h"

#include <unicode/uchar.h>

#include "base/utf8.h"

namespace velisk::tabular {

namespace {
bool IsSpaceAt(std::string_view s, size_t pos, size_t& len) {
  unsigned char b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) {
    len = 1;
    return b == ' ' || (b >= '\t' && b <= '\r');
  }
  base::utf8::Rune r = base::utf8::Decode(s, pos);
  len = r.len;
  return r.cp != base::utf8::kReplacement && u_isUWhiteSpace(static_cast<UChar32>(r.cp));
}
}  // namespace

std::string_view TrimSpace(std::string_view s) {
  size_t start = 0;
  size_t len = 0;
  while (start < s.size() && IsSpaceAt(s, start, len)) start += len;
  size_t end = s.size();
  while (end > start) {
    size_t at = base::utf8::CharStartAtOrBefore(s, end - 1);
    // The character found going backwards must end exactly at end; otherwise the tail isn't one
    // whole space character and trimming stops there.
    if (!IsSpaceAt(s, at, len) || at + len != end) break;
    end = at;
  }
  return s.substr(start, end - start);
}

bool IsBlank(std::string_view s) { return TrimSpace(s).empty(); }

bool HasLetter(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    base::utf8::Rune r = base::utf8::Decode(s, i);
    if (r.cp != base::utf8::kReplacement && u_isalpha(static_cast<UChar32>(r.cp))) return true;
    i += r.len;
  }
  return false;
}

std::string LowerText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : static_cast<char>(b));
      ++i;
      continue;
    }
    base::utf8::Rune r = base::utf8::Decode(s, i);
    if (r.cp == base::utf8::kReplacement) {
      out.append(s.substr(i, r.len));
    } else {
      // The lower-case form may take a different number of bytes than the original, so offsets
      // into s do not carry over to the result.
      base::utf8::Append(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(r.cp))));
    }
    i += r.len;
  }
  return out;
}

}  // namespace velisk::tabular

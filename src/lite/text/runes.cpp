/*
 * Works on UTF-8 bytes by decoding a code point at a time and asking ICU about it. Lower and Upper
 * share one mapping loop, while NFC takes the whole string through UTF-16 and back. TrimSpace and
 * Fields copy no text: their views last only as long as the caller's bytes.
 */
#include "lite/text/runes.h"
#include "lite/text/normalizer.h"

#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/utf8.h"
#include "lite/text/ascii.h"

namespace velisk::lite::runes {

namespace {

template <typename Map>
std::string MapRunes(std::string_view s, Map map) {
  std::string out;
  // Only a first guess: U+023A takes two bytes, its lower case U+2C65 three.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto r = base::utf8::Decode(s, i);
    if (r.cp < 0x80) {
      // Cut to one byte, so map must keep ASCII within ASCII.
      out.push_back(static_cast<char>(map(r.cp)));
    } else if (r.cp == base::utf8::kReplacement && r.len == 1) {
      out.push_back(s[i]);  // keep stray bytes as they are
    } else {
      // A U+FFFD really present in the text is three bytes long, so it comes here.
      base::utf8::Append(out, map(r.cp));
    }
    i += r.len;
  }
  return out;
}

}  // namespace

std::string Lower(std::string_view s) {
  if (std::all_of(s.begin(), s.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return MapRunes(s, [](char32_t c) { return static_cast<char32_t>(u_tolower(c)); });
}

std::string Upper(std::string_view s) {
  return MapRunes(s, [](char32_t c) { return static_cast<char32_t>(u_toupper(c)); });
}

size_t Count(std::string_view s) { return base::utf8::Length(s); }

bool IsUpper(char32_t cp) { return u_isupper(cp); }
bool IsLetter(char32_t cp) { return u_isalpha(cp); }
bool IsSpace(char32_t cp) { return u_isUWhiteSpace(cp); }

bool StartsUpper(std::string_view s) { return !s.empty() && IsUpper(base::utf8::Decode(s, 0).cp); }

std::string NFC(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = NFCNormalizer();
  if (nfc == nullptr) return std::string(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), s.size()));
  // Returning s keeps stray bytes, which fromUTF8 has replaced in u.
  if (nfc->isNormalized(u, status) && U_SUCCESS(status)) return std::string(s);
  // ICU calls do nothing on a failed status, so an error from the check is cleared first.
  status = U_ZERO_ERROR;
  icu::UnicodeString out = nfc->normalize(u, status);
  if (U_FAILURE(status)) return std::string(s);
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    auto r = base::utf8::Decode(s, 0);
    if (!IsSpace(r.cp)) break;
    s.remove_prefix(r.len);
  }
  // Text of white space alone is already empty here.
  while (!s.empty()) {
    auto r = base::utf8::DecodeLast(s, s.size());
    if (!IsSpace(r.cp)) break;
    s.remove_suffix(r.len);
  }
  return s;
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  EachField(s, [&](std::string_view w) { out.push_back(w); });
  return out;
}

}  // namespace velisk::lite::runes

#include "rewrite/pdf/winansi.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/utf8.h"
#include "pdf/encodings.h"

namespace velisk::rewrite {
namespace {

// Latin letters outside WinAnsi and the base letter each is shown as,
// sorted by code point.
constexpr std::array<std::pair<char32_t, char>, 52> kTransliterations = {{
    {0x0100, 'A'}, {0x0101, 'a'}, {0x0104, 'A'}, {0x0105, 'a'}, {0x0106, 'C'}, {0x0107, 'c'},
    {0x010C, 'C'}, {0x010D, 'c'}, {0x0110, 'D'}, {0x0111, 'd'}, {0x0112, 'E'}, {0x0113, 'e'},
    {0x0116, 'E'}, {0x0117, 'e'}, {0x0118, 'E'}, {0x0119, 'e'}, {0x011E, 'G'}, {0x011F, 'g'},
    {0x0126, 'H'}, {0x0127, 'h'}, {0x012A, 'I'}, {0x012B, 'i'}, {0x012E, 'I'}, {0x012F, 'i'},
    {0x0130, 'I'}, {0x0131, 'i'}, {0x0136, 'K'}, {0x0137, 'k'}, {0x013B, 'L'}, {0x013C, 'l'},
    {0x0141, 'L'}, {0x0142, 'l'}, {0x0143, 'N'}, {0x0144, 'n'}, {0x0145, 'N'}, {0x0146, 'n'},
    {0x014A, 'N'}, {0x014B, 'n'}, {0x014C, 'O'}, {0x014D, 'o'}, {0x0158, 'R'}, {0x0159, 'r'},
    {0x015E, 'S'}, {0x015F, 's'}, {0x0162, 'T'}, {0x0163, 't'}, {0x0166, 'T'}, {0x0167, 't'},
    {0x016A, 'U'}, {0x016B, 'u'}, {0x0172, 'U'}, {0x0173, 'u'},
}};

char transliteration(char32_t c) {
  auto it = std::lower_bound(kTransliterations.begin(), kTransliterations.end(), c,
                             [](const auto& e, char32_t v) { return e.first < v; });
  return it != kTransliterations.end() && it->first == c ? it->second : 0;
}

// Calls f with every character of the text, invalid bytes as U+FFFD.
template <class F>
void eachChar(std::string_view text, F f) {
  for (size_t i = 0; i < text.size();) {
    base::utf8::Rune r = base::utf8::Decode(text, i);
    f(r.cp, text.substr(i, r.len));
    i += r.len;
  }
}

bool latin1Printable(char32_t c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF); }

}  // namespace

std::string foldToWinAnsi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  eachChar(text, [&](char32_t c, std::string_view bytes) {
    if (latin1Printable(c) || pdf::winAnsiByte(c) != 0) {
      out.append(bytes);
    } else if (char base = transliteration(c)) {
      out.push_back(base);
    }
  });
  return out;
}

std::string toWinAnsi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  eachChar(text, [&](char32_t c, std::string_view) {
    if (latin1Printable(c)) {
      out.push_back(static_cast<char>(c));
    } else if (uint8_t b = pdf::winAnsiByte(c)) {
      out.push_back(static_cast<char>(b));
    }
  });
  return out;
}

std::string pdfEscape(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char b : bytes) {
    if (b == '(' || b == ')' || b == '\\') out.push_back('\\');
    out.push_back(b);
  }
  return out;
}

}  // namespace velisk::rewrite

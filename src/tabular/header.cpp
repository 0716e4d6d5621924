/*
 * Brings headers written in different ways to one comparable form: normalizeHeader trims and
 * lower-cases the text, lets accentFold take the accents off, then rewrites runs of separators in
 * a single pass over the bytes.
 */
#include "tabular/header.h"

#include <array>
#include <utility>

#include "base/utf8.h"
#include "tabular/text.h"

namespace velisk::tabular {

namespace {

constexpr std::array<std::pair<char32_t, char>, 24> kFold = {{
    {U'á', 'a'}, {U'à', 'a'}, {U'ä', 'a'}, {U'â', 'a'}, {U'ã', 'a'}, {U'é', 'e'},
    {U'è', 'e'}, {U'ë', 'e'}, {U'ê', 'e'}, {U'í', 'i'}, {U'ì', 'i'}, {U'ï', 'i'},
    {U'î', 'i'}, {U'ó', 'o'}, {U'ò', 'o'}, {U'ö', 'o'}, {U'ô', 'o'}, {U'õ', 'o'},
    {U'ú', 'u'}, {U'ù', 'u'}, {U'ü', 'u'}, {U'û', 'u'}, {U'ñ', 'n'}, {U'ç', 'c'},
}};

bool HeaderSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '_' || c == '.' ||
         c == '/' || c == '-';
}

}  // namespace

std::string accentFold(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      out.push_back(s[i++]);
      continue;
    }
    base::utf8::Rune r = base::utf8::Decode(s, i);
    char base = 0;
    for (auto [from, to] : kFold) {
      if (from == r.cp) base = to;
    }
    if (base != 0) {
      out.push_back(base);
    } else {
      out.append(s.substr(i, r.len));
    }
    i += r.len;
  }
  return out;
}

std::string normalizeHeader(std::string_view header) {
  // Lower-casing comes first because accentFold knows small letters only: "É" has to become "é"
  // before it can turn into "e".
  std::string folded = accentFold(LowerText(TrimSpace(header)));
  std::string out;
  out.reserve(folded.size());
  bool gap = false;
  for (char c : folded) {
    if (HeaderSeparator(c)) {
      gap = true;
      continue;
    }
    // A gap is written only once a further character follows, so separators at either end leave
    // nothing: "__E-Mail_" gives "e mail".
    if (gap && !out.empty()) out.push_back(' ');
    gap = false;
    out.push_back(c);
  }
  return std::string(TrimSpace(out));
}

}  // namespace velisk::tabular

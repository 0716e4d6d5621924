/*
 * Turns glyph names into UTF-8 text, first by a table lookup and then by reading hex digits in the
 * name itself. glyphNameToString drops the suffix, cuts the rest at underscores and hands the
 * pieces to glyphComponent, which consults the table that glyphTable builds on first use. A piece
 * without text adds nothing, so a ligature name with one unknown part still gives the text of the
 * others.
 */
#include "pdf/glyph_names.h"

#include <charconv>
#include <unordered_map>

#include "base/utf8.h"

namespace velisk::pdf {
namespace {

bool parseHex(std::string_view s, uint32_t& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, 16);
  // The whole string must be hex: from_chars stops at the first other character, so "00G1" parses
  // "00" and is refused here.
  return ec == std::errc() && p == s.data() + s.size();
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

using GlyphTable = std::unordered_map<std::string, std::string>;

GlyphTable parseGlyphList(std::string_view text) {
  GlyphTable table;
  table.reserve(4400);
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // The last line may lack a newline; the view is then emptied, which ends the loop.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    size_t semi = line.find(';');
    if (line.starts_with('#') || semi == std::string_view::npos) continue;
    std::string chars;
    bool ok = true;
    std::string_view rest = line.substr(semi + 1);
    while (ok) {
      size_t b = 0;
      while (b < rest.size() && isSpace(rest[b])) ++b;
      if (b == rest.size()) break;
      size_t e = b;
      while (e < rest.size() && !isSpace(rest[e])) ++e;
      uint32_t cp = 0;
      ok = parseHex(rest.substr(b, e - b), cp);
      if (ok) base::utf8::Append(chars, cp);
      rest = rest.substr(e);
    }
    // One bad code point drops the line. For a repeated name emplace keeps the first entry.
    if (ok) table.emplace(std::string(line.substr(0, semi)), std::move(chars));
  }
  return table;
}

const GlyphTable& glyphTable() {
  static const GlyphTable table = parseGlyphList(glyphListText());
  return table;
}

bool isScalar(uint32_t cp) { return cp < 0xD800 || (cp >= 0xE000 && cp <= 0x10FFFF); }

}  // namespace

std::string glyphComponent(std::string_view name) {
  const GlyphTable& table = glyphTable();
  if (auto it = table.find(std::string(name)); it != table.end()) return it->second;
  if (name.starts_with("uni") && name.size() >= 7) {
    // "uni00410042" has 8 digits, two groups; "uni00410" has 5 and is refused.
    if ((name.size() - 3) % 4 != 0) return "";
    std::string out;
    for (size_t i = 3; i < name.size(); i += 4) {
      uint32_t cp = 0;
      if (!parseHex(name.substr(i, 4), cp) || (cp >= 0xD800 && cp <= 0xDFFF)) return "";
      base::utf8::Append(out, cp);
    }
    return out;
  }
  if (name.starts_with('u') && name.size() >= 5 && name.size() <= 7) {
    uint32_t cp = 0;
    if (parseHex(name.substr(1), cp) && isScalar(cp)) return base::utf8::Encode(cp);
    return "";
  }
  if (name.size() == 1) return std::string(name);
  return "";
}

std::string glyphNameToString(std::string_view name) {
  name = name.substr(0, name.find('.'));
  if (name.find('_') == std::string_view::npos) return glyphComponent(name);
  std::string out;
  while (true) {
    size_t u = name.find('_');
    out += glyphComponent(name.substr(0, u));
    if (u == std::string_view::npos) break;
    name = name.substr(u + 1);
  }
  return out;
}

}  // namespace velisk::pdf

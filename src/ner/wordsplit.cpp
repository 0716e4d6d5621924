/*
 * Walks UTF-8 text one code point at a time and turns it into words with byte offsets. SplitWords
 * asks IsWhite first and IsPunct second, and keeps at most one open word, which a separator or the
 * end of the text closes.
 */
#include "ner/wordsplit.h"

#include <algorithm>
#include <array>

#include "base/utf8.h"

namespace velisk::ner {
namespace {

// Kept sorted for binary search; the Python side lists the same code points.
constexpr std::array<char32_t, 40> kUnicodePunct = {
    0xA1,   0xA2,   0xA3,   0xA5,   0xA7,   0xA9,   0xAB,   0xAE,   0xB0,   0xB1,
    0xB6,   0xB7,   0xBB,   0xBF,   0xD7,   0xF7,   0x2010, 0x2011, 0x2012, 0x2013,
    0x2014, 0x2015, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2022, 0x2026,
    0x2032, 0x2033, 0x2039, 0x203A, 0x20AC, 0x2122, 0x2190, 0x2191, 0x2192, 0x2193};

}  // namespace

bool IsWhite(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      // U+2000 to U+200B, so the zero-width space U+200B separates words too.
      return cp >= 0x2000 && cp < 0x200C;
  }
}

bool IsPunct(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 0x21 && cp <= 0x2F) || (cp >= 0x3A && cp <= 0x40) || (cp >= 0x5B && cp <= 0x60) ||
           (cp >= 0x7B && cp <= 0x7E);
  }
  // ASCII was answered above, so the table needs no code points below 0x80.
  return std::binary_search(kUnicodePunct.begin(), kUnicodePunct.end(), cp);
}

// "a, b" gives "a" [0,1), "," [1,2) and "b" [3,4); empty text gives no words.
std::vector<Word> SplitWords(std::string_view text) {
  std::vector<Word> out;
  Word cur;
  bool open = false;
  for (size_t pos = 0; pos < text.size();) {
    const base::utf8::Rune r = base::utf8::Decode(text, pos);
    const bool white = IsWhite(r.cp), punct = !white && IsPunct(r.cp);
    if (white || punct) {
      if (open) {
        out.push_back(std::move(cur));
        // A moved-from word has unspecified contents, so it is reset before reuse.
        cur = Word{};
        open = false;
      }
      if (punct) out.push_back(Word{pos, pos + r.len, std::u32string(1, r.cp)});
    } else {
      if (!open) cur.start = pos;
      open = true;
      cur.cps.push_back(r.cp);
      cur.end = pos + r.len;
    }
    pos += r.len;
  }
  // Text that ends inside a word has no separator to close it.
  if (open) out.push_back(std::move(cur));
  return out;
}

}  // namespace velisk::ner

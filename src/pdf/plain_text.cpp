/*
 * Turns a page's glyph records into readable text in two passes over the same vector. The first
 * merges spacing accents into the letters they overlap, changing records in place but never
 * removing one, so indexes stay valid. The second decides what stands before each record by
 * comparing its position with the last unmerged one, then joins the texts line by line. Accents
 * must be merged first, because the second pass skips only records whose AccentOf is already set.
 */
#include "pdf/plain_text.h"

#include <algorithm>
#include <cmath>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/utf8.h"

namespace velisk::pdf {
namespace {

// Pairs an accent that takes up its own advance with the combining mark that follows a base letter
// in Unicode.
struct spacingAccent {
  char32_t accent;
  char32_t mark;
};

constexpr spacingAccent kSpacingAccents[] = {
    {0x0060, 0x0300}, {0x00B4, 0x0301}, {0x02C6, 0x0302}, {0x02DC, 0x0303}, {0x00AF, 0x0304},
    {0x02D8, 0x0306}, {0x02D9, 0x0307}, {0x00A8, 0x0308}, {0x02DA, 0x030A}, {0x02DD, 0x030B},
    {0x02C7, 0x030C}, {0x00B8, 0x0327}, {0x02DB, 0x0328},
};

// The single character of s, or 0 when s is not exactly one character.
char32_t onlyChar(std::string_view s) {
  if (s.empty()) return 0;
  base::utf8::Rune r = base::utf8::Decode(s, 0);
  return r.len == s.size() ? r.cp : 0;
}

// Empty or longer text makes onlyChar return 0, which matches no table entry, so 0 also means "not
// an accent".
char32_t markOf(std::string_view s) {
  char32_t c = onlyChar(s);
  for (const spacingAccent& a : kSpacingAccents) {
    if (a.accent == c) return a.mark;
  }
  return 0;
}

// When ICU reports an error the input comes back unchanged, so the letter and its mark survive
// uncomposed.
std::string nfc(const std::string& s) {
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(err);
  if (U_FAILURE(err)) return s;
  icu::UnicodeString out = n->normalize(icu::UnicodeString::fromUTF8(s), err);
  if (U_FAILURE(err)) return s;
  std::string r;
  out.toUTF8String(r);
  return r;
}

bool isUnicodeSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// s without leading and trailing Unicode white space.
std::string_view trimSpace(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    base::utf8::Rune r = base::utf8::Decode(s, b);
    if (!isUnicodeSpace(r.cp)) break;
    b += r.len;
  }
  size_t e = s.size();
  // Stopping at b keeps the ends from crossing: a string of white space alone gives an empty view.
  while (e > b) {
    base::utf8::Rune r = base::utf8::DecodeLast(s, e);
    if (!isUnicodeSpace(r.cp)) break;
    e -= r.len;
  }
  return s.substr(b, e - b);
}

// The newline goes before a line, not after it, so a blank line adds nothing and out never starts
// with a break.
void flushLine(std::string& line, std::string& out) {
  size_t end = line.find_last_not_of(" \t");
  if (end != std::string::npos) {
    if (!out.empty()) out.push_back('\n');
    out.append(line, 0, end + 1);
  }
  line.clear();
}

// The fields LineBreak and Offset read, with the font size replaced; copying
// only these keeps the per-glyph walk free of string copies.
Text geometry(const Text& t, double fontSize) {
  Text g;
  g.X = t.X;
  g.Y = t.Y;
  g.W = t.W;
  g.FontSize = fontSize;
  g.DirX = t.DirX;
  g.DirY = t.DirY;
  return g;
}

}  // namespace

bool endsWithSpace(std::string_view buffer) {
  return !buffer.empty() && (buffer.back() == ' ' || buffer.back() == '\t');
}

bool LineBreak(const Text& prev, const Text& cur) {
  double a = prev.FontSize, b = cur.FontSize;
  // Sizes 0 and 10 are compared as 10 and 10; two sizes that are not positive both become 12.
  if (a <= 0) a = b;
  if (b <= 0) b = a;
  if (b <= 0) a = b = 12;
  auto [px, py] = prev.Dir();
  auto [cx, cy] = cur.Dir();
  if (px * cx + py * cy < 0.98) return true;
  auto [along, across] = Offset(prev, cur);
  if (std::abs(across) > 0.75 * std::max(a, b)) return true;
  // With both sizes 10 and prev.W 6, a glyph 2 along and 6 across breaks the line (2 < 3, 6 > 5),
  // while one 6 along and 6 across, such as a raised character, stays on it.
  return along < 0.5 * prev.W && std::abs(across) > 0.5 * std::min(a, b);
}

std::vector<char> recordSeparators(const std::vector<Text>& records) {
  std::vector<char> sep(records.size(), 0);
  if (records.empty()) return sep;
  // Holds the last positive font size, which stands in for records that have none.
  double size = records[0].FontSize;
  bool lineEndsWithSpace = false;
  Text previous = geometry(records[0], records[0].FontSize);
  for (size_t i = 0; i < records.size(); ++i) {
    const Text& r = records[i];
    // Skipping before previous is updated keeps a merged accent from serving as the reference for
    // the next gap.
    if (r.AccentOf != 0) continue;
    if (r.FontSize > 0) size = r.FontSize;
    if (i > 0) {
      if (LineBreak(previous, geometry(r, size))) {
        sep[i] = '\n';
        lineEndsWithSpace = false;
      } else {
        auto [along, across] = Offset(previous, r);
        // With size 10 and an advance of 5, a space needs the pen to land more than 9 along. None
        // is added after text that already ends in a space, or before a record that is itself
        // white space.
        if (along > 0.4 * size + previous.W && !lineEndsWithSpace && !trimSpace(r.S).empty()) {
          sep[i] = ' ';
          lineEndsWithSpace = true;
        }
      }
    }
    // A record with empty text leaves the flag alone, since it adds nothing to the line.
    if (!r.S.empty()) lineEndsWithSpace = endsWithSpace(r.S);
    previous = geometry(r, size);
  }
  return sep;
}

std::string plainText(const std::vector<Text>& records) {
  const std::vector<char> sep = recordSeparators(records);
  std::string line, out;
  for (size_t i = 0; i < records.size(); ++i) {
    const Text& r = records[i];
    if (r.AccentOf != 0) continue;
    if (sep[i] == '\n') flushLine(line, out);
    if (sep[i] == ' ') line.push_back(' ');
    line += r.S;
  }
  flushLine(line, out);
  return std::string(trimSpace(out));
}

bool drawnOver(const Text& accent, const Text& letter) {
  double m = std::max(accent.FontSize, letter.FontSize);
  if (m <= 0 || std::abs(accent.Y - letter.Y) > 0.5 * m) return false;
  if (accent.W <= 0 || letter.W <= 0) return false;
  // Negative when the two are apart. An accent at 10 with width 4 over a letter at 9 with width 6
  // overlaps by 14 - 10 = 4, more than half of 4, so it counts as drawn over.
  double overlap =
      std::min(accent.X + accent.W, letter.X + letter.W) - std::max(accent.X, letter.X);
  return overlap > 0.5 * std::min(accent.W, letter.W);
}

void composeAccents(std::vector<Text>& records) {
  for (size_t i = 0; i < records.size(); ++i) {
    char32_t mark = markOf(records[i].S);
    if (mark == 0) continue;
    for (int side : {+1, -1}) {
      // i is unsigned, so the first record is tested before -1 is added; at the other end i + 1 is
      // stopped by the size check.
      if ((side < 0 && i == 0) || i + side >= records.size()) continue;
      Text& letter = records[i + side];
      char32_t ch = onlyChar(letter.S);
      if (letter.AccentOf != 0 || ch == 0 || !u_isalpha(static_cast<UChar32>(ch)) ||
          !drawnOver(records[i], letter)) {
        continue;
      }
      // Marks in the table below 0x0327 sit above the letter, where dotless i and j are drawn to
      // make room. The dotted letters are put back because composed forms build on them: 0x0131
      // with 0x0301 becomes í. Cedilla and ogonek sit below and leave the letter as it is.
      if (mark < 0x0327) {
        if (ch == 0x0131) ch = 'i';
        if (ch == 0x0237) ch = 'j';
      }
      std::string composed = base::utf8::Encode(ch);
      base::utf8::Append(composed, mark);
      letter.S = nfc(composed);
      Text& accent = records[i];
      // The spans stay, so the accent's bytes can still be found in the stream. Taking the
      // letter's geometry keeps both records on the same place.
      accent.S.clear();
      accent.AccentOf = side;
      accent.X = letter.X;
      accent.Y = letter.Y;
      accent.W = letter.W;
      accent.Baseline = letter.Baseline;
      accent.Ascent = letter.Ascent;
      accent.Descent = letter.Descent;
      break;
    }
  }
}

}  // namespace velisk::pdf

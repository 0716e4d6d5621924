// Where the originals of a replacer stand on a PDF page: the glyph records of
// each page become a page text (the reader's own word gaps and line breaks),
// every original is searched in it with white space matching any white
// space, each match is mapped back to its glyphs, split into one hit per
// line, and hits that repeat others are dropped.
//
//   auto hits = findPIIHits(pages, replacer);   // page -> hits; pages without any are absent
//   for (const piiHit& h : hits[1]) draw(h.x0, h.baseline, h.replace);
//
// A hit's glyphs are a span of the page's glyph list: keep that list alive
// and unchanged while the hits are used. Coordinates of a hit are taken on
// its line's own axis (dx, dy): along = X·dx + Y·dy, across = Y·dx − X·dy;
// for upright text these are X and Y. Nothing here fails.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anonymize/replacer.h"
#include "base/error.h"
#include "pdf/extract.h"
#include "pdf/text.h"

namespace velisk::rewrite {

struct piiHit {
  double x0 = 0;         // along-coordinate of the first glyph's origin
  double y0 = 0;         // across-coordinate of the first glyph's origin - 0.3 x fontSize
  double x1 = 0;         // along-coordinate of the last glyph's origin + its advance
  double y1 = 0;         // across-coordinate of the first glyph's origin + 0.85 x fontSize
  std::string original;  // the text the hit covers
  std::string replace;   // what is shown in its place
  double fontSize = 12;  // the first glyph's, 12 when not positive
  bool bold = false, italic = false;
  std::string fontName;               // the first glyph's FontName
  std::span<const pdf::Text> glyphs;  // the covered glyphs, in page order
  std::array<double, 3> color{};      // the first glyph's fill colour
  double baseline = 0;                // across-coordinate of the first glyph's baseline
  double ascent = 0, descent = 0;     // of the first glyph (0.85 / 0.3 x fontSize when unset)
  std::array<double, 2> axis{1, 0};   // the first glyph's direction

  // axis, or (1, 0) when both components are 0.
  std::pair<double, double> dir() const;
  // dir() is exactly (1, 0).
  bool upright() const;
};

using PageHits = std::map<int, std::vector<piiHit>>;

// The page text of a glyph list and the offset of each glyph in it (the
// length of the text before the glyph's separator). Separators are the
// reader's, plus a space wherever the pen moved more than 0.15 font sizes
// past a glyph's advance between two glyphs that are not blank.
struct pageText {
  std::string text;
  std::vector<size_t> starts;
};
pageText buildPageText(const std::vector<pdf::Text>& glyphs);

// More than 199 letters and more than 20 letters per U+0020 space: words
// run together, so originals are searched without word edges.
bool gluedText(std::string_view text);

// The ascending numbers of the pages of the file whose page text is glued;
// the text extraction's error unchanged.
base::Result<std::vector<int>> GluedPages(const std::string& path);

// pattern matched at pos of text: every run of white space (space, LF, tab,
// CR) in the pattern takes a whole run of white space in the text, every
// other byte must be equal. The end of the match, or nullopt.
std::optional<size_t> matchFlexible(std::string_view text, std::string_view pattern, size_t pos);

struct flexMatch {
  size_t start = 0, end = 0;
};
// The first match of pattern at or after from (passing the replacer's word
// edges when edges is set); nullopt for none or an empty pattern.
std::optional<flexMatch> findFlexible(std::string_view text, std::string_view pattern, size_t from,
                                      bool edges);

// The hits of every page with glyphs, de-duplicated; pages without a hit
// are absent.
PageHits findPIIHits(const pdf::PageTexts& pages, const anonymize::Replacer& replacer);
// The de-duplicated hits of one page.
std::vector<piiHit> findPageHits(const std::vector<pdf::Text>& glyphs,
                                 const anonymize::Replacer& replacer);

// The glyphs first..last (inclusive) as one hit per line; several lines
// share the replacement out line by line (its own line feeds, or its words
// spread in proportion to the lines' lengths).
std::vector<piiHit> splitHitByLine(std::span<const pdf::Text> glyphs, size_t first, size_t last,
                                   std::string_view original, std::string_view replacement);

// The hits without those another hit already covers (a shorter original on
// the same glyphs or inside its box, the later of two equal ones) and those
// whose start only repeats the lead-in of a longer replacement they run
// into. Keeps order.
std::vector<piiHit> deduplicateHits(std::vector<piiHit> hits);

// b begins inside a and ends beyond it.
bool runsPast(const piiHit& a, const piiHit& b);

// U+2019, U+2018 and U+02BC as "'".
std::string foldApostrophes(std::string_view text);

// The same glyph: equal StreamObj, GlyphSpan, X and Y.
bool sameGlyph(const pdf::Text& a, const pdf::Text& b);

}  // namespace velisk::rewrite

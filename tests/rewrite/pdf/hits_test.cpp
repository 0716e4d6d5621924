/*
 * Covers the way from glyph records to the final list of hits. Page text is built from the glyphs
 * with blanks and line breaks put in where the pen jumps, originals are searched in that text,
 * each match is split into one hit per line, and overlapping hits are then thinned out. The
 * thinning is also compared with a plain version that checks every pair. Most pages are made with
 * Line and Append, where tokenStart and obj keep the byte spans of different lines apart.
 */
#include "rewrite/pdf/hits.h"

#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "glyphs.h"
#include "pdf_fixture.h"

namespace velisk::rewrite {
namespace {

using testing::Append;
using ::testing::ElementsAre;
using testing::Line;

anonymize::Replacer Pairs(std::vector<std::pair<std::string, std::string>> pairs) {
  std::vector<anonymize::Mapping> m;
  for (auto& [o, r] : pairs) m.push_back({.Type = "NAME", .Original = o, .Replacement = r});
  return anonymize::NewReplacer(std::move(m));
}

// Keeps the order of the hits, so comparisons check order as well as content.
std::vector<std::string> Originals(const std::vector<piiHit>& hits) {
  std::vector<std::string> out;
  for (const piiHit& h : hits) out.push_back(h.original + "->" + h.replace);
  return out;
}

TEST(FlexibleMatch, WhiteSpaceRunsMatchAnyWhiteSpaceAndWordEdgesAreKept) {
  struct Case {
    std::string text, pattern;
    // When set, a match may not begin or end inside a word.
    bool edges;
    std::optional<std::pair<size_t, size_t>> want;
  };
  // Wanted ranges are byte offsets with an exclusive end: Anna with two blanks and Berger is 12
  // bytes, 3 to 15. A no-break space in the pattern is not treated as white space and has to match
  // byte for byte.
  const Case cases[] = {
      {"to Anna  Berger.", "Anna Berger", true, std::pair{3, 15}},
      {"to Anna\nBerger", "Anna Berger", true, std::pair{3, 14}},
      {"to Anna\t\r\nBerger", "Anna \n Berger", true, std::pair{3, 16}},
      {"to AnnaBerger", "Anna Berger", true, std::nullopt},  // white space needs white space
      {"to Anna Berger", "Anna\u00A0Berger", true, std::nullopt},
      {"Annual report", "Ann", true, std::nullopt},
      {"Annual report", "Ann", false, std::pair{0, 3}},
      {"Ann, Annual", "Ann", true, std::pair{0, 3}},
      {"a  b", " b", false, std::pair{1, 4}},  // a leading blank takes the whole run
      {"a b ", "b ", false, std::pair{2, 4}},
      {"abc", "", false, std::nullopt},
      {"ab", "abc", false, std::nullopt},            // the text ends first
      {"anna Anna", "Anna", true, std::pair{5, 9}},  // bytes compare exactly
  };
  for (const Case& c : cases) {
    auto m = findFlexible(c.text, c.pattern, 0, c.edges);
    // Stops the test when only one side has a match, so that the wanted range can be read below.
    ASSERT_EQ(m.has_value(), c.want.has_value()) << c.text << " / " << c.pattern;
    if (m) {
      EXPECT_EQ(std::pair(m->start, m->end), *c.want) << c.text << " / " << c.pattern;
    }
  }
}

TEST(GluedText, CountsLettersPerBlank) {
  const std::string word(200, 'a');
  EXPECT_TRUE(gluedText(word));
  EXPECT_FALSE(gluedText(word.substr(1)));  // 199 letters
  // 210 letters to 10 blanks are 21 per blank and count as glued; 11 blanks bring it down to about
  // 19, which does not.
  EXPECT_TRUE(gluedText(std::string(210, 'x') + std::string(10, ' ')));
  EXPECT_FALSE(gluedText(std::string(210, 'x') + std::string(11, ' ')));
  EXPECT_TRUE(
      gluedText(std::string(300, 'x') + std::string(50, '\n')));  // line feeds are no blanks
  EXPECT_FALSE(gluedText(""));
}

TEST(PageText, SeparatorsBelongToTheGlyphAfterThem) {
  std::vector<pdf::Text> page = Line("Dear", 72, 700, 10);
  Append(page, Line("Anna", 100, 700, 10));  // a word gap: 100 is past 72 + width + 4
  Append(page, Line("Berger", 72, 686, 10, {.tokenStart = 40}));
  // Blanks and line breaks between glyphs have no record of their own, so starts counts them with
  // the glyph that follows: the break at offset 9 leads to glyph 8, the B at offset 10.
  pageText pt = buildPageText(page);
  EXPECT_EQ(pt.text, "Dear Anna\nBerger");
  EXPECT_EQ(pt.starts[4], 4u);  // "A" starts before its blank
  EXPECT_EQ(pt.starts[8], 9u);  // "B" before its line break
}

TEST(PageText, KernedWordSpacingSeparatesWords) {
  // Writers that space words by moving the pen (TJ kerns of about a quarter
  // of the size) are read as words by other readers: the name must be found.
  struct Case {
    double gap;  // in font sizes
    std::string want;
  };
  for (const Case& c : {Case{0.26, "Call Anna Berger"}, Case{0.14, "CallAnnaBerger"}}) {
    const double size = 10;
    std::vector<pdf::Text> page = Line("Call", 72, 700, size);
    double x = page.back().X + page.back().W + c.gap * size;
    Append(page, Line("Anna", x, 700, size));
    x = page.back().X + page.back().W + c.gap * size;
    Append(page, Line("Berger", x, 700, size));
    EXPECT_EQ(buildPageText(page).text, c.want) << c.gap;
    // With 0.14 the words run together. The page has only 14 letters, too few to count as glued,
    // so the blank in Anna Berger is still required and nothing is found.
    EXPECT_EQ(findPageHits(page, Pairs({{"Anna Berger", "X"}})).size(), c.gap > 0.15 ? 1u : 0u);
  }
}

TEST(FindHits, NameBrokenOverTwoLinesGivesOneHitPerLine) {
  std::vector<pdf::Text> page = Line("Dear Anna", 72, 700, 10);
  Append(page, Line("Berger wrote", 72, 686, 10, {.tokenStart = 40}));
  auto hits = findPageHits(page, Pairs({{"Anna Berger", "Eva Maria Lind"}}));
  ASSERT_EQ(hits.size(), 2u);
  // The replacement is divided between words, so no word is torn over two lines.
  EXPECT_THAT(Originals(hits), ElementsAre("Anna->Eva", "Berger->Maria Lind"));
  EXPECT_DOUBLE_EQ(hits[0].x0, page[5].X);
  EXPECT_DOUBLE_EQ(hits[0].x1, page[8].X + page[8].W);
  EXPECT_DOUBLE_EQ(hits[1].baseline, 686);
  EXPECT_DOUBLE_EQ(hits[1].y0, 686 - 3);
  EXPECT_DOUBLE_EQ(hits[1].y1, 686 + 8.5);
  EXPECT_EQ(hits[1].glyphs.size(), 6u);
}

TEST(FindHits, ReplacementLinesAreKeptOverThePieces) {
  std::vector<pdf::Text> two = Line("Dear Anna", 72, 700, 10);
  Append(two, Line("Berger wrote", 72, 686, 10, {.tokenStart = 40}));
  // A replacement with line feeds gives one line to each piece. Lines beyond the last piece are
  // dropped, here C, and pieces beyond the last line get nothing, as Berger does below.
  EXPECT_THAT(Originals(findPageHits(two, Pairs({{"Anna Berger", "A\nB\nC"}}))),
              ElementsAre("Anna->A", "Berger->B"));
  std::vector<pdf::Text> three = Line("Anna", 72, 700, 10);
  Append(three, Line("Maria", 72, 686, 10, {.tokenStart = 20}));
  Append(three, Line("Berger", 72, 672, 10, {.tokenStart = 40}));
  EXPECT_THAT(Originals(findPageHits(three, Pairs({{"Anna Maria Berger", "X\nY"}}))),
              ElementsAre("Anna->X", "Maria->Y", "Berger->"));
}

TEST(FindHits, WordEdgesHoldExceptOnGluedPages) {
  std::vector<pdf::Text> ordinary = Line("Annual report by Ann", 72, 700, 10);
  auto hits = findPageHits(ordinary, Pairs({{"Ann", "[N]"}}));
  ASSERT_EQ(hits.size(), 1u);
  // Glyph 17 is the A of the last word; the Ann inside Annual was passed over.
  EXPECT_EQ(hits[0].glyphs.front().X, ordinary[17].X);

  std::string glued;
  // 250 letters of filler and the 17 after them, without a blank, make the page glued. Only then
  // may Berger match in the middle of a longer word.
  for (int i = 0; i < 25; ++i) glued += "Mustertext";
  glued += "AnnaBergerundMehr";
  auto gluedHits = findPageHits(Line(glued, 10, 700, 4), Pairs({{"Berger", "X"}}));
  EXPECT_EQ(gluedHits.size(), 1u);
}

TEST(FindHits, AccentGlyphsGoWithTheirLetter) {
  for (int side : {+1, -1}) {
    SCOPED_TRACE(side);
    std::vector<pdf::Text> page = Line("Rene x", 72, 700, 10);
    // The reader merges a spacing accent into its letter: the letter says
    // "é", the accent record is empty and sits at the letter.
    pdf::Text accent = page[3];
    accent.S.clear();
    accent.AccentOf = side;
    // Its own bytes, apart from those of the line, make the accent a glyph of its own that a hit
    // has to include for it to be removed with the letter.
    accent.GlyphSpan = {40, 41};
    page[3].S = "é";
    // AccentOf points to the letter: +1 when the letter follows the record, -1 when it comes
    // before. Either way the hit has four letters and the accent, five glyphs.
    page.insert(page.begin() + (side > 0 ? 3 : 4), accent);
    auto hits = findPageHits(page, Pairs({{"René", "[N]"}}));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].glyphs.size(), 5u);
  }
}

TEST(Dedupe, ShorterOriginalsInsideLongerHitsGo) {
  std::vector<pdf::Text> page = Line("to John Smith today", 72, 700, 10);
  auto hits = findPageHits(page, Pairs({{"Smith", "[B]"}, {"John Smith", "[A]"}}));
  EXPECT_THAT(Originals(hits), ElementsAre("John Smith->[A]"));
}

TEST(Dedupe, AHitWhoseLeadInItsReplacementRepeatsGoes) {
  std::vector<pdf::Text> page = Line("at Dr. Anna Berger Str 5", 72, 700, 10);
  auto hits = findPageHits(
      page, Pairs({{"Dr. Anna Berger", "Dr. Eva Lind"}, {"Anna Berger Str", "Hauptweg"}}));
  // The first hit starts with Dr. before the glyphs both share, and its replacement starts with
  // Dr. as well. It goes, and the title stays on the page in front of the other hit.
  EXPECT_THAT(Originals(hits), ElementsAre("Anna Berger Str->Hauptweg"));
}

TEST(Dedupe, OfTwoEqualHitsTheEarlierStays) {
  std::vector<pdf::Text> page = Line("Anna", 72, 700, 10);
  // The glyph range is inclusive at both ends, and on a single line the split gives exactly one
  // hit.
  auto a = splitHitByLine(page, 0, 3, "Anna", "first");
  auto b = splitHitByLine(page, 0, 3, "Anna", "second");
  auto out = deduplicateHits({a[0], b[0]});
  EXPECT_THAT(Originals(out), ElementsAre("Anna->first"));
}

// The rules of the two passes written out directly, every hit against every
// other, for comparison with the indexed de-duplication.
std::vector<piiHit> NaiveDedupe(const std::vector<piiHit>& in) {
  auto among = [](const pdf::Text& g, const piiHit& h) {
    for (const pdf::Text& o : h.glyphs) {
      if (sameGlyph(g, o)) return true;
    }
    return false;
  };
  // True for a hit without glyphs, which is why the first rule below asks for glyphs separately.
  auto allIn = [&](const piiHit& h, const piiHit& c) {
    for (const pdf::Text& g : h.glyphs) {
      if (!among(g, c)) return false;
    }
    return true;
  };
  // For unit directions this allows an angle of about 0.08 degrees.
  auto axis = [](const piiHit& a, const piiHit& b) {
    auto [ax, ay] = a.dir();
    auto [bx, by] = b.dir();
    return ax * bx + ay * by >= 0.999999;
  };
  std::vector<piiHit> first;
  for (size_t h = 0; h < in.size(); ++h) {
    const piiHit& x = in[h];
    bool drop = false;
    // Compared with the whole input, including hits that are dropped themselves, so a hit can be
    // removed by one that does not survive.
    for (size_t c = 0; c < in.size() && !drop; ++c) {
      if (c == h) continue;
      const piiHit& y = in[c];
      const bool level = std::abs(x.y0 - y.y0) < 0.5 * x.fontSize;
      // Three reasons to drop x: a longer original covers all its glyphs; a longer original in the
      // same direction and on the same level covers its width, which catches text drawn twice with
      // different glyphs; or an earlier hit, with an original at least as long, starts at nearly
      // the same place and holds the same glyphs. Only the last depends on order, and it keeps the
      // first of equal hits.
      drop = (x.original.size() < y.original.size() && !x.glyphs.empty() && allIn(x, y)) ||
             (axis(x, y) && x.original.size() < y.original.size() && x.x0 >= y.x0 - 0.5 &&
              x.x1 <= y.x1 + 0.5 && level) ||
             (c < h && axis(x, y) && y.original.size() >= x.original.size() && x.x1 <= y.x1 + 0.5 &&
              level && std::abs(x.x0 - y.x0) < 0.5 * x.fontSize && allIn(x, y));
    }
    if (!drop) first.push_back(x);
  }
  std::vector<piiHit> out;
  // The second pass sees only survivors of the first.
  for (size_t h = 0; h < first.size(); ++h) {
    bool drop = false;
    for (size_t b = 0; b < first.size() && !drop; ++b) {
      if (b == h || !runsPast(first[h], first[b])) continue;
      std::string lead;
      bool shared = false, after = false;
      // Sorts the glyphs of the hit by their place around the shared ones. Text before them is the
      // lead; a glyph of its own after them means the hit is more than a lead-in and stays.
      for (const pdf::Text& g : first[h].glyphs) {
        if (among(g, first[b])) {
          shared = true;
        } else if (shared) {
          after = true;
        } else {
          lead += g.S;
        }
      }
      // An empty lead is excluded because every string starts with the empty one, and the hit
      // would go without cause.
      drop = shared && !after && !foldApostrophes(lead).empty() &&
             foldApostrophes(first[h].replace).starts_with(foldApostrophes(lead));
    }
    if (!drop) out.push_back(first[h]);
  }
  return out;
}

TEST(Dedupe, IndexedPassesAgreeWithEveryPairCompared) {
  std::mt19937 rng(37);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // Two short lines and a rotated one; hits over random glyph ranges with
    // random originals and replacements, so that covers, copies and
    // lead-ins all occur.
    std::vector<pdf::Text> page = Line("Dr. Anna Berger Str", 72, 700, 10);
    // Nearly the same place as the first line but other glyphs: 0.3 is well under half the size,
    // so both lines are on one level and the rule without shared glyphs comes into play.
    Append(page, Line("Anna Berger", 72, 700.3, 10, {.obj = 8}));
    Append(page, Line("Berger Str", 300, 400, 10, {.obj = 9, .dirX = 0, .dirY = 1}));
    std::uniform_int_distribution<size_t> pick(0, page.size() - 1);
    std::vector<piiHit> hits;
    const char* reps[] = {"Dr. Eva", "Dr.", "X", "Anna B", "Dr. Anna Berger"};
    for (int k = 0; k < 8; ++k) {
      size_t a = pick(rng), b = pick(rng);
      if (a > b) std::swap(a, b);
      // A range across two of the lines shrinks to its first glyph, as each line has its own
      // stream number.
      if (page[a].StreamObj != page[b].StreamObj) b = a;
      // The rules written out above look only at the length of an original, so a run of one letter
      // is enough.
      std::string original(1 + rng() % 20, 'o');
      for (piiHit& h : splitHitByLine(page, a, b, original, reps[rng() % 5])) hits.push_back(h);
    }
    EXPECT_THAT(Originals(deduplicateHits(hits)),
                ::testing::ContainerEq(Originals(NaiveDedupe(hits))));
  }
}

TEST(Dedupe, TenThousandHitsOnOnePageStayCheap) {
  // A page of 10,000 names, one glyph run each, and 10,000 copies of one
  // name drawn over each other by different glyphs: every hit is compared
  // only with the hits on its own level or over its own glyphs.
  std::vector<pdf::Text> page;
  for (int i = 0; i < 10'000; ++i) {
    // Forty names in a row, 14 units apart, and rows 3 apart. At size 2 a name with its blank is
    // about 4 wide and the level tolerance is 1, so no hit meets a neighbour. Eight bytes per
    // token keep the spans apart.
    Append(page, Line("Ann ", 10 + (i % 40) * 14.0, 800 - (i / 40) * 3.0, 2,
                      {.tokenStart = static_cast<size_t>(i) * 8}));
  }
  auto hits = findPageHits(page, Pairs({{"Ann", "[N]"}}));
  EXPECT_EQ(hits.size(), 10'000u);

  std::vector<pdf::Text> stacked;
  for (int i = 0; i < 10'000; ++i)
    Append(stacked, Line("Ann", 72, 700, 10, {.tokenStart = static_cast<size_t>(i) * 8}));
  std::vector<piiHit> copies;
  for (size_t i = 0; i < stacked.size(); i += 3)
    for (piiHit& h : splitHitByLine(stacked, i, i + 2, "Ann", "[N]")) copies.push_back(h);
  // All have the same place and the same original, but no glyph in common, and equal length rules
  // out the width test. None may be dropped.
  EXPECT_EQ(deduplicateHits(copies).size(), 10'000u);
  // The same hit 10,000 times: only the first stays.
  std::vector<piiHit> same(10'000, copies[0]);
  EXPECT_EQ(deduplicateHits(same).size(), 1u);
}

TEST(GluedPages, ListsThePagesWithoutBlanks) {
  pdf::testing::PdfBuilder b;
  int font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string glued;
  // 360 letters without a blank, well past the 200 that a glued page needs.
  for (int i = 0; i < 30; ++i) glued += "Wortohneende";
  std::string pdf = b.Pages({{"BT /F1 10 Tf 72 700 Td (A page of words) Tj ET"},
                             {"BT /F1 3 Tf 10 700 Td (" + glued + ") Tj ET"},
                             {""}},
                            fmt::format("/Font << /F1 {} 0 R >>", font));
  pdf::testing::TempDir dir;
  auto pages = GluedPages(dir.Write("g.pdf", pdf));
  ASSERT_TRUE(pages.has_value()) << pages.error().message();
  EXPECT_THAT(*pages, ElementsAre(2));
  // A file that cannot be opened is an error, not an empty list.
  EXPECT_FALSE(GluedPages(dir.path() + "/none.pdf").has_value());
}

}  // namespace
}  // namespace velisk::rewrite

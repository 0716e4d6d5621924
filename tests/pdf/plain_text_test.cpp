/*
 * Checks how positioned glyph records become text, with hand-made records instead of a PDF. The
 * tests climb from the direction and offset of glyphs, through the line break decision, to whole
 * strings from plainText. The accent tests then run composeAccents, which changes the records in
 * place, and the last one passes its result on to plainText. Coordinates follow the page, so a
 * smaller y is further down.
 */
#include "pdf/plain_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velisk::pdf {
namespace {

// The default width of 5 makes gaps easy to work out: a glyph at 0 ends at 5, so the next one at
// 12 leaves a gap of 7.
Text Glyph(std::string s, double x, double y, double w = 5, double size = 10) {
  Text t;
  t.S = std::move(s);
  t.X = x;
  t.Y = y;
  t.Baseline = y;
  t.W = w;
  t.FontSize = size;
  t.DirX = 1;
  return t;
}

TEST(GlyphGeometry, DirAndOffset) {
  Text t = Glyph("a", 3, 4);
  // A record without a direction must read as plain left-to-right text.
  t.DirX = t.DirY = 0;
  EXPECT_EQ(t.Dir(), std::make_pair(1.0, 0.0));
  EXPECT_EQ(Offset(t, t), std::make_pair(0.0, 0.0));
  Text up = Glyph("b", 0, 0);
  up.DirX = 0;
  up.DirY = 1;
  // Offset measures in the first glyph's own frame. Here text runs up the page, so 5 up is 5 along
  // the line and 2 to the left is 2 across it.
  EXPECT_EQ(Offset(up, Glyph("c", -2, 5)), std::make_pair(5.0, 2.0));
}

TEST(LineBreak, BreaksOnTurnsAndSidewaysMoves) {
  struct Case {
    const char* name;
    Text prev, cur;
    bool want;
  };
  Text turned = Glyph("b", 10, 0);
  turned.DirX = 0;
  turned.DirY = 1;
  Text noSize1 = Glyph("a", 0, 0, 5, 0), noSize2 = Glyph("b", 10, -10, 5, 0);
  // The cases come in pairs around a limit. Raised by 7, a glyph of width 5 stays on the line at x
  // 2.5, exactly half the width, and breaks at 2.4. With size 0 on both sides, 8 across stays and
  // 10 breaks.
  const std::vector<Case> cases = {
      {"next glyph on the line", Glyph("a", 0, 0, 5, 12), Glyph("b", 6, 0, 5, 12), false},
      {"14 below in 12 pt", Glyph("a", 0, 0, 5, 12), Glyph("b", 0, -14, 5, 12), true},
      {"raised 7, past half the glyph", Glyph("a", 0, 0, 5, 12), Glyph("b", 2.5, 7, 5, 12), false},
      {"raised 7, not past half", Glyph("a", 0, 0, 5, 12), Glyph("b", 2.4, 7, 5, 12), true},
      {"turned 90 degrees", Glyph("a", 0, 0), turned, true},
      {"no sizes compare as 12: 10 across", noSize1, noSize2, true},
      {"no sizes compare as 12: 8 across", noSize1, Glyph("b", 10, -8, 5, 0), false},
      {"back to the line start", Glyph("a", 300, 0, 5, 10), Glyph("b", 0, -6, 5, 10), true},
  };
  for (const Case& c : cases) EXPECT_EQ(LineBreak(c.prev, c.cur), c.want) << c.name;
}

TEST(PlainText, SpacesAndLinesComeFromGeometry) {
  struct Case {
    const char* name;
    std::vector<Text> records;
    std::string want;
  };
  // An accent already folded into its letter: empty text and a nonzero AccentOf. It sits at 12,
  // far enough from the first letter to earn a space if it were not skipped.
  Text merged = Glyph("\u00B4", 12, 0);
  merged.S = "";
  merged.AccentOf = -1;
  // Widths are 5, so starts 12 apart leave a gap of 7 and get a space, while 8 apart leave 3 and
  // do not.
  const std::vector<Case> cases = {
      {"12 apart gets a space", {Glyph("a", 0, 0), Glyph("b", 12, 0)}, "a b"},
      {"8 apart does not", {Glyph("a", 0, 0), Glyph("b", 8, 0)}, "ab"},
      {"a real space is not doubled",
       {Glyph("a", 0, 0), Glyph(" ", 5, 0), Glyph("b", 20, 0)},
       "a b"},
      {"lines", {Glyph("a", 0, 0), Glyph("b", 0, -14), Glyph("c", 5, -14)}, "a\nbc"},
      {"blank lines are dropped",
       {Glyph("a", 0, 0), Glyph(" ", 0, -14), Glyph(" ", 0, -28), Glyph("b", 0, -42)},
       "a\nb"},
      {"all blank", {Glyph(" ", 0, 0), Glyph("\t", 0, -14)}, ""},
      {"merged accents are skipped", {Glyph("a", 0, 0), merged, Glyph("b", 5, 0)}, "ab"},
      {"trailing spaces trimmed", {Glyph("a", 0, 0), Glyph(" ", 5, 0), Glyph("b", 0, -14)}, "a\nb"},
      {"no records", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(plainText(c.records), c.want) << c.name;
}

TEST(Accents, MergeIntoTheLetterTheyCover) {
  struct Case {
    const char* name;
    std::vector<Text> records;
    std::vector<std::string> want;  // S of each record after merging
    // Steps from an accent to the record of its letter: -1 for the one before, 1 for the one
    // after, 0 for a record that was not merged.
    std::vector<int> accentOf;
  };
  Text raised = Glyph("\u00B4", 0, 6);
  Text merged = Glyph("", 0, 0);
  merged.AccentOf = -1;
  // A precomposed character is used where one exists, otherwise a combining mark follows the
  // letter, as with q. Dotless i counts as i for the acute but stays dotless under a cedilla. In
  // the overlap case a shift of 2.5 leaves 2.5 of width 5 covered, exactly half, and that does not
  // merge.
  const std::vector<Case> cases = {
      {"e then acute", {Glyph("e", 0, 0), Glyph("\u00B4", 0, 0)}, {"\u00E9", ""}, {0, -1}},
      {"acute before its letter",
       {Glyph("\u00B4", 10, 0), Glyph("e", 10, 0)},
       {"", "\u00E9"},
       {1, 0}},
      {"both sides qualify: next wins",
       {Glyph("a", 0, 0), Glyph("`", 0, 0), Glyph("e", 0, 0)},
       {"a", "", "\u00E8"},
       {0, 1, 0}},
      {"dotless i takes the acute",
       {Glyph("\u0131", 0, 0), Glyph("\u00B4", 0, 0)},
       {"\u00ED", ""},
       {0, -1}},
      {"dotless i keeps its cedilla",
       {Glyph("\u0131", 0, 0), Glyph("\u00B8", 0, 0)},
       {"\u0131\u0327", ""},
       {0, -1}},
      {"caron on s", {Glyph("s", 0, 0), Glyph("\u02C7", 0, 0)}, {"\u0161", ""}, {0, -1}},
      {"no letter under it: digit",
       {Glyph("5", 0, 0), Glyph("\u00B4", 0, 0)},
       {"5", "\u00B4"},
       {0, 0}},
      {"no letter under it: ligature",
       {Glyph("fi", 0, 0), Glyph("\u00B4", 0, 0)},
       {"fi", "\u00B4"},
       {0, 0}},
      {"not over a merged accent", {merged, Glyph("\u00A8", 0, 0)}, {"", "\u00A8"}, {-1, 0}},
      {"shifted up too far", {Glyph("e", 0, 0), raised}, {"e", "\u00B4"}, {0, 0}},
      {"overlap of half the narrower width is not enough",
       {Glyph("e", 0, 0), Glyph("\u00B4", 2.5, 0)},
       {"e", "\u00B4"},
       {0, 0}},
      {"letter without a precomposed form",
       {Glyph("q", 0, 0), Glyph("\u02DB", 0, 0)},
       {"q\u0328", ""},
       {0, -1}},
  };
  // Copied on purpose: composeAccents edits the records, and the table is const.
  for (Case c : cases) {
    composeAccents(c.records);
    for (size_t i = 0; i < c.records.size(); ++i) {
      EXPECT_EQ(c.records[i].S, c.want[i]) << c.name << " record " << i;
      EXPECT_EQ(c.records[i].AccentOf, c.accentOf[i]) << c.name << " record " << i;
    }
  }
}

TEST(Accents, MergedAccentTakesTheLettersPlaceAndKeepsItsSpans) {
  // Position, width and size differ between the two records, so each checked value shows which one
  // it came from.
  Text e = Glyph("e", 20, 30, 6, 12);
  e.Ascent = 9;
  Text acute = Glyph("\u00B4", 21, 31, 5, 10);
  acute.TokSpan = {40, 44};
  acute.GlyphSpan = {42, 43};
  acute.StreamObj = 7;
  std::vector<Text> r = {e, acute};
  composeAccents(r);
  EXPECT_EQ(r[1].X, 20);
  EXPECT_EQ(r[1].Y, 30);
  EXPECT_EQ(r[1].W, 6);
  EXPECT_EQ(r[1].Ascent, 9);
  // The accent keeps its own size, spans and stream, so it can still be traced to its source bytes
  // after taking over the letter's box.
  EXPECT_EQ(r[1].FontSize, 10);
  EXPECT_EQ(r[1].GlyphSpan[0], 42u);
  EXPECT_EQ(r[1].StreamObj, 7);
  EXPECT_EQ(plainText(r), "\u00E9");
}

}  // namespace
}  // namespace velisk::pdf

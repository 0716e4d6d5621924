/*
 * Checks how text found by OCR is turned into image regions to cover. The recognised lines are
 * joined into one text, the replacer's matches are looked up in it, and each match is carried back
 * to the boxes of the words it touches. Boxes are in pixels, while regions are padded fractions of
 * the image size.
 */
#include "anonymize/ocr_covers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisk::anonymize {
namespace {

// The shape of an OCR result line.
struct Box {
  float X1, Y1, X2, Y2;
};
// OCRCovers accepts these local types directly, so it relies on the field names Text, BBox and
// Words; renaming one here stops the test from compiling.
struct Word {
  std::string Text;
  Box BBox;
};
struct Line {
  std::string Text;
  Box BBox;
  std::vector<Word> Words;
};

Mapping P(std::string original) {
  return {.Type = "NAME", .Original = std::move(original), .Replacement = "X"};
}

// A 200 × 100 image: "Dear Ana Ruiz," on one line, "Ruiz Street 5" below.
std::vector<Line> Letter() {
  return {
      {"Dear Ana Ruiz,",
       {10, 10, 150, 20},
       {{"Dear", {10, 10, 40, 20}}, {"Ana", {50, 10, 80, 20}}, {"Ruiz,", {90, 10, 150, 20}}}},
      {"Madrid", {0, 30, 60, 60}, {{"Madrid", {0, 30, 60, 60}}}},
      {"Calle  Mayor 5", {20, 90, 200, 100}, {}},
  };
}

TEST(OCRCovers, Regions) {
  const auto lines = Letter();
  // The expected regions go through padded as well, so this test checks only which boxes are
  // chosen and joined; the padding has its own test.
  auto pad = [](float x1, float y1, float x2, float y2) {
    return padded(200, 100, {x1, y1, x2, y2});
  };
  struct Case {
    const char* name;
    std::vector<Mapping> pairs;
    std::vector<ImageRegion> want;
  } cases[] = {
      {"the touched words of one line", {P("Ana Ruiz")}, {pad(50, 10, 150, 20)}},
      {"a match over two lines", {P("Ruiz,\nMadrid")}, {pad(90, 10, 150, 20), pad(0, 30, 60, 60)}},
      {"a line without words counts whole, its spaces collapsed",
       {P("Mayor")},
       {pad(20, 90, 200, 100)}},
      {"two matches on one word give two regions",
       {P("Dear"), P("Ana"), P("Ruiz")},
       {pad(10, 10, 40, 20), pad(50, 10, 80, 20), pad(90, 10, 150, 20)}},
      {"nothing found", {P("Pedro")}, {}},
  };
  for (const auto& c : cases) {
    Replacer r = NewReplacer(c.pairs);
    auto got = OCRCovers(lines, &r, 200, 100);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.want) << c.name;
  }
  // Two matches inside one word give the same region twice: equal regions are not merged.
  Replacer glued = NewReplacer({P("Ana"), P("Ruiz")});
  std::vector<Line> one = {{"Ana-Ruiz", {10, 10, 50, 20}, {{"Ana-Ruiz", {10, 10, 50, 20}}}}};
  auto twice = OCRCovers(one, &glued, 200, 100);
  ASSERT_TRUE(twice);
  ASSERT_EQ(twice->size(), 2u);
  EXPECT_EQ((*twice)[0], (*twice)[1]);
}

TEST(OCRCovers, NothingToCover) {
  const auto lines = Letter();
  Replacer none = NewReplacer({});
  Replacer ana = NewReplacer({P("Ana")});
  EXPECT_TRUE(OCRCovers(lines, &none, 200, 100)->empty());
  // The cast gives the null pointer a type from which the template argument can be deduced.
  EXPECT_TRUE(OCRCovers(lines, static_cast<const Replacer*>(nullptr), 200, 100)->empty());
  // A zero width or height gives no regions, since pixel positions are divided by them.
  EXPECT_TRUE(OCRCovers(lines, &ana, 0, 100)->empty());
  EXPECT_TRUE(OCRCovers(lines, &ana, 200, 0)->empty());
  EXPECT_TRUE(OCRLineRegions(lines, 0, 100).empty());
  EXPECT_EQ(OCRLineRegions(lines, 200, 100).size(), 3u);
}

TEST(OCRCovers, Padding) {
  // 5 pixels high: pad 2; 30 high: pad 6.
  ImageRegion small = padded(100, 100, {10, 10, 20, 15});
  // The left edge is (10 - 2) / 100, and the width (22 - 8) / 100, since the pad is added on both
  // sides.
  EXPECT_DOUBLE_EQ(small.X, 0.08);
  EXPECT_DOUBLE_EQ(small.Y, 0.08);
  EXPECT_DOUBLE_EQ(small.W, 0.14);
  EXPECT_DOUBLE_EQ(small.H, 0.09);
  ImageRegion tall = padded(100, 100, {20, 20, 40, 50});
  EXPECT_DOUBLE_EQ(tall.X, 0.14);
  EXPECT_DOUBLE_EQ(tall.H, 0.42);
  // At the edges the region starts at 0 and ends at 1.
  ImageRegion edge = padded(200, 100, {0, 0, 200, 100});
  // Compared exactly, not approximately: the padding that would go past the image is cut off.
  EXPECT_EQ(edge.X, 0);
  EXPECT_EQ(edge.Y, 0);
  EXPECT_EQ(edge.X + edge.W, 1);
  EXPECT_EQ(edge.Y + edge.H, 1);
}

TEST(OCRCovers, JoinedText) {
  OCRText joined = ocrText(Letter());
  EXPECT_EQ(joined.text, "Dear Ana Ruiz,\nMadrid\nCalle Mayor 5\n");
  ASSERT_EQ(joined.words.size(), 5u);
  // The last line has no words, so it counts as a fifth word of its own. It starts at 22, after 15
  // bytes for the first line and 7 for "Madrid", newlines included.
  EXPECT_EQ(joined.words[4].start, 22);
  EXPECT_EQ(joined.words[4].line, 2u);
}

}  // namespace
}  // namespace velisk::anonymize

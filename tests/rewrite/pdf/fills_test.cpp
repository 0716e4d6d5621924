/*
 * Checks how the colour behind a piece of text is found and how the text is then covered. Filled
 * rectangles are collected from the content streams in painting order, the last one that holds a
 * hit gives its colour, and the covers are written as rectangles in that colour or in the gray of
 * a block replacement. Hits are made by hand, with coordinates along and across their own writing
 * direction.
 */
#include "rewrite/pdf/fills.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pdf/page_text.h"
#include "pdf_fixture.h"

namespace velisk::rewrite {
namespace {

using pdf::testing::OpenMemory;
using pdf::testing::PdfBuilder;

// Each string becomes one content stream of a single page. A fill is printed as its two corners
// and its RGB colour, while re takes width and height: 50 600 400 200 comes out as 50 600 450 800.
std::vector<std::string> Fills(std::vector<std::string> streams) {
  PdfBuilder b;
  auto doc = OpenMemory(b.Pages({streams}, ""));
  std::vector<std::string> out;
  for (const bgFill& f : collectBackgroundFills(*pdf::pageDictionary(*doc, 1))) {
    out.push_back(fmt::format("{:g} {:g} {:g} {:g} {:.2f} {:.2f} {:.2f}", f.x0, f.y0, f.x1, f.y1,
                              f.color[0], f.color[1], f.color[2]));
  }
  return out;
}

TEST(BackgroundFills, OnlyFilledRectanglesCountWithTheColourInForce) {
  using ::testing::ElementsAre;
  using ::testing::IsEmpty;
  EXPECT_THAT(Fills({"0 0 1 rg 50 600 400 200 re f 0.9 g 100 690 60 20 re f"}),
              ElementsAre("50 600 450 800 0.00 0.00 1.00", "100 690 160 710 0.90 0.90 0.90"));
  EXPECT_THAT(Fills({"10 10 5 5 re n 10 10 5 5 re W n 10 10 5 5 re S 1 1 m 2 2 l f"}), IsEmpty());
  // Red shows the conversion from CMYK: 0.2 + 0.9 is capped at 1 and leaves 0, where multiplying
  // 0.8 by 0.1 would give 0.08.
  EXPECT_THAT(Fills({"0 0 0 1 k 1 1 2 2 re f 0.2 0 0 0.9 k 1 1 2 2 re B"}),
              ElementsAre("1 1 3 3 0.00 0.00 0.00", "1 1 3 3 0.00 0.10 0.10"));
  EXPECT_THAT(Fills({"q 2 0 0 2 0 0 cm 10 10 5 5 re f Q 10 10 5 5 re f"}),
              ElementsAre("20 20 30 30 0.00 0.00 0.00", "10 10 15 15 0.00 0.00 0.00"));
  // The number of operands picks the colour model, one for gray and three for RGB. A pattern name
  // brings no numbers, so the colour before it stays.
  EXPECT_THAT(
      Fills({"/CS0 cs 0.3 sc 0 0 1 1 re f* 0.1 0.2 0.3 scn 0 0 1 1 re b /P0 scn 0 0 1 1 re b*"}),
      ElementsAre("0 0 1 1 0.30 0.30 0.30", "0 0 1 1 0.10 0.20 0.30", "0 0 1 1 0.10 0.20 0.30"));
  // Components are clamped to 0..1.
  EXPECT_THAT(Fills({"2 g 0 0 1 1 re F -1 0 0 rg 0 0 1 1 re f"}),
              ElementsAre("0 0 1 1 1.00 1.00 1.00", "0 0 1 1 0.00 0.00 0.00"));
  // The state carries from stream to stream, pending rectangles do not.
  EXPECT_THAT(Fills({"q 0.5 g 1 0 0 1 100 0 cm 0 0 10 10 re", "f 0 0 10 10 re f Q"}),
              ElementsAre("100 0 110 10 0.50 0.50 0.50"));
}

// The box reaches 0.3 of the size below the baseline and 0.85 above it, the proportions that
// hits_test.cpp expects of found hits.
piiHit Hit(double x0, double x1, double baseline, double size) {
  piiHit h;
  h.x0 = x0;
  h.x1 = x1;
  h.y0 = baseline - 0.3 * size;
  h.y1 = baseline + 0.85 * size;
  h.baseline = baseline;
  h.fontSize = size;
  return h;
}

TEST(BackgroundFills, TheLastFillUnderTheHitGivesTheCoverColour) {
  const piiHit h = Hit(100, 150, 700, 10);  // box 100..150 x 697..708.5
  // Both fills hold the box; the gray one is painted later and so lies on top.
  std::vector<bgFill> fills = {{50, 600, 450, 800, {0, 0, 1}},
                               {99, 696, 151, 709.5, {0.9, 0.9, 0.9}}};
  EXPECT_THAT(bgColorFor(fills, h), ::testing::ElementsAre(0.9, 0.9, 0.9));
  EXPECT_THAT(bgColorFor({}, h), ::testing::ElementsAre(1, 1, 1));
  // A fill that misses the box by up to one unit still holds it.
  EXPECT_THAT(bgColorFor({{101, 698, 149, 707.5, {0.5, 0, 0}}}, h),
              ::testing::ElementsAre(0.5, 0, 0));
  // The left edge is 1.1 units inside the box, just over the tolerance, so the page counts as
  // white.
  EXPECT_THAT(bgColorFor({{101.1, 698, 149, 707.5, {0.5, 0, 0}}}, h),
              ::testing::ElementsAre(1, 1, 1));
  // A hit running upwards is placed by its direction: its box in page space
  // is x -708.5..-697 (across) and y 100..150 (along).
  piiHit up = Hit(100, 150, 700, 10);
  up.axis = {0, 1};
  EXPECT_THAT(bgColorFor({{-709, 99, -696, 151, {0, 1, 0}}}, up), ::testing::ElementsAre(0, 1, 0));
}

TEST(Covers, RectanglesSitOnTheBaselineAndColoursAreWrittenOnce) {
  std::string out;
  writeCoverRect(out, Hit(100, 150, 700, 10));
  // The cover is half a unit wider than the hit on each side: 100 to 150 becomes 99.5 with width
  // 51.
  EXPECT_EQ(out, "99.50 697.00 51.00 11.50 re f\n");
  out.clear();
  piiHit up = Hit(100, 150, 700, 10);
  up.axis = {0, 1};
  // The rectangle keeps its numbers and the matrix turns them into the hit's direction; q and Q
  // keep the turn from the covers that follow.
  writeCoverRect(out, up);
  EXPECT_EQ(out, "q 0.0000 1.0000 -1.0000 0.0000 0 0 cm 99.50 697.00 51.00 11.50 re f Q\n");

  std::vector<piiHit> hits(5, Hit(100, 150, 700, 10));
  hits[0].replace = "\u2588\u2588\u2588\u2588";
  hits[1].replace = "\u2591\u2591\u2591\u2591\u2593";
  hits[2].replace = "[NAME_1]";  // all glyphs culled: no cover
  hits[3].replace = "[NAME_2]";  // partly culled
  hits[4].replace = "[NAME_3]";  // not culled, same colour as the one before
  // Hit 0 gets its cover although its glyphs are all gone, because its blocks are themselves the
  // visible replacement. Hits 1 and 4 have no entry and count as not culled.
  std::map<size_t, cullStatus> culled = {
      {0, cullStatus::full}, {2, cullStatus::full}, {3, cullStatus::partial}};
  overlayContext ctx;
  // The context holds a pointer, so the map must outlive it.
  ctx.culled = &culled;
  out.clear();
  writeCovers(out, hits, ctx);
  const std::string rect = "99.50 697.00 51.00 11.50 re f\n";
  EXPECT_EQ(out, "0.000 0.000 0.000 rg\n" + rect + "0.250 0.250 0.250 rg\n" + rect +
                     "1.000 1.000 1.000 rg\n" + rect + rect);
}

TEST(Covers, BlockReplacementsTakeTheirDarkestShade) {
  EXPECT_EQ(blockFillGray("\u2588\u25A0\u25CF"), 0);
  EXPECT_EQ(blockFillGray("\u2592\u2591"), 0.5);
  EXPECT_FALSE(blockFillGray("\u2588x").has_value());
  EXPECT_FALSE(blockFillGray("").has_value());
}

}  // namespace
}  // namespace velisk::rewrite

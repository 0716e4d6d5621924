/*
 * Checks what is drawn on top of a page: replacement text fitted into the room of the old, boxes
 * over chosen regions, and the wrapping that brings both into plain page space. The wrapping
 * depends on the state the page content leaves behind: it is undone by an inverse matrix and text
 * resets, or escaped by saving the state before the content. A count of glyphs that overlap on one
 * baseline completes the set.
 */
#include "rewrite/pdf/overlay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pdf/page_text.h"
#include "pdf/stream.h"
#include "pdf_fixture.h"
#include "rewrite/pdf/page.h"
#include "rewrite/pdf/regions.h"
#include "rewrite/pdf/verify.h"

namespace velisk::rewrite {
namespace {

using ::testing::HasSubstr;

TEST(Fitting, WidthsAreHelveticasAndLongTextIsNarrowedThenSetSmallerThenCut) {
  // The standard widths of the eight characters add up to 4557 thousandths, at size 10 that is
  // 45.57.
  EXPECT_NEAR(measureWidth("[NAME_1]", false, 10), 45.57, 1e-9);
  EXPECT_NEAR(measureWidth("[NAME_1]", true, 10), 47.22, 1e-9);
  EXPECT_NEAR(measureWidth("\u00E9\u20AC", false, 10), 11.12, 1e-9);  // WinAnsi é and €

  const double w = measureWidth("[NAME_1]", false, 10);
  struct Case {
    double available;
    std::string text;
    double size, scale;
  };
  // Narrowing stops at 0.72 and the size at 60 percent. With half the room, 10 * 0.5 / 0.72 gives
  // a size of about 6.94. With a fifth, 9.11 units, the bracket, N and ellipsis take 2000 * 6 /
  // 1000 * 0.72 = 8.64, and one more letter would be too wide.
  const Case cases[] = {
      {60, "[NAME_1]", 10, 1},                       // fits
      {0.8 * w, "[NAME_1]", 10, 0.8},                // narrowed
      {0.72 * w, "[NAME_1]", 10, 0.72},              // narrowed as far as it goes
      {0.5 * w, "[NAME_1]", 10 * 0.5 / 0.72, 0.72},  // and set smaller
      {0.2 * w, "[N\u2026", 6, 0.72},                // at 60 % of its size: cut
      {1, "\u2026", 6, 0.72},                        // nothing fits but the ellipsis
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.available);
    fitted f = fitReplacement("[NAME_1]", false, 10, c.available);
    EXPECT_EQ(f.text, c.text);
    EXPECT_NEAR(f.size, c.size, 1e-9);
    EXPECT_NEAR(f.scale, c.scale, 1e-9);
    // Left out for a room of 1, since the ellipsis alone is 4.32 wide.
    if (c.available > 1) {
      EXPECT_LE(measureWidth(f.text, false, f.size) * f.scale, c.available + 0.01);
    }
  }
}

// The overlay written after a page's content, as the page leaves the
// graphics state.
std::string Wrapped(const std::string& content) {
  pdf::testing::PdfBuilder b;
  auto doc = pdf::testing::OpenMemory(b.Page(content));
  return normalizeOverlayForPageCTM(*pdf::pageDictionary(*doc, 1), "X\n");
}

TEST(PageSpace, TheOverlayUndoesWhatThePageLeavesInForce) {
  EXPECT_EQ(Wrapped("q 2 0 0 2 0 0 cm Q"), "X\n");
  // The page maps x to 2x + 10, so the inverse halves and moves by -5, and by -10 for y.
  EXPECT_EQ(Wrapped("q 2 0 0 2 10 20 cm"),
            "q\n0.50000000 -0.00000000 -0.00000000 0.50000000 -5.00000000 -10.00000000 cm\nX\nQ\n");
  // ET does not reset character spacing, so the text state is put back to its defaults before the
  // overlay.
  EXPECT_EQ(Wrapped("BT 2 Tc ET"), "q\n0 Tc 0 Tw 100 Tz 0 Ts 0 Tr\nX\nQ\n");
  // No inverse: left to appendOverlayInPageSpace.
  EXPECT_EQ(Wrapped("0 0 0 0 0 0 cm"), "X\n");
  // The determinant is 1 * 4 - 2 * 2 = 0.
  EXPECT_FALSE(inverseAffine({1, 2, 2, 4, 0, 0}).has_value());
}

TEST(PageSpace, ASingularMatrixIsEscapedBySavingThePageContent) {
  pdf::testing::PdfBuilder b;
  auto doc = pdf::testing::OpenMemory(b.Page("q q 0 0 0 0 0 0 cm"));
  QPDFObjectHandle page = *pdf::pageDictionary(*doc, 1);
  ASSERT_TRUE(appendOverlayInPageSpace(*doc, page, "X\n").has_value());
  auto streams = pdf::pageContentStreams(page);
  ASSERT_EQ(streams.size(), 3u);
  EXPECT_EQ(streams[0].data, "q\n");
  EXPECT_EQ(streams[1].data, "q q 0 0 0 0 0 0 cm");
  // Two Q close what the page left open, the third goes back to the q put in front, where the
  // matrix was still the identity.
  EXPECT_EQ(streams[2].data, "Q\nQ\nQ\nX\n");
  EXPECT_TRUE(isIdentityMatrix(finalPageCTM(page)));
}

TEST(Regions, BoxesAreFractionsFromTheTopLeft) {
  const pageBox box{0, 0, 600, 800};
  std::string out;
  EXPECT_TRUE(regionOverlay(out, box, {.Page = 1, .X = 0.1, .Y = 0.25, .W = 0.5, .H = 0.1}));
  // PDF counts y from the bottom, so the lower edge is 800 * (1 - 0.25 - 0.1) = 520.
  EXPECT_EQ(out, "q\n0 0 0 rg\n60.00 520.00 300.00 80.00 re f\nQ\n");
  out.clear();
  EXPECT_TRUE(regionOverlay(
      out, box,
      {.Page = 1, .X = -1, .Y = 0.5, .W = 2, .H = 0.1, .Style = "label", .Label = "(A)"}));
  EXPECT_THAT(out, HasSubstr("0.00 320.00 600.00 80.00 re f\n"));  // clamped to the page
  EXPECT_THAT(out, HasSubstr("(\\(A\\)) Tj"));
  out.clear();
  // A box without width writes nothing and says so, leaving out untouched.
  EXPECT_FALSE(regionOverlay(out, box, {.Page = 1, .X = 0.1, .Y = 0.1, .W = 0, .H = 0.1}));
  EXPECT_EQ(out, "");
}

TEST(Collisions, OverlapsOnOneBaselineCount) {
  std::vector<pdf::Text> glyphs(3);
  for (auto& g : glyphs) {
    g.Y = g.Baseline = 700;
    g.W = 10;
    g.S = "a";
    g.FontSize = 10;
  }
  glyphs[0].X = 100;
  glyphs[1].X = 109.5;  // half a unit over: not a collision
  glyphs[2].X = 115;    // four units over its neighbour
  EXPECT_EQ(countCollisions(glyphs), 1);
}

}  // namespace
}  // namespace velisk::rewrite

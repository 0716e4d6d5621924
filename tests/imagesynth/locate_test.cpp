// Line location on synthetic rasters: black boxes as words on white.
#include "imagesynth/locate.h"

#include <gtest/gtest.h>

#include <limits>

#include "image/paint.h"

namespace velisk::imagesynth {
namespace {

image::Image White(int w, int h) {
  image::Image img = image::Image::New(w, h, image::Kind::kRGBA);
  image::Fill(img, img.bounds(), {255, 255, 255, 255});
  return img;
}

void Ink(image::Image& img, image::Rect r) { image::Fill(img, r, {0, 0, 0, 255}); }

bool IsRed(const image::Image& img, int x, int y) {
  const uint8_t* p = img.Pixel(x, y);
  return p[0] == 220 && p[1] == 0 && p[2] == 0;
}

TEST(RegionRectTest, FractionsBecomePixels) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const image::Rect bounds{0, 0, 100, 50};
  struct Case {
    anonymize::ImageRegion region;
    image::Rect want;
  } cases[] = {
      {{.X = 0.1, .Y = 0.2, .W = 0.3, .H = 0.4}, {10, 10, 40, 30}},
      {{.X = 0.105, .Y = 0.21, .W = 0.3, .H = 0.4}, {10, 10, 41, 31}},  // far edges round up
      {{.X = 0.5, .Y = 0.5, .W = -0.2, .H = -0.2}, {30, 15, 50, 25}},   // reversed corners
      {{.X = 0.9, .Y = 0.9, .W = 0.5, .H = 0.5}, {90, 45, 100, 50}},    // clipped
      {{.X = 1.2, .Y = 0, .W = 0.1, .H = 0.1}, {}},                     // outside
      {{.X = 0.5, .Y = 0, .W = 0.5, .H = 1}, {50, 0, 100, 50}},         // reaches the right edge
      // A reply's numbers past what an int holds.
      {{.X = 0, .Y = 0, .W = 1e300, .H = 1e300}, {0, 0, 100, 50}},
      {{.X = -1e300, .Y = 0.2, .W = 2e300, .H = 0.4}, {0, 10, 100, 30}},
      {{.X = 1e300, .Y = 0, .W = 1, .H = 1}, {}},
      {{.X = -kInf, .Y = 0, .W = kInf, .H = 1}, {}},  // the far edge is no number
  };
  for (const Case& c : cases) {
    const image::Rect got = regionRect(bounds, c.region);
    EXPECT_EQ(got, c.want) << c.region.X << "," << c.region.Y << " got " << got.x0 << "," << got.y0
                           << "," << got.x1 << "," << got.y1;
  }
}

TEST(InkMaskTest, UsableOnlyForDarkTextOnLightGround) {
  struct Case {
    const char* name;
    int inkRows;   // of 100 rows: black
    int greyRows;  // of 100 rows: grey 170, neither light nor ink
    int darkGrey;  // value for the grey rows
    bool usable;
  } cases[] = {
      {"text on white", 10, 0, 170, true},     {"no ink", 0, 0, 170, false},
      {"ink a quarter", 25, 0, 170, false},    {"ink just under a quarter", 24, 0, 170, true},
      {"light under 70%", 10, 21, 170, false}, {"light exactly 70%", 10, 20, 170, true},
      {"dark background", 10, 80, 100, false},
  };
  for (const Case& c : cases) {
    image::Image img = White(10, 100);
    Ink(img, {0, 0, 10, c.inkRows});
    image::Fill(img, {0, c.inkRows, 10, c.inkRows + c.greyRows},
                {uint8_t(c.darkGrey), uint8_t(c.darkGrey), uint8_t(c.darkGrey), 255});
    auto [mask, ok] = inkMask(img, img.bounds());
    EXPECT_EQ(ok, c.usable) << c.name;
  }
  EXPECT_FALSE(inkMask(White(10, 10), {20, 20, 30, 30}).second) << "empty area";
}

TEST(LinesAroundTest, BlankRowsWithinALineAndBetweenLines) {
  // A region 20 rows tall; its line has a gap of 2 or 3 blank rows.
  for (int gap : {2, 3}) {
    image::Image img = White(400, 200);
    Ink(img, {100, 80, 200, 90});
    Ink(img, {100, 90 + gap, 200, 100 + gap});
    auto [area, lines] = linesAround(img, {100, 80, 200, 100});
    if (gap == 2) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].r, (image::Rect{100, 80, 200, 102}));
    } else {
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0].r, (image::Rect{100, 80, 200, 90}));
      EXPECT_EQ(lines[1].r, (image::Rect{100, 93, 200, 103}));
    }
  }
}

TEST(LinesAroundTest, LinesTooLowOrTooTallAreNoCandidates) {
  // Region height 20: a line must have 5..40 rows.
  struct Case {
    int rows;
    bool kept;
  } cases[] = {{4, false}, {5, true}, {40, true}, {41, false}};
  for (const Case& c : cases) {
    image::Image img = White(600, 300);
    Ink(img, {200, 100, 300, 100 + c.rows});
    auto [area, lines] = linesAround(img, {200, 100, 300, 120});
    EXPECT_EQ(lines.size(), c.kept ? 1u : 0u) << c.rows << " rows";
  }
}

TEST(LinesAroundTest, DarkPictureKeepsNoLines) {
  image::Image img = White(400, 200);
  image::Fill(img, img.bounds(), {60, 60, 60, 255});
  Ink(img, {100, 80, 200, 100});
  EXPECT_TRUE(linesAround(img, {100, 80, 200, 100}).second.empty());
}

TEST(LineWordsTest, ColumnsWithinTheWordGapJoin) {
  // Line height 20: word gap max(4.4 → 4, 3) = 4 blank columns.
  for (int blank : {4, 5}) {
    image::Image img = White(200, 40);
    Ink(img, {10, 10, 30, 30});
    Ink(img, {30 + blank, 10, 60, 30});
    auto [mask, ok] = inkMask(img, img.bounds());
    ASSERT_TRUE(ok);
    auto [line, good] =
        lineWords([&](int x, int y) { return mask.At(x, y); }, img.bounds(), 10, 30, 20);
    ASSERT_TRUE(good);
    EXPECT_EQ(line.words.size(), blank == 4 ? 1u : 2u) << blank << " blank columns";
    EXPECT_EQ(line.r, (image::Rect{10, 10, 60, 30}));
  }
}

TEST(PickWordsTest, FitsTheRunOfWordsThatMatchesTheText) {
  // "Dear Jane Doe, Street": the region roughly covers "Jane Doe".
  const TextLine line{
      {20, 50, 330, 70},
      {{20, 50, 60, 70}, {100, 50, 140, 70}, {150, 50, 180, 70}, {250, 50, 330, 70}}};
  EXPECT_EQ(pickWords(line, "Jane Doe", {90, 45, 200, 75}), (image::Rect{98, 48, 182, 72}));
  // A region that touches no word keeps its own columns over the line's rows.
  const TextLine far{{500, 50, 540, 70}, {{500, 50, 540, 70}}};
  EXPECT_EQ(pickWords(far, "x", {10, 40, 30, 80}), (image::Rect{8, 48, 32, 72}));
}

TEST(CoverWordsTest, WordsMostlyInsideTheRegionAreKept) {
  // A line of spaced digits: every glyph is a word of its own, more than
  // pickWords takes for a text of 22 characters on so low a line.
  TextLine line{{100, 50, 100 + 21 * 14 + 9, 68}, {}};
  for (int i = 0; i < 22; ++i) line.words.push_back({100 + 14 * i, 50, 100 + 14 * i + 9, 68});
  const image::Rect region{96, 46, 100 + 22 * 14 + 3, 72};
  const image::Rect picked = pickWords(line, "DE89 3704 0044 0532 0130 00", region);
  EXPECT_LT(picked.x1, line.r.x1) << "pickWords alone stops short";
  EXPECT_EQ(coverWords(line, picked, region), (image::Rect{98, 48, 100 + 21 * 14 + 9 + 2, 70}));
  // A word only grazed by the region stays out.
  const image::Rect graze{96, 46, 100 + 14 * 21 + 4, 72};
  EXPECT_EQ(coverWords(line, picked, graze).x1, std::max(picked.x1, 100 + 14 * 20 + 9 + 2));
}

TEST(SpanLinesTest, TakesLinesWithinOneRegionHeight) {
  const std::vector<TextLine> lines = {
      {{0, 10, 300, 30}, {}}, {{0, 40, 300, 60}, {}}, {{0, 200, 300, 220}, {}}};
  EXPECT_EQ(spanLines(lines, {50, 40, 100, 60}), (image::Rect{48, 8, 102, 62}));
}

TEST(MarkLineTest, FrameInsideTheBoxAndLabelBesideIt) {
  image::Image img = White(300, 100);
  markLine(img, {100, 40, 200, 60}, 7);
  EXPECT_TRUE(IsRed(img, 100, 40));
  EXPECT_TRUE(IsRed(img, 101, 59));
  EXPECT_TRUE(IsRed(img, 199, 50));
  EXPECT_FALSE(IsRed(img, 150, 50)) << "the inside stays";
  // Label 11 × 15 doubled: 22 × 30, its right edge 2 left of the box,
  // centred vertically (40 + (20 - 30) / 2 = 35).
  EXPECT_TRUE(IsRed(img, 76, 35));
  EXPECT_TRUE(IsRed(img, 77, 64));
  EXPECT_FALSE(IsRed(img, 75, 50));
  EXPECT_FALSE(IsRed(img, 98, 50));
  int white = 0;
  for (int y = 35; y < 65; ++y) {
    for (int x = 76; x < 98; ++x) white += img.Pixel(x, y)[1] > 200;
  }
  EXPECT_GT(white, 20) << "the digit is written in white";

  // Near the left edge the label goes to the right of the box; near the
  // top it is held inside the raster.
  image::Image edge = White(300, 100);
  markLine(edge, {5, 0, 60, 10}, 12);
  EXPECT_TRUE(IsRed(edge, 62, 0));
  EXPECT_TRUE(IsRed(edge, 62 + 2 * 18 - 1, 29));
  EXPECT_FALSE(IsRed(edge, 62 + 2 * 18, 15));
  EXPECT_FALSE(IsRed(edge, 3, 5));
}

}  // namespace
}  // namespace velisk::imagesynth

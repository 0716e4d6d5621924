#include "extract/ink.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace velisk::extract {
namespace {

image::Image Page(int w, int h, uint8_t grey = 255) {
  image::Image img = image::Image::New(w, h, image::Kind::kRGB);
  std::fill(img.pix.begin(), img.pix.end(), grey);
  return img;
}

void Fill(image::Image& img, int x0, int y0, int x1, int y1, uint8_t v = 0) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      uint8_t* p = img.Pixel(x, y);
      p[0] = p[1] = p[2] = v;
    }
  }
}

// A printed line at (100, 100)-(390, 130): glyph blocks 20 pixels wide,
// too short to pass for a rule.
void PrintLine(image::Image& img) {
  for (int x = 100; x < 390; x += 30) Fill(img, x, 100, x + 20, 130);
}

ocr::Result Line(float x1, float y1, float x2, float y2) {
  ocr::Result r;
  r.BBox = {x1, y1, x2, y2};
  return r;
}

// A 1000 × 800 page (cells of one pixel) with a printed line that OCR read.
struct PageCase {
  std::string name;
  std::function<void(image::Image&)> draw;
  std::vector<ocr::BBox> want;
};

TEST(UnreadInk, FindsMarksThatOcrDidNotRead) {
  const std::vector<PageCase> cases = {
      {"signature away from the text, box reaches 4 cells beyond the ink",
       [](image::Image& p) { Fill(p, 600, 500, 630, 530); },
       {{596, 496, 634, 534}}},
      {"clipped by the picture's edge",
       [](image::Image& p) { Fill(p, 980, 780, 1000, 800); },
       {{976, 776, 1000, 800}}},
      {"ink within a fifth of the line height around the line is not reported",
       [](image::Image& p) { Fill(p, 380, 131, 405, 136); },
       {}},
      {"a rule longer than max(40, n/12) cells is no ink",
       [](image::Image& p) { Fill(p, 100, 300, 900, 310); },
       {}},
      {"a shorter stroke is",
       [](image::Image& p) { Fill(p, 100, 300, 170, 310); },
       {{96, 296, 174, 314}}},
      {"a speck gives nothing", [](image::Image& p) { Fill(p, 700, 700, 707, 707); }, {}},
      {"two marks less than 24 cells apart are one box",
       [](image::Image& p) {
         Fill(p, 600, 500, 630, 530);
         Fill(p, 650, 540, 680, 570);
       },
       {{596, 496, 684, 574}}},
      {"marks far apart stay apart",
       [](image::Image& p) {
         Fill(p, 600, 500, 630, 530);
         Fill(p, 800, 700, 830, 730);
       },
       {{596, 496, 634, 534}, {796, 696, 834, 734}}},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    image::Image page = Page(1000, 800);
    PrintLine(page);
    c.draw(page);
    auto [paper, ink] = UnreadInk(page, {Line(100, 100, 400, 130)});
    EXPECT_TRUE(paper);
    EXPECT_EQ(ink, c.want);
  }
}

TEST(UnreadInk, PrintedTextWithoutItsOcrLineCountsAsInk) {
  image::Image page = Page(1000, 800);
  PrintLine(page);
  auto [paper, ink] = UnreadInk(page, {});
  EXPECT_TRUE(paper);
  EXPECT_EQ(ink, (std::vector<ocr::BBox>{{96, 96, 394, 134}}));
}

TEST(UnreadInk, PicturesThatAreNoPaper) {
  std::mt19937 rng(7);
  image::Image photo = Page(400, 300);
  for (uint8_t& b : photo.pix) b = static_cast<uint8_t>(rng());
  image::Image dark = Page(400, 300, 60);
  Fill(dark, 100, 100, 160, 160, 255);
  const image::Image empty;
  for (const image::Image* img : std::vector<const image::Image*>{&photo, &dark, &empty}) {
    auto [paper, ink] = UnreadInk(*img, {});
    EXPECT_FALSE(paper);
    EXPECT_TRUE(ink.empty());
  }
}

TEST(UnreadInk, LargePicturesAreJudgedOnCoarseCells) {
  // 4000 × 2000: cells of 4 pixels, so the same mark gives a box in
  // picture pixels, 4 cells (16 pixels) beyond the ink.
  image::Image page = Page(4000, 2000);
  Fill(page, 2400, 1000, 2520, 1120);
  auto [paper, ink] = UnreadInk(page, {});
  EXPECT_TRUE(paper);
  EXPECT_EQ(ink, (std::vector<ocr::BBox>{{2384, 984, 2536, 1136}}));
}

TEST(JoinBoxes, KeepsMergingUntilNothingIsNear) {
  // a and c merge in the first pass; the grown a reaches b only then.
  const std::vector<ocr::BBox> boxes = {{0, 0, 10, 10}, {30, 0, 40, 10}, {14, 0, 26, 10}};
  EXPECT_EQ(joinBoxes(boxes, 5), (std::vector<ocr::BBox>{{0, 0, 40, 10}}));
  EXPECT_EQ(joinBoxes(boxes, 3).size(), 3u);
}

}  // namespace
}  // namespace velisk::extract

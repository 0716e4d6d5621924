/*
 * Checks blurring, filling and resizing of pictures. Seeded noise gives most inputs; the blur must
 * equal a slow reference exactly, and copies taken beforehand show that pixels outside a rectangle
 * stay as they were. The resize cases use sources whose correct output is known in advance:
 * aligned sample centres, a flat grey and a half transparent picture.
 */
#include "image/paint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "image/resize.h"

namespace velisk::image {
namespace {

Image Noise(int w, int h, Kind kind, unsigned seed) {
  Image img = Image::New(w, h, kind);
  std::mt19937 rng(seed);
  for (auto& b : img.pix) b = static_cast<uint8_t>(rng());
  return img;
}

// The box pass written the slow way: each output the mean of its window,
// positions beyond the rectangle taking its nearest edge pixel.
void ReferencePass(Image& img, Rect r, int radius, bool horizontal) {
  // Reads come from a copy, since img is overwritten as the pass goes and later windows must still
  // see the old values.
  const Image src = img;
  const int c = img.channels();
  for (int y = r.y0; y < r.y1; ++y) {
    for (int x = r.x0; x < r.x1; ++x) {
      for (int k = 0; k < c; ++k) {
        int sum = 0;
        for (int i = -radius; i <= radius; ++i) {
          const int sx = horizontal ? std::clamp(x + i, r.x0, r.x1 - 1) : x;
          const int sy = horizontal ? y : std::clamp(y + i, r.y0, r.y1 - 1);
          sum += src.Pixel(sx, sy)[k];
        }
        img.Pixel(x, y)[k] = static_cast<uint8_t>(sum / (2 * radius + 1));
      }
    }
  }
}

TEST(PaintTest, BlurMatchesTheBoxFilterInsideTheRectangleOnly) {
  for (Kind kind : {Kind::kGray, Kind::kRGB, Kind::kRGBA}) {
    // A rectangle narrower than the window, at an odd offset, plus the
    // strip boundary of the vertical pass.
    const Rect rect{3, 5, 3 + 21, 5 + 70};
    Image fast = Noise(40, 90, kind, 7);
    Image slow = fast;
    Blur(fast, rect);
    const int radius = BlurRadius(rect);
    // Radius 12 makes a window of 25, wider than the rectangle's 21 columns, so edge pixels get
    // repeated even for the middle column.
    ASSERT_EQ(radius, 12);
    // Each pass truncates its mean, so rounding loss builds up over the six passes and an exact
    // match has to reproduce it.
    for (int round = 0; round < 3; ++round) {
      ReferencePass(slow, rect, radius, true);
      ReferencePass(slow, rect, radius, false);
    }
    EXPECT_TRUE(fast.SamePixels(slow)) << Channels(kind);
  }
}

TEST(PaintTest, BlurRadiusFollowsTheRectangleSize) {
  EXPECT_EQ(BlurRadius({0, 0, 100, 40}), 12);
  EXPECT_EQ(BlurRadius({0, 0, 300, 400}), 60);
  EXPECT_EQ(BlurRadius({0, 0, 1000, 600}), 80);
}

TEST(PaintTest, BlurAndFillClipToThePictureAndLeaveTheRestAlone) {
  Image img = Noise(30, 20, Kind::kRGBA, 3);
  const Image before = img;
  Blur(img, {-10, -10, 0, 50});  // outside: nothing happens
  EXPECT_TRUE(img.SamePixels(before));
  // Clipped to the 30 × 20 picture this leaves x 20 to 29 and y 10 to 19, the corner the loop
  // skips.
  Blur(img, {20, 10, 90, 90});
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 30; ++x) {
      if (x >= 20 && y >= 10) continue;
      ASSERT_EQ(0, std::memcmp(img.Pixel(x, y), before.Pixel(x, y), 4)) << x << "," << y;
    }
  }
  // Clipping leaves columns 25 to 29 and rows 0 to 2, so (29, 2) is the last filled pixel, and
  // (24, 2) and (29, 3) lie just beyond.
  Fill(img, {25, -5, 100, 3}, kCoverColor);
  EXPECT_EQ(img.Pixel(29, 2)[0], 230);
  EXPECT_EQ(img.Pixel(29, 2)[3], 255);
  EXPECT_EQ(0, std::memcmp(img.Pixel(24, 2), before.Pixel(24, 2), 4));
  EXPECT_EQ(0, std::memcmp(img.Pixel(29, 3), before.Pixel(29, 3), 4));

  Image gray = Image::New(4, 4, Kind::kGray);
  Fill(gray, gray.bounds(), Color{255, 0, 0});
  EXPECT_EQ(gray.Pixel(1, 1)[0], 76);  // luma of pure red
}

TEST(ResizeTest, CatmullRomInterpolatesAndKeepsFlatAreasFlat) {
  const Image src = Noise(10, 6, Kind::kRGB, 11);
  const Image up = Resize(src, 30, 18);
  ASSERT_EQ(up.width, 30);
  ASSERT_EQ(up.height, 18);
  // Three times larger: every third pixel sits on a source pixel's centre,
  // where an interpolating kernel gives the sample itself.
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 10; ++x) {
      // The output centre 3x + 1.5 divided by 3 is x + 0.5, the centre of source pixel x.
      EXPECT_EQ(0, std::memcmp(up.Pixel(3 * x + 1, 3 * y + 1), src.Pixel(x, y), 3))
          << x << "," << y;
    }
  }
  Image flat = Image::New(50, 40, Kind::kGray);
  Fill(flat, flat.bounds(), Color{90, 90, 90});
  const Image small = Resize(flat, 7, 3);
  for (uint8_t v : small.pix) EXPECT_EQ(v, 90);
  EXPECT_TRUE(Resize(src, 0, 5).empty());
}

TEST(ResizeTest, TransparentPixelsLendNoColour) {
  Image img = Image::New(20, 20, Kind::kRGBA);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      uint8_t* p = img.Pixel(x, y);
      if (x < 10)
        p[0] = 255, p[3] = 0;  // invisible red
      else
        p[2] = 255, p[3] = 255;  // blue
    }
  }
  const Image small = Resize(img, 5, 5);
  for (int x = 0; x < 5; ++x) {
    const uint8_t* p = small.Pixel(x, 2);
    if (p[3] < 16) continue;
    // Output column 2 covers source columns 8 to 11, half invisible red and half blue; averaging
    // without regard to alpha would give a red near 127.
    EXPECT_LE(p[0], 2) << x;
    EXPECT_GE(p[2], 250) << x;
  }
}

}  // namespace
}  // namespace velisk::image

#include "ocr/crop.h"

#include <gtest/gtest.h>

#include <random>

#include "ocr/pipeline.h"

namespace velisk::ocr {
namespace {

Image Ramp(int w, int h) {
  Image img = Image::New(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.bgr(x, y);
      p[0] = static_cast<uint8_t>(x * 2), p[1] = static_cast<uint8_t>(y * 5), p[2] = 7;
    }
  }
  return img;
}

TEST(CropTest, AxisAlignedCropEndsOnTheQuadrilateralsEdges) {
  const Image src = Ramp(120, 40);
  auto [crop, warp] = cropRotated(src, {Point{0, 0}, Point{99, 0}, Point{99, 19}, Point{0, 19}});
  ASSERT_EQ(crop.W, 99);
  ASSERT_EQ(crop.H, 19);
  EXPECT_FALSE(warp.rot90);
  // Within one step of truncation: the homography's own rounding may land
  // a hair below the exact position.
  for (int y : {0, 7, 18}) {
    for (int x : {0, 33, 98}) {
      const auto want = sampleBilinear(src, x * 99.0 / 98, y * 19.0 / 18);
      EXPECT_NEAR(crop.bgr(x, y)[0], want[0], 1) << x << "," << y;
      EXPECT_NEAR(crop.bgr(x, y)[1], want[1], 1) << x << "," << y;
    }
  }
}

TEST(CropTest, TallCropsTakeAQuarterTurnFromRatioOneAndAHalf) {
  const Image src = Ramp(60, 60);
  auto [tall, w1] = cropRotated(src, {Point{0, 0}, Point{20, 0}, Point{20, 30}, Point{0, 30}});
  EXPECT_TRUE(w1.rot90);
  EXPECT_EQ(tall.W, 30);
  EXPECT_EQ(tall.H, 20);
  auto [short_, w2] = cropRotated(src, {Point{0, 0}, Point{20, 0}, Point{20, 29}, Point{0, 29}});
  EXPECT_FALSE(w2.rot90);
  EXPECT_EQ(short_.H, 29);
  // The turn: the input's left column, bottom to top, is the output's top row.
  const Image r = rotate90CCW(Ramp(2, 3));
  EXPECT_EQ(r.W, 3);
  EXPECT_EQ(r.bgr(0, 0)[1], Ramp(2, 3).bgr(0, 2)[1]);
}

TEST(CropTest, SamplingOutsideIsBlackAndTheLastPixelIsReachable) {
  const Image src = Ramp(10, 6);
  EXPECT_EQ(sampleBilinear(src, 9, 5)[0], src.bgr(9, 5)[0]);
  EXPECT_EQ(sampleBilinear(src, 9, 5)[1], src.bgr(9, 5)[1]);
  for (auto [x, y] : {std::pair{-0.01, 1.0}, {1.0, -0.01}, {10 - 0.99, 1.0}, {1.0, 6 - 0.99}}) {
    EXPECT_EQ(sampleBilinear(src, x, y), (std::array<uint8_t, 3>{0, 0, 0}));
  }
  // A one-pixel source: the only pixel, never a read beyond it.
  Image one = Image::New(1, 1);
  one.Px = {9, 8, 7};
  EXPECT_EQ(sampleBilinear(one, 0, 0), (std::array<uint8_t, 3>{9, 8, 7}));
}

TEST(CropTest, CollinearCornersFallBackToTheIdentityWarp) {
  const Image src = Ramp(50, 50);
  auto [crop, warp] = cropRotated(src, {Point{0, 0}, Point{30, 0}, Point{20, 0}, Point{10, 0}});
  ASSERT_FALSE(warp.rot90);
  EXPECT_EQ(crop.W, 30);
  EXPECT_EQ(warp.h, (Mat3{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(crop.bgr(3, 2)[0], src.bgr(3, 2)[0]);
  EXPECT_EQ(invert3x3(Mat3{1, 2, 3, 2, 4, 6, 1, 1, 1}), (Mat3{0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

// White crop with a dark block of ink at [x0, x1] × [y0, y1].
Image Inked(int w, int h, int x0, int y0, int x1, int y1) {
  Image img = Image::New(w, h);
  std::fill(img.Px.begin(), img.Px.end(), 255);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      uint8_t* p = img.bgr(x, y);
      p[0] = p[1] = p[2] = 20;
    }
  }
  return img;
}

TEST(CropTest, TrimKeepsAMarginAroundInkAndSaysWhere) {
  auto [t, tx, ty] = trimCropOffset(Inked(200, 48, 40, 10, 160, 30));
  EXPECT_EQ(tx, 38);  // margin max(2, 48 / 24) = 2
  EXPECT_EQ(ty, 8);
  EXPECT_EQ(t.W, 125);
  EXPECT_EQ(t.H, 25);
  struct Case {
    const char* name;
    Image crop;
  };
  const Case untouched[] = {
      {"7 pixels high", Inked(100, 7, 10, 1, 90, 5)},
      {"ink everywhere", Inked(100, 40, 0, 0, 99, 39)},
      {"ink narrower than a third", Inked(90, 40, 10, 5, 38, 35)},
      {"ink lower than a quarter", Inked(90, 40, 10, 5, 80, 13)},
      {"no ink", Inked(90, 40, 0, 0, -1, -1)},
  };
  for (const Case& c : untouched) {
    auto [same, x, y] = trimCropOffset(c.crop);
    EXPECT_EQ(same, c.crop) << c.name;
    EXPECT_EQ(x + y, 0) << c.name;
  }
  Image border = Inked(30, 20, 5, 5, 25, 15);
  EXPECT_EQ(cropBackground(border), (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(cropBackground(Image{}), (std::array<uint8_t, 3>{255, 255, 255}));
}

TEST(CropTest, CropPointsMapBackToWhereTheyCameFrom) {
  // Random quadrilaterals near a line's shape, with quarter turns, half turns
  // and trims: a point of the final crop must map back onto the source point
  // that the warp sent there.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> jitter(-6, 6);
  for (int round = 0; round < 200; ++round) {
    const bool tall = round % 3 == 0;
    const double w = tall ? 30 : 160, h = tall ? 120 : 32;
    const double x = 40 + jitter(rng), y = 50 + jitter(rng);
    const Quad q = {Point{float(x + jitter(rng)), float(y + jitter(rng))},
                    Point{float(x + w + jitter(rng)), float(y + jitter(rng))},
                    Point{float(x + w + jitter(rng)), float(y + h + jitter(rng))},
                    Point{float(x + jitter(rng)), float(y + h + jitter(rng))}};
    const Image src = Ramp(300, 300);
    auto [crop, warp] = cropRotated(src, q);
    ASSERT_EQ(warp.rot90, tall);
    const int trimX = round % 5, trimY = round % 4;
    cropChain chain;
    chain.warpH = warp.warpH;
    chain.rot90 = warp.rot90;
    chain.inv = invert3x3(warp.h);
    chain.trimX = trimX;
    chain.trimY = trimY;
    chain.cropW = crop.W - trimX;
    chain.cropH = crop.H - trimY;
    chain.rotated = round % 2 == 1;
    // A point of the untrimmed, unturned crop and where the warp took it from.
    const double cx = 3 + round % 11, cy = 2 + round % 7;
    double wx = cx, wy = cy;
    if (warp.rot90) wx = cy, wy = warp.warpH - 1 - cx;
    const auto [sx, sy] = applyProjective(chain.inv, wx, wy);
    const auto sampled = sampleBilinear(src, sx, sy);
    ASSERT_TRUE(std::equal(sampled.begin(), sampled.end(), crop.bgr(int(cx), int(cy)))) << round;
    // The same point in the final crop's coordinates.
    double fx = cx - trimX, fy = cy - trimY;
    if (chain.rotated) fx = chain.cropW - 1 - fx, fy = chain.cropH - 1 - fy;
    const Point back = chain.toImage(fx, fy);
    ASSERT_NEAR(back.X, sx, 1e-3) << round;
    ASSERT_NEAR(back.Y, sy, 1e-3) << round;
    // And the warp sends the source point to the crop point.
    const auto [ux, uy] = applyProjective(warp.h, sx, sy);
    ASSERT_NEAR(ux, wx, 1e-6) << round;
    ASSERT_NEAR(uy, wy, 1e-6) << round;
  }
}

}  // namespace
}  // namespace velisk::ocr

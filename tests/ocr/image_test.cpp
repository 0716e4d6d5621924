/*
 * Checks the pixel helpers that stand between a decoded picture and the models' input. Pictures of
 * several layouts become tightly packed blue-green-red images, which are then resized or turned,
 * and finally written as planar float tensors with red first. Small inputs with values worked out
 * by hand pin the channel order, the rounding and the padding.
 */
#include "ocr/image.h"

#include <gtest/gtest.h>

namespace velisk::ocr {
namespace {

TEST(OcrImageTest, FromImageCopiesStoredColourAndIgnoresAlpha) {
  image::Image rgba = image::Image::New(2, 1, image::Kind::kRGBA);
  // The second pixel has alpha 0 yet must keep its colour, so nothing is blended or multiplied by
  // alpha.
  const uint8_t px[] = {10, 20, 30, 255, 200, 100, 50, 0};
  std::copy(std::begin(px), std::end(px), rgba.pix.begin());
  EXPECT_EQ(FromImage(rgba).Px, (std::vector<uint8_t>{30, 20, 10, 50, 100, 200}));

  image::Image gray = image::Image::New(2, 2, image::Kind::kGray);
  gray.pix = {1, 2, 3, 4};
  EXPECT_EQ(FromImage(gray).Px, (std::vector<uint8_t>{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}));

  image::Image padded;  // a stride wider than the row
  padded.width = 1, padded.height = 2, padded.stride = 5, padded.kind = image::Kind::kRGB;
  // Each row is 3 colour bytes and 2 filler bytes of 9, which must not reach the result.
  padded.pix = {1, 2, 3, 9, 9, 4, 5, 6, 9, 9};
  EXPECT_EQ(FromImage(padded).Px, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
}

Image Gray(int w, int h, std::vector<uint8_t> values) {
  Image img = Image::New(w, h);
  for (size_t i = 0; i < values.size(); ++i) {
    img.Px[i * 3] = img.Px[i * 3 + 1] = img.Px[i * 3 + 2] = values[i];
  }
  return img;
}

TEST(OcrImageTest, ResizeBilinearTruncatesAndHandlesSinglePixelSources) {
  const Image src = Gray(4, 2, {0, 100, 200, 255, 0, 100, 200, 255});
  // Each target pixel lies midway between two source pixels: (0 + 100) / 2 = 50, and (200 + 255) /
  // 2 = 227.5, which is cut to 227.
  EXPECT_EQ(resizeBilinear(src, 2, 2), Gray(2, 2, {50, 227, 50, 227}));
  EXPECT_EQ(resizeBilinear(src, 4, 2), src);
  // One column or one row is repeated rather than read beyond.
  EXPECT_EQ(resizeBilinear(Gray(1, 1, {77}), 3, 2), Gray(3, 2, {77, 77, 77, 77, 77, 77}));
  EXPECT_EQ(resizeBilinear(Gray(1, 2, {0, 200}), 2, 4).Px[0], 0);
  EXPECT_EQ(resizeBilinear(Gray(3, 1, {0, 100, 200}), 3, 3),
            Gray(3, 3, {0, 100, 200, 0, 100, 200, 0, 100, 200}));
}

TEST(OcrImageTest, HalfTurnTwiceIsIdentity) {
  Image img = Image::New(3, 2);
  for (size_t i = 0; i < img.Px.size(); ++i) img.Px[i] = static_cast<uint8_t>(i * 11);
  const Image turned = rotate180(img);
  EXPECT_EQ(turned.bgr(0, 0)[0], img.bgr(2, 1)[0]);
  EXPECT_EQ(rotate180(turned), img);
}

TEST(OcrImageTest, TensorsArePlanarRgbNormalised) {
  Image white = Gray(1, 1, {255});
  // The buffer starts at 7 so that the zeros in the padding columns are proven to be written, not
  // left over.
  std::vector<float> t(9, 7);
  matToCHWMeanStdPadded(t.data(), white, 1, 3, 1);
  EXPECT_EQ(t, (std::vector<float>{1, 0, 0, 1, 0, 0, 1, 0, 0}));

  Image px = Image::New(2, 1);
  px.bgr(1, 0)[0] = 255;  // blue of the second pixel
  std::vector<float> d(6);
  matToCHWImageNet(d.data(), px);
  // Each plane has two values, so indices 0, 2 and 4 are the black first pixel in red, green and
  // blue, and index 5 is the second pixel's blue.
  EXPECT_FLOAT_EQ(d[0], -0.485f / 0.229f);
  EXPECT_FLOAT_EQ(d[2], -0.456f / 0.224f);
  EXPECT_FLOAT_EQ(d[4], -0.406f / 0.225f);
  EXPECT_FLOAT_EQ(d[5], (1 - 0.406f) / 0.225f);  // blue lands in plane 2
}

}  // namespace
}  // namespace velisk::ocr

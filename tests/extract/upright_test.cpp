#include "extract/upright.h"

#include <gtest/gtest.h>

#include "image/codec.h"

namespace velisk::extract {
namespace {

// A point found on the picture turned by image::Upright maps back onto the
// pixel it came from.
TEST(Upright, TurnedPointsMapBackOntoTheStoredPicture) {
  const int w = 100, h = 40;
  image::Image picture = image::Image::New(w, h, image::Kind::kGray);
  picture.Pixel(10, 5)[0] = 255;
  for (int orientation : {6, 8}) {
    SCOPED_TRACE(orientation);
    const image::Image turned = image::Upright(picture, orientation);
    ASSERT_EQ(turned.width, h);
    ASSERT_EQ(turned.height, w);
    int found = 0;
    for (int y = 0; y < turned.height; ++y) {
      for (int x = 0; x < turned.width; ++x) {
        if (turned.Pixel(x, y)[0] != 255) continue;
        ++found;
        const ocr::Point back = unturn({x + 0.5f, y + 0.5f}, orientation, w, h);
        EXPECT_FLOAT_EQ(back.X, 10.5f);
        EXPECT_FLOAT_EQ(back.Y, 5.5f);
      }
    }
    EXPECT_EQ(found, 1);
  }
  EXPECT_EQ(unturn({3, 4}, 1, w, h), (ocr::Point{3, 4}));
}

}  // namespace
}  // namespace velisk::extract

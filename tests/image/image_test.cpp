/*
 * Checks pixel-level picture operations on tiny hand-built images whose results can be worked out
 * on paper. A padded RGB source goes through conversion, cropping and pasting, format detection is
 * fed bare leading bytes, and one marked pixel is followed through eight orientations. The cases
 * share no state, so each can run alone.
 */
#include "image/image.h"

#include <gtest/gtest.h>

#include "image/codec.h"
#include "image/format.h"

namespace velisk::image {
namespace {

TEST(ImageTest, ConvertCropAndPasteHonourStrideAndKinds) {
  // A padded stride, as a decoder may leave it.
  Image img;
  img.width = 3, img.height = 2, img.kind = Kind::kRGB, img.stride = 16;
  // A row holds 3 × 3 = 9 pixel bytes and 7 of padding; the 0xee filler would show up in the
  // results if the buffer were walked without the stride.
  img.pix.assign(32, 0xee);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = img.Pixel(x, y);
      p[0] = 10 * x, p[1] = 100 + y, p[2] = 200;
    }
  }
  const Image rgba = Convert(img, Kind::kRGBA);
  EXPECT_EQ(rgba.stride, 12);
  EXPECT_EQ(rgba.Pixel(2, 1)[0], 20);
  EXPECT_EQ(rgba.Pixel(2, 1)[3], 255);
  EXPECT_TRUE(Convert(rgba, Kind::kRGB).SamePixels(img));
  const Image gray = Convert(img, Kind::kGray);
  EXPECT_EQ(gray.Pixel(0, 0)[0], Luma(0, 100, 200));

  const Image part = Crop(img, {1, 1, 10, 10});
  ASSERT_EQ(part.width, 2);
  ASSERT_EQ(part.height, 1);
  EXPECT_EQ(part.Pixel(1, 0)[0], 20);

  Image canvas = Image::New(4, 4, Kind::kRGBA);
  Paste(canvas, img, 2, 3);  // converted, clipped to 2 × 1
  // With its corner at (2, 3), img lands here with its pixel (1, 0), whose red is 10 × 1.
  EXPECT_EQ(canvas.Pixel(3, 3)[0], 10);
  EXPECT_EQ(canvas.Pixel(3, 3)[3], 255);
  EXPECT_EQ(canvas.Pixel(1, 3)[3], 0);
  Paste(canvas, img, -3, -2);  // wholly outside: nothing changes
}

TEST(ImageTest, FormatsAreRecognisedByTheirFirstBytes) {
  // The TIFF and RIFF entries need explicit lengths because a NUL byte would end the literal; the
  // two RIFF ones differ only from byte 8 on.
  const std::pair<std::string, Format> cases[] = {
      {std::string("\x89PNG\r\n\x1a\nxxxx", 12), Format::kPNG},
      {"\xff\xd8\xff\xe0", Format::kJPEG},
      {"GIF89a..", Format::kGIF},
      {"GIF87a..", Format::kGIF},
      {"BM......", Format::kBMP},
      {std::string("II*\0", 4), Format::kTIFF},
      {std::string("MM\0*", 4), Format::kTIFF},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), Format::kWebP},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), Format::kUnknown},
      {"GIF90a", Format::kUnknown},
      {"", Format::kUnknown},
  };
  for (const auto& [bytes, format] : cases) {
    EXPECT_EQ(FormatOf(bytes), format) << FormatName(format);
  }
}

TEST(ImageTest, UprightMovesTheTopLeftPixelWhereTheOrientationSays) {
  // 3 × 2 picture with a marked top-left pixel; where it ends up per tag.
  Image img = Image::New(3, 2, Kind::kGray);
  img.Pixel(0, 0)[0] = 255;
  struct Case {
    int orientation, w, x, y;
  };
  // Orientations 5 to 8 swap the sides, so the width becomes 2; 6, a quarter turn clockwise, takes
  // (0, 0) to (1, 0).
  for (const Case& c : {Case{1, 3, 0, 0}, Case{2, 3, 2, 0}, Case{3, 3, 2, 1}, Case{4, 3, 0, 1},
                        Case{5, 2, 0, 0}, Case{6, 2, 1, 0}, Case{7, 2, 1, 2}, Case{8, 2, 0, 2}}) {
    const Image up = Upright(img, c.orientation);
    ASSERT_EQ(up.width, c.w) << c.orientation;
    EXPECT_EQ(up.Pixel(c.x, c.y)[0], 255) << c.orientation;
  }
}

}  // namespace
}  // namespace velisk::image

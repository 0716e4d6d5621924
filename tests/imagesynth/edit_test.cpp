// The geometry of crop edits and the pasting of changed pixels.
#include "imagesynth/edit.h"

#include <gtest/gtest.h>

#include "image/paint.h"

namespace velisk::imagesynth {
namespace {

TEST(EditCropTest, MarginsAndALongerReplacement) {
  const image::Rect bounds{0, 0, 1000, 1000}, text{100, 100, 200, 120};        // h 20, w 100
  EXPECT_EQ(editCrop(bounds, text, 10, 15), (image::Rect{20, 70, 330, 150}));  // 5 × 100 / 10 more
  EXPECT_EQ(editCrop(bounds, text, 10, 6), (image::Rect{20, 70, 280, 150}));   // never narrower
  EXPECT_EQ(editCrop(bounds, {0, 0, 10, 4}, 3, 3),
            (image::Rect{0, 0, 42, 16}));  // small text, clipped
}

TEST(EditBandTest, OnLineAndLoose) {
  const image::Rect crop{20, 70, 330, 150}, text{100, 100, 200, 120};
  EXPECT_EQ(editBand(crop, text, true), (image::Rect{90, 96, 330, 124}));
  EXPECT_EQ(editBand(crop, text, false), (image::Rect{20, 85, 330, 135}));
}

TEST(ClipBandTest, StopsAtNeighboursOnTheSameRow) {
  const image::Rect band{20, 85, 330, 135}, text{100, 100, 200, 120};
  const std::vector<image::Rect> located = {
      text,
      {250, 102, 300, 118},  // right neighbour
      {30, 100, 90, 120},    // left neighbour
      {210, 300, 260, 320},  // another row
      {210, 128, 260, 150},  // overlaps the band by 7 rows, under half of 20
  };
  EXPECT_EQ(clipBand(band, text, located), (image::Rect{90, 85, 250, 135}));
}

TEST(EditSidesTest, Cases) {
  struct Case {
    int w, h, text;
    int wantW, wantH;
  } cases[] = {
      {200, 60, 20, 768, 224},    // longer side towards 768
      {2000, 100, 10, 1024, 64},  // at most 1024, at least 64
      {10, 10, 1, 64, 64},        // at most four times
      {300, 80, 10, 1024, 272},   // small text scaled towards 40 pixels
  };
  for (const Case& c : cases) {
    auto [w, h] = editSides(c.w, c.h, c.text);
    EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
  }
}

image::Image Flat(int w, int h, uint8_t v) {
  image::Image img = image::Image::New(w, h, image::Kind::kRGBA);
  image::Fill(img, img.bounds(), {v, v, v, 255});
  return img;
}

TEST(MaskChangedTest, ThresholdAndWidening) {
  const image::Image source = Flat(100, 100, 200);
  const image::Rect crop{20, 20, 80, 80}, band{30, 40, 70, 60};
  image::Image edited = Flat(60, 60, 200);

  uint8_t* p = edited.Pixel(30, 30);   // picture (50, 50), inside the band
  p[0] = 220, p[1] = 220, p[2] = 220;  // differs by 60 in all: unchanged
  EXPECT_FALSE(maskChanged(source, edited, crop, band));
  p[2] = 221;
  auto m = maskChanged(source, edited, crop, band);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->count, 25);

  // A change at the band's corner widens only inside the band; a change
  // outside the band is ignored.
  image::Image corner = Flat(60, 60, 200);
  corner.Pixel(10, 20)[0] = 0;  // picture (30, 40)
  corner.Pixel(5, 5)[0] = 0;    // picture (25, 25): outside the band
  m = maskChanged(source, corner, crop, band);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->count, 9);
}

TEST(PasteChangedTest, OnlyMaskedPixelsOfTheBandChange) {
  const image::Image source = Flat(100, 100, 200);
  const image::Rect crop{20, 20, 80, 80}, band{30, 40, 70, 60};
  image::Image edited = Flat(60, 60, 0);  // the model changed everything
  image::Image target = source;
  EXPECT_EQ(pasteChanged(target, source, edited, crop, band), 40 * 20);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      const bool inBand = x >= 30 && x < 70 && y >= 40 && y < 60;
      ASSERT_EQ(target.Pixel(x, y)[0], inBand ? 0 : 200) << x << "," << y;
    }
  }
  image::Image same = target;
  EXPECT_EQ(pasteChanged(same, source, Flat(60, 60, 200), crop, band), 0);
  EXPECT_TRUE(same.SamePixels(target));
}

}  // namespace
}  // namespace velisk::imagesynth

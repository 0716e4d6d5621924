/*
 * Checks the parts of scanning that need no OCR models: decoding picture files, telling files
 * apart by extension, joining recognized lines into text, and reading with OCR switched off. The
 * JPEGs are built in memory with a handmade EXIF block, written to a temporary folder and decoded
 * from there, and the place of their dark quarter shows how they were turned. The OCR setting is
 * shared by the process, so the test that needs it off clears it first.
 */
#include "extract/scan.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "db/temp_dir.h"
#include "image/codec.h"
#include "ocr/engine.h"

namespace velisk::extract {
namespace {

using velisk::testing::TempDir;

// A JPEG of w × h whose top-left quarter is black, with an EXIF block
// giving the orientation in the byte order "II" or "MM".
std::string JpegWithOrientation(int w, int h, int orientation, bool bigEndian) {
  // One dark corner makes the picture lopsided, so each turn tested moves it to a different
  // corner.
  image::Image img = image::Image::New(w, h, image::Kind::kRGB);
  std::fill(img.pix.begin(), img.pix.end(), 255);
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) std::fill_n(img.Pixel(x, y), 3, 0);
  }
  std::string jpeg = *image::Encode(img, image::Format::kJPEG);
  auto u16 = [&](int v) {
    return bigEndian ? std::string{char(v >> 8), char(v & 255)}
                     : std::string{char(v & 255), char(v >> 8)};
  };
  // The upper half is fixed at zero, so this holds for values below 65536.
  auto u32 = [&](int v) { return bigEndian ? u16(0) + u16(v) : u16(v) + u16(0); };
  // A TIFF header with its directory at offset 8, then one entry: tag 274 (orientation), type 3
  // (16-bit), count 1. The value fills the first two of its four bytes in either byte order.
  const std::string tiff = (bigEndian ? "MM" : "II") + u16(42) + u32(8) + u16(1) + u16(274) +
                           u16(3) + u32(1) + u16(orientation) + u16(0) + u32(0);
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  // A segment's length counts its own two bytes but not the marker: 6 + 26 + 2 = 34.
  const int len = static_cast<int>(payload.size()) + 2;
  const std::string app1 = std::string("\xFF\xE1", 2) + char(len >> 8) + char(len & 255) + payload;
  return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

TEST(DecodeFile, TurnsJpegsUprightByTheirExifOrientation) {
  TempDir dir;
  struct Case {
    int orientation;
    bool bigEndian;
    int w, h;
    int darkX, darkY;  // a point inside the black quarter after turning
  };
  // Values outside 1 to 8 leave the picture as stored. Orientation 6 takes a stored point (x, y)
  // to (47 - y, x), so (5, 5) lands on (42, 5); 8 takes it to (y, 63 - x), which is (5, 58).
  const std::vector<Case> cases = {
      {1, false, 64, 48, 5, 5},   {0, false, 64, 48, 5, 5}, {9, true, 64, 48, 5, 5},
      {6, false, 48, 64, 42, 5},  {6, true, 48, 64, 42, 5}, {8, true, 48, 64, 5, 58},
      {3, false, 64, 48, 58, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "orientation " << c.orientation << (c.bigEndian ? " MM" : " II"));
    const std::string path = dir.Join("p.jpg");
    ASSERT_TRUE(
        base::WriteFileAtomic(path, JpegWithOrientation(64, 48, c.orientation, c.bigEndian)));
    auto d = DecodeFile(path);
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(d->format, "jpeg");
    EXPECT_EQ(d->picture.kind, image::Kind::kRGBA);
    EXPECT_EQ(d->picture.width, c.w);
    EXPECT_EQ(d->picture.height, c.h);
    // JPEG is lossy, so black is tested as a dark value and not as 0.
    EXPECT_LT(d->picture.Pixel(c.darkX, c.darkY)[0], 60);
  }

  const std::string png = dir.Join("p.png");
  image::Image img = image::Image::New(30, 20, image::Kind::kGray);
  ASSERT_TRUE(base::WriteFileAtomic(png, *image::Encode(img, image::Format::kPNG)));
  auto d = DecodeFile(png);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->format, "png");
  EXPECT_EQ(d->picture.width, 30);

  ASSERT_TRUE(base::WriteFileAtomic(png, "not a picture"));
  EXPECT_FALSE(DecodeFile(png));
  EXPECT_FALSE(DecodeFile(dir.Join("missing.png")));
}

TEST(ScanFormats, TellsPicturesAndScannableFilesByExtension) {
  struct Case {
    std::string path;
    bool image, has;
  };
  const std::vector<Case> cases = {
      {"a.png", true, true},       {"b.JPG", true, true},    {"c.jpeg", true, true},
      {"d.Tiff", true, true},      {"e.webp", true, true},   {"f.PDF", false, true},
      {"g.Docx", false, true},     {"h.xlsx", false, false}, {"png", false, false},
      {"dir.png/x", false, false}, {"i.txt", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsImageFile(c.path), c.image) << c.path;
    EXPECT_EQ(Has(c.path), c.has) << c.path;
  }
}

TEST(ScanText, EveryLineEndsAndPicturesAreSeparatedByAnEmptyLine) {
  auto line = [](std::string text) {
    ocr::Result r;
    r.Text = std::move(text);
    return r;
  };
  Image first, second;
  first.Lines = {line("a"), line("b")};
  second.Lines = {line("c")};
  // The blank line stands between pictures, not after the last one.
  EXPECT_EQ(Text({first, second}), "a\nb\n\nc\n");
  EXPECT_EQ(Text({}), "");
}

TEST(ScanRead, WithoutOcrGivesNothingAndNoError) {
  ocr::Configure(nullptr);
  TempDir dir;
  const std::string path = dir.Join("p.png");
  ASSERT_TRUE(base::WriteFileAtomic(
      path, *image::Encode(image::Image::New(100, 100, image::Kind::kRGB), image::Format::kPNG)));
  int calls = 0;
  auto r = Read(
      base::Background(), path, [&](int, int) { ++calls; }, nullptr);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace velisk::extract

// The image writer on pictures made by ImageMagick, read back by
// ImageMagick's identify: covers over text read by the real OCR models, the
// picture upright and without metadata, encodings by extension, and the
// awkward inputs (CMYK JPEG, 16-bit PNG, animated GIF, a broken JPEG).
#include <gtest/gtest.h>

#include <filesystem>

#include "../db/temp_dir.h"
#include "ocr/engine.h"
#include "ocr/ort_backend.h"
#include "rewrite/image.h"
#include "rewrite_fixture.h"
#include "run_tool.h"

namespace velisk::rewrite {
namespace {

using velisk::testing::RunTool;

const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string Tool(const std::string& program, const std::vector<std::string>& args) {
  auto r = RunTool(program, args);
  EXPECT_TRUE(r && r->code == 0) << program << ": " << (r ? r->err : r.error().message());
  return r ? r->out : "";
}

// identify -format on a file.
std::string Identify(const std::string& format, const std::string& path) {
  return Tool("/usr/bin/identify", {"-format", format, path});
}

// The mean grey (0..1) of a rectangle of a picture, by ImageMagick.
double Mean(const std::string& path, int x, int y, int w, int h) {
  std::string geometry = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) +
                         "+" + std::to_string(y);
  return std::stod(Tool("/usr/bin/convert", {path, "-crop", geometry, "-colorspace", "Gray",
                                             "-format", "%[fx:mean]", "info:"}));
}

class ImageFiles : public ::testing::Test {
 protected:
  void TearDown() override { ocr::Configure(nullptr); }
  testing::TempDir dir;
};

TEST_F(ImageFiles, TextReadByOCRIsCoveredWhereItHoldsAReplacedValue) {
  const std::string letter = dir.Join("letter.png");
  Tool("/usr/bin/convert",
       {"-size", "900x300", "xc:white", "-font", kFont, "-pointsize", "40", "-fill", "black",
        "-annotate", "+40+90", "Invoice 2024-117", "-annotate", "+40+190", "Ana Ruiz", "-annotate",
        "+600+190", "Lyon", letter});
  ocr::Configure([] { return ocr::NewORT(VELISK_ORT_LIB, VELISK_OCR_MODELS, ocr::Threads()); });
  const std::string out = dir.Join("letter-out.png");
  auto res = imageRewriter().Rewrite(letter, out, Pairs({{"Ana Ruiz", "[NAME_1]"}}));
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(res->Applied, 1);
  EXPECT_EQ(Identify("%m %w %h", out), "PNG 900 300");
  // Where the name was written is cover grey (230/255); the first line and
  // the town beside the name are untouched ink on white.
  EXPECT_NEAR(Mean(out, 50, 160, 150, 30), 230.0 / 255, 0.01);
  EXPECT_EQ(Mean(out, 40, 50, 400, 50), Mean(letter, 40, 50, 400, 50));
  EXPECT_EQ(Mean(out, 590, 150, 120, 50), Mean(letter, 590, 150, 120, 50));
  // Read again, the picture no longer shows the name.
  auto again = ocr::Read(*decodeImageFile(out));
  ASSERT_TRUE(again);
  std::string text;
  for (const ocr::Result& l : **again) text += l.Line() + "\n";
  EXPECT_EQ(text.find("Ruiz"), std::string::npos) << text;
  EXPECT_NE(text.find("nvoice"), std::string::npos) << text;  // "I" may read as "l"
  EXPECT_NE(text.find("Lyon"), std::string::npos) << text;
}

// A JPEG with an EXIF block whose orientation is 6 (turn a quarter clockwise).
std::string WithOrientation6(std::string jpeg) {
  const std::string app1(
      "\xFF\xE1\x00\x22"
      "Exif\x00\x00"
      "II\x2A\x00\x08\x00\x00\x00"
      "\x01\x00"
      "\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00"
      "\x00\x00\x00\x00",
      36);
  return jpeg.insert(2, app1);
}

TEST_F(ImageFiles, WrittenUprightWithoutMetadataInTheNamedFormat) {
  Tool("/usr/bin/convert", {"-size", "60x40", "xc:white", "-fill", "red", "-draw",
                            "rectangle 0,0 29,39", dir.Join("plain.jpg")});
  Put(dir.Join("rot.jpg"), WithOrientation6(Slurp(dir.Join("plain.jpg"))));
  ASSERT_EQ(Identify("%w %h %[orientation]", dir.Join("rot.jpg")), "60 40 RightTop");
  const std::string out = dir.Join("rot-out.JPG");
  ASSERT_TRUE(imageRewriter().Rewrite(dir.Join("rot.jpg"), out, Pairs({})));
  EXPECT_EQ(Identify("%m %w %h %[orientation] %Q", out), "JPEG 40 60 Undefined 90");
  EXPECT_EQ(Identify("%[EXIF:*]", out), "");
  // Upright: the red half, which was on the left, is now on top.
  EXPECT_LT(Mean(out, 0, 0, 40, 28), 0.5);
  EXPECT_GT(Mean(out, 0, 32, 40, 28), 0.9);

  struct Case {
    const char* source;
    const char* dest;
    const char* want;  // identify: format, size, depth, colour space, frames
  } cases[] = {
      {"deep.png", "deep-out.png", "PNG 30x20 8 sRGB|"},
      {"cmyk.jpg", "cmyk-out.jpg", "JPEG 30x20 8 sRGB|"},
      {"anim.gif", "anim-out.gif", "GIF 30x20 8 sRGB|"},
      {"deep.png", "deep-out.webp", "PNG 30x20 8 sRGB|"},
      {"cmyk.jpg", "cmyk-out.tiff", "TIFF 30x20 8 sRGB|"},
      {"anim.gif", "anim-out.bmp", "BMP 30x20 8 sRGB|"},
  };
  Tool("/usr/bin/convert",
       {"-size", "30x20", "gradient:red-blue", "-depth", "16", dir.Join("deep.png")});
  Tool("/usr/bin/convert",
       {"-size", "30x20", "xc:blue", "-colorspace", "CMYK", dir.Join("cmyk.jpg")});
  Tool("/usr/bin/convert",
       {"-size", "30x20", "xc:lime", "xc:yellow", "-loop", "0", dir.Join("anim.gif")});
  ASSERT_EQ(Identify("%n", dir.Join("anim.gif")), "22");  // two frames: %n per frame
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    auto res = imageRewriter().Rewrite(dir.Join(c.source), dir.Join(c.dest), Pairs({}));
    ASSERT_TRUE(res) << res.error().message();
    EXPECT_EQ(Identify("%m %wx%h %z %[colorspace]|", dir.Join(c.dest)), c.want);
  }
  // The animation keeps its first frame (lime), and only that one.
  EXPECT_EQ(Identify("%[pixel:p{5,5}]", dir.Join("anim-out.gif")), "srgb(0,255,0)");
  // CMYK blue reads as blue.
  EXPECT_EQ(Identify("%[fx:p{5,5}.b > 0.9 && p{5,5}.r < 0.1 && p{5,5}.g < 0.1]",
                     dir.Join("cmyk-out.jpg")),
            "1");
}

TEST_F(ImageFiles, BrokenPicturesAreRefused) {
  Tool("/usr/bin/convert", {"-size", "64x64", "plasma:", dir.Join("ok.jpg")});
  const std::string jpeg = Slurp(dir.Join("ok.jpg"));
  Put(dir.Join("cut.jpg"), jpeg.substr(0, jpeg.size() / 2));
  Put(dir.Join("garbage.jpg"), "\xFF\xD8\xFF\xDB" + std::string(200, '\x13'));
  for (const char* name : {"cut.jpg", "garbage.jpg"}) {
    auto res = imageRewriter().Rewrite(dir.Join(name), dir.Join("out.jpg"), Pairs({}));
    ASSERT_FALSE(res) << name;
    EXPECT_EQ(res.error().message().rfind("decode image: jpeg: ", 0), 0u) << res.error().message();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Join("out.jpg")));
}

}  // namespace
}  // namespace velisk::rewrite

// Decoding and encoding checked against ImageMagick: our files must read in
// ImageMagick with the same pixels, and files ImageMagick writes (CMYK JPEG,
// 16-bit PNG, animated GIF, palettes, interlacing) must read in ours.
#include "image/codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

#include "base/file.h"
#include "image/tool.h"

namespace velisk::image {
namespace {

using velisk::testing::RunTool;
using velisk::testing::TempDir;

// A picture whose pixels all differ from their neighbours: gradients in
// every channel, alpha included.
Image Pattern(int w, int h, Kind kind) {
  // The divisors below are at least 1, so a picture one pixel wide or high does not divide by
  // zero. With w = 37 the first channel runs from 0 at x = 0 to 255 at x = 36.
  Image img = Image::New(w, h, kind);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.Pixel(x, y);
      const uint8_t v[4] = {uint8_t(x * 255 / std::max(1, w - 1)),
                            uint8_t(y * 255 / std::max(1, h - 1)), uint8_t((x * 7 + y * 13) & 255),
                            uint8_t(128 + (x + y) % 128)};
      // Copies as many of the four values as the kind has channels, so a gray picture gets the
      // left-to-right gradient alone. Alpha starts at 128, so no pixel is fully transparent.
      std::memcpy(p, v, img.channels());
    }
  }
  return img;
}

// The raw pixels ImageMagick reads from a file: "gray", "rgb" or "rgba".
std::string MagickPixels(const std::string& path, const std::string& layout,
                         const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args{path};
  // ImageMagick works through its arguments in order, so the extra operations must stand after the
  // input and before the output.
  args.insert(args.end(), extra.begin(), extra.end());
  // Raw output at depth 8 has no header and one byte per channel, and "-" sends it to standard
  // output. That is the layout Packed builds, so the two can be compared byte by byte.
  args.insert(args.end(), {"-depth", "8", layout + ":-"});
  auto r = RunTool("convert", args);
  EXPECT_TRUE(r && r->status.Success()) << path;
  return r ? r->out : std::string();
}

std::string Packed(const Image& img) {
  std::string out;
  for (int y = 0; y < img.height; ++y) {
    out.append(reinterpret_cast<const char*>(img.Row(y)),
               static_cast<size_t>(img.width) * img.channels());
  }
  return out;
}

std::string LayoutOf(Kind kind) {
  return kind == Kind::kGray ? "gray" : kind == Kind::kRGB ? "rgb" : "rgba";
}

// Mean difference of the bytes of two equally long pixel strings.
double MeanDiff(const std::string& a, const std::string& b) {
  // 256 is more than two bytes can differ, so pixel strings of unequal length, or empty ones,
  // exceed every tolerance used here.
  if (a.size() != b.size() || a.empty()) return 256;
  double sum = 0;
  // The bytes go through uint8_t because char may be signed: 0xFF against 0x00 must count as 255,
  // not 1.
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
  return sum / a.size();
}

// Largest difference of any byte of two equally long pixel strings.
int MaxDiff(const std::string& a, const std::string& b) {
  // Two empty strings differ by 0 here, unlike in MeanDiff.
  if (a.size() != b.size()) return 256;
  int d = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    d = std::max(d, std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))));
  }
  return d;
}

// Each test gets its own fixture object and with it its own folder, so file names may repeat
// between tests.
class CodecTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.File(name);
    EXPECT_TRUE(base::WriteFileAtomic(path, bytes));
    return path;
  }
  // Runs convert with its output in the test's folder and returns the bytes of that file. A failed
  // run is recorded without ending the test, and an unreadable file gives an empty string. There
  // must be at least one argument, since the last one is looked at: "PNG48:" becomes "PNG48:"
  // followed by the path.
  std::string Magick(const std::string& name, const std::vector<std::string>& args) {
    const std::string path = dir_.File(name);
    std::vector<std::string> all = args;
    // An output format prefix ("PNG48:") goes before the path.
    if (all.back().ends_with(":"))
      all.back() += path;
    else
      all.push_back(path);
    auto r = RunTool("convert", all);
    EXPECT_TRUE(r && r->status.Success()) << name;
    auto bytes = base::ReadFile(path);
    return bytes ? *bytes : std::string();
  }
  TempDir dir_;
};

TEST_F(CodecTest, EncodedFilesReadBackInImageMagickAndOurs) {
  struct Case {
    Format format;
    Kind kind;
    std::string magick;  // identify's %m
    double tolerance;    // largest byte difference; for lossy formats the mean
  };
  // The lossless formats must come back exactly. Gray fits GIF as well, because 256 shades fill
  // its palette at most.
  const Case cases[] = {
      {Format::kPNG, Kind::kGray, "PNG", 0},   {Format::kPNG, Kind::kRGB, "PNG", 0},
      {Format::kPNG, Kind::kRGBA, "PNG", 0},   {Format::kJPEG, Kind::kGray, "JPEG", 3},
      {Format::kJPEG, Kind::kRGB, "JPEG", 6},  {Format::kBMP, Kind::kGray, "BMP", 0},
      {Format::kBMP, Kind::kRGB, "BMP", 0},    {Format::kBMP, Kind::kRGBA, "BMP", 0},
      {Format::kTIFF, Kind::kGray, "TIFF", 0}, {Format::kTIFF, Kind::kRGB, "TIFF", 0},
      {Format::kTIFF, Kind::kRGBA, "TIFF", 0}, {Format::kWebP, Kind::kRGB, "WEBP", 6},
      {Format::kGIF, Kind::kGray, "GIF", 0},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(FormatName(c.format)) + "/" + LayoutOf(c.kind);
    // The odd width makes BMP pad its rows: 37 RGB pixels take 111 bytes and are stored as 112. A
    // mistake in the padding would shift every later row.
    const Image img = Pattern(37, 23, c.kind);
    auto bytes = Encode(img, c.format, {.quality = 95});
    ASSERT_TRUE(bytes) << label << ": " << bytes.error().message();
    EXPECT_EQ(FormatOf(*bytes), c.format) << label;
    const std::string path = Write("out." + std::string(FormatName(c.format)), *bytes);
    auto id = RunTool("identify", {"-format", "%m %w %h", path});
    ASSERT_TRUE(id && id->status.Success()) << label;
    // ImageMagick names 24-bit BMP files "BMP3".
    EXPECT_EQ(id->out.substr(0, c.magick.size()), c.magick) << label;
    // The space in front keeps a width such as 137 from passing as 37.
    EXPECT_TRUE(id->out.ends_with(" 37 23")) << label << ": " << id->out;
    const bool lossy = c.format == Format::kJPEG || c.format == Format::kWebP;
    // A lossy format may miss single bytes by a lot near sharp changes, so the mean is judged
    // there and the largest difference elsewhere.
    auto differ = [&](const std::string& a, const std::string& b) {
      return lossy ? MeanDiff(a, b) : MaxDiff(a, b);
    };
    // ImageMagick judges the encoder first, before our own decoder does below. An error made alike
    // in both of ours would cancel out in a round trip and show up only here.
    EXPECT_LE(differ(MagickPixels(path, LayoutOf(c.kind)), Packed(img)), c.tolerance) << label;

    auto back = Decode(*bytes);
    ASSERT_TRUE(back) << label << ": " << back.error().message();
    EXPECT_EQ(back->format, c.format);
    EXPECT_EQ(back->image.width, 37);
    EXPECT_EQ(back->image.height, 23);
    // The decoder may choose another kind than the one that was encoded, so its picture is brought
    // back to the source's kind before comparing.
    EXPECT_LE(differ(Packed(Convert(back->image, c.kind)), Packed(img)), c.tolerance) << label;
    auto size = DecodeSize(*bytes);
    ASSERT_TRUE(size) << label;
    EXPECT_EQ(size->width, 37);
    EXPECT_EQ(size->height, 23);
  }
}

TEST_F(CodecTest, GifKeepsExactColoursTransparencyAndQuantizesRichPictures) {
  Image few = Image::New(8, 4, Kind::kRGBA);
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 4; ++y) {
      uint8_t* p = few.Pixel(x, y);
      // Two reds times four blues make eight opaque colours, and the first column is transparent.
      // All of it fits a palette of 256, so nothing needs to be quantized.
      p[0] = x < 4 ? 200 : 10, p[1] = 50, p[2] = y * 60, p[3] = x == 0 ? 0 : 255;
    }
  }
  auto bytes = Encode(few, Format::kGIF);
  ASSERT_TRUE(bytes);
  auto back = Decode(*bytes);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->image.kind, Kind::kRGBA);
  for (int y = 0; y < 4; ++y) {
    // A GIF marks a transparent pixel by a palette index, so its colour need not survive and alpha
    // alone is checked.
    EXPECT_EQ(back->image.Pixel(0, y)[3], 0);
    for (int x = 1; x < 8; ++x) {
      EXPECT_EQ(0, std::memcmp(back->image.Pixel(x, y), few.Pixel(x, y), 4)) << x << "," << y;
    }
  }
  // Thousands of colours: median cut keeps every pixel close.
  const Image rich = Pattern(64, 64, Kind::kRGB);
  auto q = Encode(rich, Format::kGIF);
  ASSERT_TRUE(q);
  const std::string path = Write("rich.gif", *q);
  EXPECT_LE(MeanDiff(MagickPixels(path, "rgb"), Packed(rich)), 12);
}

TEST_F(CodecTest, ReadsFilesImageMagickWrites) {
  const Image src = Pattern(48, 32, Kind::kRGB);
  auto png = Encode(src, Format::kPNG);
  ASSERT_TRUE(png);
  // ImageMagick starts from our own PNG, so a broken PNG encoder would make these cases fail too.
  const std::string pattern = Write("pattern.png", *png);
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Kind kind;
    int tolerance;  // largest byte difference from ImageMagick's reading
  };
  // The tolerances follow from the format. Reducing 16 bits to 8 can round by 1, RGB565 keeps only
  // 5 or 6 bits of a channel, and CMYK is turned into RGB by two different programs. Palette
  // pictures are expected as RGB, not as indexes.
  const std::vector<Case> cases = {
      {"16bit.png", {pattern, "-depth", "16", "PNG48:"}, Kind::kRGB, 1},
      {"16bit-gray.png", {pattern, "-colorspace", "Gray", "-depth", "16"}, Kind::kGray, 1},
      {"palette.png", {pattern, "-colors", "16", "PNG8:"}, Kind::kRGB, 0},
      {"interlaced.png", {pattern, "-interlace", "PNG"}, Kind::kRGB, 0},
      {"gray2.png", {pattern, "-colorspace", "Gray", "-depth", "2"}, Kind::kGray, 0},
      {"cmyk.jpg", {pattern, "-colorspace", "CMYK", "-quality", "95"}, Kind::kRGB, 40},
      {"progressive.jpg", {pattern, "-interlace", "Plane", "-quality", "95"}, Kind::kRGB, 0},
      {"gray.jpg", {pattern, "-colorspace", "Gray"}, Kind::kGray, 0},
      {"lzw.tif", {pattern, "-compress", "LZW"}, Kind::kRGB, 0},
      {"jpeg.tif", {pattern, "-compress", "JPEG"}, Kind::kRGB, 40},
      {"alpha.tif",
       {pattern, "-alpha", "set", "-channel", "A", "-evaluate", "set", "50%"},
       Kind::kRGBA,
       2},
      {"bmp4.bmp", {pattern, "-colors", "16", "-type", "Palette", "BMP3:"}, Kind::kRGB, 0},
      {"bmp1.bmp", {pattern, "-monochrome", "BMP3:"}, Kind::kRGB, 0},
      {"bmp32.bmp", {pattern, "-alpha", "set", "BMP:"}, Kind::kRGBA, 0},
      {"bmp16.bmp", {pattern, "-define", "bmp:subtype=RGB565"}, Kind::kRGB, 4},
      {"interlaced.gif", {pattern, "-interlace", "GIF"}, Kind::kRGB, 0},
      {"lossless.webp", {pattern, "-define", "webp:lossless=true"}, Kind::kRGB, 0},
  };
  for (const Case& c : cases) {
    const std::string bytes = Magick(c.name, c.args);
    auto d = Decode(bytes);
    ASSERT_TRUE(d) << c.name << ": " << d.error().message();
    EXPECT_EQ(d->image.kind, c.kind) << c.name;
    EXPECT_EQ(d->image.width, 48) << c.name;
    EXPECT_EQ(d->image.height, 32) << c.name;
    // ImageMagick's own reading of the same file; CMYK it converts itself.
    const std::vector<std::string> extra = c.name == "cmyk.jpg"
                                               ? std::vector<std::string>{"-colorspace", "sRGB"}
                                               : std::vector<std::string>{};
    // Compared with ImageMagick's reading of the same file, not with the source picture: many of
    // these files have already lost colours when they were written.
    EXPECT_LE(MaxDiff(Packed(d->image), MagickPixels(dir_.File(c.name), LayoutOf(c.kind), extra)),
              c.tolerance)
        << c.name;
  }
}

TEST_F(CodecTest, AnimationsGiveTheirFirstFrame) {
  // The three frames have plain colours that differ, so a single pixel tells which one was
  // decoded.
  for (const std::string name : {"anim.gif", "anim.webp"}) {
    const std::string bytes =
        Magick(name, {"-size", "20x10", "xc:red", "xc:blue", "xc:lime", "-loop", "0"});
    auto d = Decode(bytes);
    ASSERT_TRUE(d) << name << ": " << d.error().message();
    EXPECT_EQ(d->image.width, 20);
    const uint8_t* p = d->image.Pixel(13, 7);
    // High red rules out the blue and the lime frame. The margins leave room for lossy WebP.
    EXPECT_GE(p[0], 250) << name;
    EXPECT_LE(p[2], 5) << name;
  }
}

// A JPEG with an EXIF APP1 segment holding only an orientation tag.
std::string WithOrientation(const std::string& jpeg, int orientation, bool little_endian) {
  // The conversion to char keeps the low byte. In little-endian order 0x0112 becomes 12 01, in
  // big-endian order 01 12.
  auto u16 = [&](uint32_t v) {
    return little_endian ? std::string{char(v), char(v >> 8)} : std::string{char(v >> 8), char(v)};
  };
  auto u32 = [&](uint32_t v) {
    return little_endian ? u16(v & 0xffff) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xffff);
  };
  // One directory at offset 8 with one entry: the orientation tag, type 3 (16-bit), count 1. The
  // value sits in the first half of its four-byte field, and the closing zero says that no further
  // directory follows.
  std::string tiff = (little_endian ? "II" : "MM") + u16(42) + u32(8) + u16(1) + u16(0x0112) +
                     u16(3) + u32(1) + u16(orientation) + u16(0) + u32(0);
  const std::string app1 = std::string("Exif\0\0", 6) + tiff;
  const uint32_t len = static_cast<uint32_t>(app1.size() + 2);
  // The segment goes right behind the two-byte start marker, ahead of everything the encoder
  // wrote.
  return jpeg.substr(0, 2) + "\xff\xe1" + std::string{char(len >> 8), char(len)} + app1 +
         jpeg.substr(2);
}

TEST_F(CodecTest, ExifOrientationIsReadAndTurnedUprightLikeImageMagick) {
  const Image src = Pattern(24, 16, Kind::kRGB);
  auto jpeg = Encode(src, Format::kJPEG, {.quality = 100});
  ASSERT_TRUE(jpeg);
  // Indexed by the EXIF value itself, which starts at 1; the empty first name fills place 0.
  const char* names[] = {"",        "TopLeft",  "TopRight",    "BottomRight", "BottomLeft",
                         "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
  for (bool le : {true, false}) {
    for (int o = 1; o <= 8; ++o) {
      const std::string label = std::string(le ? "II " : "MM ") + std::to_string(o);
      const std::string path = Write("o.jpg", WithOrientation(*jpeg, o, le));
      auto id = RunTool("identify", {"-format", "%[orientation]", path});
      ASSERT_TRUE(id && id->status.Success());
      EXPECT_EQ(id->out, names[o]) << label;
      auto d = Decode(*base::ReadFile(path));
      ASSERT_TRUE(d) << label;
      // Decode reports the orientation and leaves the pixels as stored. Turning them is the
      // separate step below.
      EXPECT_EQ(d->orientation, o) << label;
      const Image up = Upright(d->image, o);
      // Orientations 5 to 8 include a quarter turn and swap the sides: 24 x 16 becomes 16 x 24.
      EXPECT_EQ(up.width, o >= 5 ? 16 : 24) << label;
      EXPECT_LE(MaxDiff(Packed(up), MagickPixels(path, "rgb", {"-auto-orient"})), 1) << label;
    }
  }
}

// Builds a PNG chunk: length, type, data and checksum, with numbers in big-endian order. The
// length counts the data alone, so an empty IEND has length 0.
std::string Chunk(const std::string& type, const std::string& data) {
  std::string out;
  const uint32_t n = static_cast<uint32_t>(data.size());
  out += {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  out += type + data;
  // The checksum covers type and data but not the length. The second call carries on from the
  // first, and with empty data it leaves the value as it was.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), type.size());
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), data.size());
  out += {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
  return out;
}

std::string BigEndian(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// Wraps a lossless WebP's image chunk into the extended layout with an EXIF
// chunk and one more chunk after it.
std::string WebPWithExif(const std::string& webp, const std::string& exif,
                         const std::string& after) {
  auto le = [](uint32_t v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += char(v >> (8 * i));
    return out;
  };
  // The stored size leaves out the padding, but a chunk of odd length is followed by a zero byte
  // so that the next one starts at an even offset. A 9-byte EXIF block is marked as 9 and takes up
  // 10.
  auto chunk = [&](const std::string& type, const std::string& data) {
    return type + le(static_cast<uint32_t>(data.size()), 4) + data +
           (data.size() % 2 ? std::string(1, '\0') : "");
  };
  // Skips "RIFF", the file size and "WEBP", four bytes each, which are written anew below.
  const std::string image = webp.substr(12);  // the VP8L chunk as it is
  // The flag 0x08 announces an EXIF chunk. Width and height are stored less one in three bytes
  // each, so 15 stands for 16 and this helper fits 16 x 16 pictures.
  const std::string vp8x = chunk("VP8X", std::string("\x08\0\0\0", 4) + le(15, 3) + le(15, 3));
  const std::string body = "WEBP" + vp8x + image + chunk("EXIF", exif) + chunk("XTRA", after);
  // The RIFF size counts from "WEBP" on, so it is the file's length less 8.
  return "RIFF" + le(static_cast<uint32_t>(body.size()), 4) + body;
}

// EXIF blocks shorter than one directory entry, and one whose entry count
// reaches past its end, carry no orientation; reading them must stay inside
// the block (the sanitizer build sees any read past it).
TEST_F(CodecTest, ExifBlocksTooShortForTheirEntriesGiveNoOrientation) {
  const Image src = Pattern(16, 16, Kind::kRGB);
  auto jpeg = Encode(src, Format::kJPEG);
  auto png = Encode(src, Format::kPNG);
  auto webp = Encode(src, Format::kWebP, {.quality = 100});
  ASSERT_TRUE(jpeg && png && webp);
  // WebPWithExif carries the image chunk over unchanged and relies on a plain lossless file, which
  // quality 100 gives.
  ASSERT_EQ(webp->substr(12, 4), "VP8L");
  // The TIFF header, its first directory at offset 8, and 0 to 3 bytes of an
  // entry count claiming two entries.
  const std::string header("II\x2a\0\x08\0\0\0", 8);
  // What follows the short block in a WebP: an orientation entry (6) where a
  // read past the block's end would find it.
  const std::string planted =
      std::string(4, '\0') + std::string("\x12\x01\x03\0\x01\0\0\0\x06\0", 10);
  // The explicit lengths keep the zero bytes, at which a plain literal would end. The blocks are 8
  // to 11 bytes long, while one complete entry would need 8 + 2 + 12 = 22.
  for (const std::string tail : {std::string(), std::string("\x02", 1), std::string("\x02\0", 2),
                                 std::string("\x02\0\0", 3)}) {
    const std::string tiff = header + tail;
    // The JPEG segment needs this prefix before the TIFF data; the PNG and WebP chunks hold the
    // TIFF data directly.
    const std::string exif = std::string("Exif\0\0", 6) + tiff;
    const uint32_t len = static_cast<uint32_t>(exif.size() + 2);
    // In the PNG the chunk goes in after byte 33, behind the 8-byte signature and the 25-byte IHDR
    // chunk. In the WebP the planted entry follows the block, so a read past the end would report
    // 6.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"jpeg", jpeg->substr(0, 2) + "\xff\xe1" + std::string{char(len >> 8), char(len)} + exif +
                     jpeg->substr(2)},
        {"png", png->substr(0, 33) + Chunk("eXIf", tiff) + png->substr(33)},
        {"webp", WebPWithExif(*webp, tiff, planted)},
    };
    for (const auto& [name, bytes] : files) {
      auto d = Decode(bytes);
      ASSERT_TRUE(d) << name << " " << tiff.size() << ": " << d.error().message();
      // 1 means upright as stored, the value for a picture without a usable orientation.
      EXPECT_EQ(d->orientation, 1) << name << " " << tiff.size();
      EXPECT_EQ(d->image.width, 16) << name;
    }
  }
}

// A PNG that claims width × height and holds one tiny compressed row.
std::string PngClaiming(uint32_t w, uint32_t h) {
  // After the size come bit depth 8 and colour type 2, which is RGB; the last three bytes choose
  // the standard methods and no interlacing.
  const std::string ihdr = BigEndian(w) + BigEndian(h) + std::string("\x08\x02\x00\x00\x00", 5);
  // Chunk computes matching checksums, so a decoder cannot turn the file down for damage in its
  // header.
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) +
         Chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + Chunk("IEND", "");
}

// Overwrites n bytes in place, lowest byte first. The caller must keep at + n within the string,
// as nothing here checks it.
void SetLE(std::string& b, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = char(v >> (8 * i));
}

// Patches the width and height entries of the first TIFF directory.
void PatchTiffSize(std::string& b, uint32_t w, uint32_t h) {
  // Reads low byte first, so the file has to be a little-endian TIFF. The offset of its first
  // directory is in bytes 4 to 7.
  auto u16 = [&](size_t at) { return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8; };
  const size_t ifd = uint8_t(b[4]) | uint8_t(b[5]) << 8 | uint8_t(b[6]) << 16 | uint8_t(b[7]) << 24;
  for (size_t i = 0, n = u16(ifd); i < n; ++i) {
    // Entries are 12 bytes each and follow the two-byte count: the tag at 0, the type at 2, the
    // number of values at 4 and the value at 8.
    const size_t e = ifd + 2 + i * 12;
    const int tag = u16(e);
    if (tag != 256 && tag != 257) continue;
    // With the type set to 4 all four value bytes count, so the size written next is read whole
    // whichever type the encoder had chosen.
    SetLE(b, e + 2, 4, 2);  // LONG
    SetLE(b, e + 8, tag == 256 ? w : h, 4);
  }
}

TEST_F(CodecTest, DecompressionBombsAreRefusedFromTheHeader) {
  const Image small = Pattern(16, 16, Kind::kRGB);
  // Apart from the handmade PNG, each is a real 16 x 16 file with its size fields overwritten. The
  // names double as the prefix expected in the error text.
  std::vector<std::pair<std::string, std::string>> bombs;
  bombs.emplace_back("png", PngClaiming(60000, 60000));
  {
    std::string jpeg = *Encode(small, Format::kJPEG);
    const size_t sof = jpeg.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    // After the two marker bytes come the length (2), the precision (1), the height (2) and the
    // width (2), so the height starts at 5 and the width at 7. 0xea60 is 60000.
    jpeg[sof + 5] = char(0xea), jpeg[sof + 6] = char(0x60);  // height 60000
    jpeg[sof + 7] = char(0xea), jpeg[sof + 8] = char(0x60);  // width 60000
    bombs.emplace_back("jpeg", jpeg);
  }
  {
    std::string gif = *Encode(small, Format::kGIF);
    // These are the sides of the whole GIF canvas, and 65535 is the most their 16 bits hold. The
    // frame inside stays small, so the canvas has to be checked as well.
    SetLE(gif, 6, 65535, 2), SetLE(gif, 8, 65535, 2);
    bombs.emplace_back("gif", gif);
  }
  {
    std::string bmp = *Encode(small, Format::kBMP);
    // Width and height are four-byte fields at offsets 18 and 22 of a BMP.
    SetLE(bmp, 18, 60000, 4), SetLE(bmp, 22, 60000, 4);
    bombs.emplace_back("bmp", bmp);
  }
  {
    std::string tif = *Encode(small, Format::kTIFF);
    PatchTiffSize(tif, 60000, 60000);
    bombs.emplace_back("tiff", tif);
  }
  {
    std::string webp = *Encode(small, Format::kWebP, {.quality = 100});  // lossless: VP8L
    ASSERT_EQ(webp.substr(12, 4), "VP8L");
    // Each side is stored less one in 14 bits, so this is the largest size the format can claim:
    // about 268 million pixels, well over the limit of 100 million.
    const uint32_t bits = 16383 | 16383u << 14;  // 16384 × 16384, alpha and version 0
    // The bits begin at 21: 12 bytes of file header, 8 of chunk header and one signature byte.
    SetLE(webp, 21, bits, 4);
    bombs.emplace_back("webp", webp);
  }
  for (const auto& [name, bytes] : bombs) {
    const auto start = std::chrono::steady_clock::now();
    auto d = Decode(bytes);
    ASSERT_FALSE(d) << name;
    EXPECT_TRUE(base::Is(d.error(), ErrTooLarge)) << name << ": " << d.error().message();
    EXPECT_EQ(d.error().message().rfind(name + ": ", 0), 0u) << d.error().message();
    // Asking for the size alone is refused too, so a caller cannot get huge dimensions that way.
    EXPECT_FALSE(DecodeSize(bytes)) << name;
    // Refused before any decoding work: far below the time a real decode takes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << name;
  }
  // 60000 x 60000 is 3.6 billion pixels, which no longer fits in 32 bits; the product must be
  // formed in a wider type to be compared with the limit.
  EXPECT_EQ(Decode(PngClaiming(60000, 60000)).error().message(),
            "png: 60000x60000 pixels: image too large (limit 100000000 pixels)");
}

TEST_F(CodecTest, SmallFilesClaimingHugePicturesHitTheRatioLimit) {
  // 5000 × 4000 is under the pixel limit, but 20 MP in a hundred bytes is no
  // picture anyone took; a real file of that size passes.
  auto d = Decode(PngClaiming(5000, 4000));
  ASSERT_FALSE(d);
  EXPECT_TRUE(base::Is(d.error(), ErrTooLarge)) << d.error().message();
  // Both limits give ErrTooLarge, so the text has to show that it was the ratio that refused the
  // file.
  EXPECT_NE(d.error().message().find("pixels per byte"), std::string::npos);

  // Nothing is drawn on this picture, so it packs very small for its 20 million pixels and must
  // still stay within the ratio.
  auto real = Encode(Image::New(5000, 4000, Kind::kGray), Format::kPNG);
  ASSERT_TRUE(real);
  auto ok = Decode(*real);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->image.width, 5000);
  // Tighter limits apply to both.
  EXPECT_FALSE(Decode(*real, {.max_pixels = 1'000'000}));
}

TEST_F(CodecTest, BrokenFilesFailWithTheFormatAndCause) {
  const Image img = Pattern(40, 40, Kind::kRGB);
  struct Case {
    Format format;
    std::string prefix;
  };
  for (const Case& c : {Case{Format::kPNG, "png: "}, Case{Format::kJPEG, "jpeg: "},
                        Case{Format::kGIF, "gif: "}, Case{Format::kBMP, "bmp: "},
                        Case{Format::kTIFF, "tiff: "}, Case{Format::kWebP, "webp: "}}) {
    const std::string whole = *Encode(img, c.format);
    // The first half keeps the signature, so the format is recognized and the failure comes from
    // its decoder, as the prefix shows.
    auto d = Decode(whole.substr(0, whole.size() / 2));
    ASSERT_FALSE(d) << c.prefix;
    EXPECT_EQ(d.error().message().rfind(c.prefix, 0), 0u) << d.error().message();
    // A cut file has a large claim for its bytes too, but damage must not be reported as a size
    // limit.
    EXPECT_FALSE(base::Is(d.error(), ErrTooLarge));
  }
  // Cut inside its scan lines, a CMYK JPEG fails while its line buffer is in
  // use (which it must not lose to the decoder's jump back).
  const std::string cmyk =
      Magick("cmyk.jpg", {"-size", "40x40", "gradient:red-blue", "-colorspace", "CMYK"});
  // Leaving off 20 bytes removes the end marker and the last of the compressed data, while the
  // headers stay whole.
  auto cut = Decode(cmyk.substr(0, cmyk.size() - 20));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message().rfind("jpeg: ", 0), 0u) << cut.error().message();

  auto unknown = Decode("not a picture at all");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(base::Is(unknown.error(), ErrUnknownFormat));

  std::string rle = *Encode(img, Format::kBMP);
  // Offset 30 holds the BMP's compression method, and 1 stands for run-length coding. Only the
  // field changes, so the refusal comes from reading the header.
  SetLE(rle, 30, 1, 4);
  EXPECT_EQ(Decode(rle).error().message(), "bmp: compression 1 not supported");
  // A picture without pixels gives an error and not an empty file.
  EXPECT_FALSE(Encode(Image{}, Format::kPNG));
}

}  // namespace
}  // namespace velisk::image

/*
 * Decodes small image streams and compares every pixel, or the error text, with values worked out
 * by hand. The fixture builds a stream from dictionary text and raw bytes, decodes it and flattens
 * the result into one string, so that success and refusal can be checked by the same comparison.
 * Samples are stored exactly as given, so a test that names a filter has to supply data already
 * encoded for it. Further tests cover size limits and the reading of filter names.
 */
#include "pdf/image_decode.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>
#include <qpdf/QPDF.hh>

#include "image/codec.h"

namespace velisk::pdf {
namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;

// chunk repeated count times, deflated without holding the whole input.
std::string Deflate(const std::string& chunk, size_t count = 1) {
  // Zeroed fields make zlib use its own allocator, and deflateInit reads them, so the braces
  // matter.
  z_stream z{};
  deflateInit(&z, 9);
  std::string out;
  char buf[1 << 16];
  for (size_t i = 0; i < count; ++i) {
    // zlib's input pointer is not const by default, though deflate only reads through it. The
    // pointer is set again each round because deflate moves it forward.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    z.avail_in = static_cast<uInt>(chunk.size());
    // Only the last round finishes the stream. The earlier ones let zlib hold data back, so all
    // repeats end up in one stream and compress together.
    int flush = i + 1 == count ? Z_FINISH : Z_NO_FLUSH;
    // A completely filled buffer means that more output may be waiting, so deflate is called again
    // until it leaves room.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof(buf);
      deflate(&z, flush);
      // Only the part that was written is kept: the buffer size less the room left.
      out.append(buf, sizeof(buf) - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
  }
  deflateEnd(&z);
  return out;
}

class ImageDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override { doc_.emptyPDF(); }

  // An image stream: dict is PDF syntax for the entries (Length comes from
  // data, which is stored as given).
  QPDFObjectHandle Stream(const std::string& dict, const std::string& data) {
    QPDFObjectHandle s = QPDFObjectHandle::newStream(&doc_, data);
    QPDFObjectHandle d =
        QPDFObjectHandle::parse(&doc_, "<< /Type /XObject /Subtype /Image " + dict + " >>");
    // The entries are merged one by one into the stream's own dictionary; swapping the dictionary
    // would lose what the stream already holds there.
    for (auto [key, value] : d.ditems()) s.getDict().replaceKey(key, value);
    return s;
  }

  // The RGB of every pixel of a decoded image, or the error text.
  std::string Pixels(QPDFObjectHandle s, sourceKind* kind = nullptr) {
    auto d = decodeImageStream(s);
    // Failures become text as well, so a table row can expect either pixels or a message. The kind
    // is left untouched in that case.
    if (!d) return "error: " + d.error().message();
    if (kind != nullptr) *kind = d->kind;
    std::string out;
    for (int y = 0; y < d->picture.height; ++y) {
      for (int x = 0; x < d->picture.width; ++x) {
        const uint8_t* p = d->picture.Pixel(x, y);
        // None of these pictures has transparency, so alpha has to be full everywhere.
        EXPECT_EQ(p[3], 255);
        // Pixels run row by row with a space between them, as in "255,0,0 0,0,255".
        out += (out.empty() ? "" : " ") + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
               std::to_string(p[2]);
      }
    }
    return out;
  }

  QPDF doc_;
};

TEST_F(ImageDecodeTest, RawSamplesInEverySpaceAndDepth) {
  struct Case {
    const char* name;
    std::string dict, data, want;
    sourceKind kind;
  };
  // The samples are packed from the high bit down. At 2 bits 0x90 is 10 01, so indices 2 and 1,
  // which the palette 0, 255, 128 turns into 128 and 255. At 4 bits 0xF0 gives 15, scaled to 255,
  // and 0x80 gives 8 * 17 = 136; the second row starts on a new byte. Indexed images count as
  // colour even over a grey palette, and rows without BitsPerComponent are read as 8 bits.
  const std::vector<Case> cases = {
      {"8-bit RGB", "/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
       "\xFF\x00\x00\x00\x00\xFF"s, "255,0,0 0,0,255", sourceKind::rawColour},
      {"1-bit without a colour space is grey", "/Width 2 /Height 1 /BitsPerComponent 1", "\x80"s,
       "255,255,255 0,0,0", sourceKind::rawGray},
      {"Decode [1 0] inverts", "/Width 2 /Height 1 /BitsPerComponent 1 /Decode [1 0]", "\x80"s,
       "0,0,0 255,255,255", sourceKind::rawGray},
      {"Indexed RGB, index past the palette is black",
       "/Width 3 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>]",
       "\x00\x01\x02"s, "255,0,0 0,255,0 0,0,0", sourceKind::rawColour},
      {"Indexed at 2 bits, palette as a literal string",
       "/Width 2 /Height 1 /BitsPerComponent 2 /ColorSpace [/I /G 3 (\\000\\377\\200)]", "\x90"s,
       "128,128,128 255,255,255", sourceKind::rawColour},
      {"16-bit grey", "/Width 1 /Height 1 /BitsPerComponent 16 /ColorSpace /DeviceGray",
       "\x80\x00"s, "128,128,128", sourceKind::rawGray},
      {"4-bit grey rows start on a byte", "/Width 1 /Height 2 /BitsPerComponent 4 /ColorSpace /G",
       "\xF0\x80"s, "255,255,255 136,136,136", sourceKind::rawGray},
      {"CMYK", "/Width 2 /Height 1 /ColorSpace /DeviceCMYK", "\x00\xFF\xFF\x00\x00\x00\x00\xFF"s,
       "255,0,0 0,0,0", sourceKind::rawColour},
      {"CalRGB", "/Width 1 /Height 1 /ColorSpace [/CalRGB << /WhitePoint [1 1 1] >>]",
       "\x01\x02\x03"s, "1,2,3", sourceKind::rawColour},
      {"longer content is accepted", "/Width 1 /Height 1 /ColorSpace /DeviceGray", "\x10\x20\x30"s,
       "16,16,16", sourceKind::rawGray},
  };
  for (const Case& c : cases) {
    sourceKind kind{};
    EXPECT_EQ(Pixels(Stream(c.dict, c.data), &kind), c.want) << c.name;
    // The kind is compared apart from the pixels, as a grey picture and a colour one can show the
    // same values.
    EXPECT_EQ(kind, c.kind) << c.name;
  }
}

TEST_F(ImageDecodeTest, IccProfilesChooseTheSpaceByComponents) {
  QPDFObjectHandle icc4 = QPDFObjectHandle::newStream(&doc_, "profile");
  icc4.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(4));
  // Four bytes for one pixel: read as CMYK, no ink but full black.
  QPDFObjectHandle img = Stream("/Width 1 /Height 1 /BitsPerComponent 8", "\x00\x00\x00\xFF"s);
  // The array is built by hand because the profile is a stream and cannot be written inside the
  // dictionary text.
  QPDFObjectHandle cs = QPDFObjectHandle::newArray();
  cs.appendItem(QPDFObjectHandle::newName("/ICCBased"));
  cs.appendItem(icc4);
  img.getDict().replaceKey("/ColorSpace", cs);
  EXPECT_EQ(Pixels(img), "0,0,0");
  // Handles share the object they point to, so this change is seen through the image's color space
  // without setting it again.
  icc4.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(2));
  EXPECT_EQ(Pixels(img), "error: ICCBased with 2 components");
}

TEST_F(ImageDecodeTest, WhatCannotBeReadIsRefusedByName) {
  // Every row gets the same five bytes. The first needs 2 * 1 * 3 = 6 and is one short; the others
  // are refused for their dictionary or filter. One Indexed space inside another is named as such,
  // but six levels run into the depth limit, which is reported instead.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/Width 2 /Height 1 /ColorSpace /DeviceRGB", "short image stream: 5 bytes for 2x1"},
      {"/Width 1 /Height 1 /BitsPerComponent 12", "unsupported image bit depth 12"},
      {"/Width 1 /Height 1 /ColorSpace [/Separation /Spot /DeviceCMYK << /FunctionType 2 >>]",
       "unsupported image color space Separation"},
      {"/Width 1 /Height 1 /ColorSpace [/Lab << /WhitePoint [1 1 1] >>]",
       "unsupported image color space Lab"},
      {"/Width 1 /Height 1 /ColorSpace /Pattern", "unsupported image color space Pattern"},
      {"/Width 1 /Height 1 /ColorSpace 7", "unsupported image color space 7"},
      {"/Width 1 /Height 1 /ColorSpace []", "empty color space"},
      {"/Width 1 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1]", "short Indexed color space"},
      {"/Width 1 /Height 1 /ColorSpace [/Indexed [/Indexed /G 0 <00>] 0 <00>]",
       "Indexed over Indexed"},
      {"/Width 1 /Height 1 /ColorSpace [/Indexed [/I [/I [/I [/I [/I /G 0 <00>] 0 <00>] 0 <00>] 0 "
       "<00>] 0 <00>] 0 <00>]",
       "color space nested too deep"},
      {"/Width 1 /Height 1 /ColorSpace [/Indexed /G 0 5]", "unsupported Indexed palette integer"},
      {"/Width 1 /Height 1 /ColorSpace [/ICCBased]", "ICCBased without its profile"},
      {"/Height 1", "image stream missing dimensions"},
      {"/Width 1 /Height 1 /ImageMask true", "image mask (a stencil, not a picture)"},
      {"/Width 1 /Height 1 /Filter /JPXDecode", "JPEG 2000 images are not decoded"},
      {"/Width 1 /Height 1 /Filter /CCITTFaxDecode",
       "decode image stream: filter CCITTFaxDecode is not supported"},
  };
  for (const auto& [dict, want] : cases)
    EXPECT_EQ(Pixels(Stream(dict, "\x01\x02\x03\x04\x05"s)), "error: " + want) << dict;
  // A handle that is no stream at all gives an error too, not an exception.
  EXPECT_EQ(decodeImageStream(QPDFObjectHandle::newInteger(1)).error().message(),
            "nil image stream");
}

TEST_F(ImageDecodeTest, JpegStreamsKeepTheirChannelCount) {
  image::Image gray = image::Image::New(8, 4, image::Kind::kGray);
  // A flat grey survives JPEG nearly unchanged at quality 95, so an exact value can be looked for
  // below.
  for (auto& p : gray.pix) p = 200;
  auto jpeg = image::Encode(gray, image::Format::kJPEG, {.quality = 95});
  // ASSERT, because the next lines dereference the encoded data.
  ASSERT_TRUE(jpeg.has_value());
  sourceKind kind{};
  std::string pixels =
      Pixels(Stream("/Width 8 /Height 4 /Filter /DCTDecode /ColorSpace /DeviceGray", *jpeg), &kind);
  EXPECT_EQ(kind, sourceKind::jpegGray);
  // A substring is enough: lossy coding need not return the same value for each of the 32 pixels.
  EXPECT_THAT(pixels, HasSubstr("200,200,200"));

  image::Image rgb = image::Image::New(8, 4, image::Kind::kRGB);
  auto colour = image::Encode(rgb, image::Format::kJPEG, {});
  ASSERT_TRUE(colour.has_value());
  // There is no ColorSpace entry here, so the kind has to come from the JPEG data itself; the
  // filter is given as an array of one.
  Pixels(Stream("/Width 8 /Height 4 /Filter [/DCTDecode]", *colour), &kind);
  EXPECT_EQ(kind, sourceKind::jpegColour);
}

TEST_F(ImageDecodeTest, BombsAreCapped) {
  // Huge dimensions are refused before any pixel memory is taken.
  auto huge = decodeImageStream(
      Stream("/Width 100000 /Height 100000 /ColorSpace /DeviceGray /Filter /FlateDecode",
             Deflate(std::string(1 << 20, '\0'))));
  ASSERT_FALSE(huge.has_value());
  // The kind of error is checked rather than its wording, so the message can change freely.
  EXPECT_TRUE(base::Is(huge.error(), image::ErrTooLarge)) << huge.error().message();

  // Sizes whose product wraps to 0 or to a small number are refused too, not
  // made into a picture the decode loop runs past.
  for (const std::string dict :
       {"/Width 4294967296 /Height 4294967296", "/Width 4611686018427387904 /Height 4",
        "/Width 1 /Height 9223372036854775807"}) {
    // 2^32 * 2^32 and 2^62 * 4 are both 2^64, which is 0 in 64 bits. The last height is the
    // largest signed 64-bit value, so multiplying it by a pixel size overflows. A check made only
    // after the multiplication could let these through.
    auto wrapped = decodeImageStream(Stream(dict + " /ColorSpace /DeviceGray", "\x01\x02"s));
    ASSERT_FALSE(wrapped.has_value()) << dict;
    EXPECT_TRUE(base::Is(wrapped.error(), image::ErrTooLarge)) << wrapped.error().message();
  }

  // A stream that inflates to 512 MiB for a 2x2 picture is inflated only as
  // far as the picture needs.
  std::string bomb = Deflate(std::string(1 << 20, '\x7F'), 512);
  // Makes sure that the input is what the test needs: 512 MiB packed into less than 1 MiB.
  EXPECT_LT(bomb.size(), 1u << 20);
  // The four grey samples are the first four bytes of the stream, each 0x7F or 127.
  EXPECT_EQ(Pixels(Stream("/Width 2 /Height 2 /ColorSpace /DeviceGray /Filter /FlateDecode", bomb)),
            "127,127,127 127,127,127 127,127,127 127,127,127");
}

TEST_F(ImageDecodeTest, FilterNamesFollowTheChain) {
  // Names are joined in the order in which decoding applies them, so the last one tells how the
  // picture itself is stored.
  EXPECT_EQ(filterName(Stream("/Filter [/FlateDecode /DCTDecode]", "")), "FlateDecode,DCTDecode");
  EXPECT_EQ(filterName(Stream("/Filter /FlateDecode", "")), "FlateDecode");
  EXPECT_EQ(filterName(Stream("", "")), "");
  // A filter written as a string is no valid name, and it is shown in PDF syntax with its
  // parentheses.
  EXPECT_EQ(filterName(Stream("/Filter (odd)", "")), "(odd)");
  EXPECT_TRUE(hasFilter(Stream("/Filter [/FlateDecode /DCTDecode]", ""), "DCTDecode"));
  EXPECT_FALSE(hasFilter(Stream("/Filter /FlateDecode", ""), "DCTDecode"));
  // Here the string form does match, without its parentheses, unlike the text that filterName
  // gives.
  EXPECT_TRUE(hasFilter(Stream("/Filter (DCTDecode)", ""), "DCTDecode"));
}

}  // namespace
}  // namespace velisk::pdf

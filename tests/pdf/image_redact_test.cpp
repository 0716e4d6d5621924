/*
 * Applies blur, cover, replace and none decisions, first to a picture in memory and then to whole
 * documents. The document tests build pages that share one image object, apply decisions by image
 * ID and then look up again what each page draws. Comparing object numbers and pixels tells
 * whether the shared object was changed in place or a page received its own copy. Further tables
 * check how the changed image is encoded and what happens to images that cannot be decoded.
 */
#include "pdf/image_redact.h"

#include <limits>
#include <random>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "image/codec.h"
#include "pdf/page_text.h"
#include "pdf_fixture.h"

namespace velisk::pdf {
namespace {

using namespace std::string_literals;
using testing::PdfBuilder;

image::Image Noise(int w, int h) {
  image::Image img = image::Image::New(w, h, image::Kind::kRGBA);
  // A fixed seed gives the same picture on every run. Noise is used because a blur changes it
  // visibly, while a flat area would come out the same.
  std::mt19937 rng(3);
  // Every fourth byte is alpha and stays at 255; the others are random.
  for (size_t i = 0; i < img.pix.size(); ++i)
    img.pix[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(rng());
  return img;
}

// The right and bottom edges are exclusive and alpha is not looked at. An empty rectangle gives
// true, so callers should pass one that has pixels.
bool AllPixels(const image::Image& img, image::Rect r, uint8_t v) {
  for (int y = r.y0; y < r.y1; ++y) {
    for (int x = r.x0; x < r.x1; ++x) {
      const uint8_t* p = img.Pixel(x, y);
      if (p[0] != v || p[1] != v || p[2] != v) return false;
    }
  }
  return true;
}

TEST(ImageDecision, RegionsAreFractionsOfThePicture) {
  const image::Rect b{0, 0, 10, 10};
  // The region is x, y, width, height. 0.5 + 0.6 is 1.1, past the picture, so the edge is cut to
  // 10.
  EXPECT_EQ(normalizedRegionToRect(b, {0.5, 0.5, 0.6, 0.6}), (image::Rect{5, 5, 10, 10}));
  // Negative sizes run backwards: 0.8 - 0.3 is 0.5, and the edges are put in order as 5 and 8.
  EXPECT_EQ(normalizedRegionToRect(b, {0.8, 0.8, -0.3, -0.3}), (image::Rect{5, 5, 8, 8}));
  // Edges round outwards so that no touched pixel is left out: 2.1 goes down to 2 and 7.1 up to 8.
  EXPECT_EQ(normalizedRegionToRect(b, {0.21, 0, 0.5, 1}), (image::Rect{2, 0, 8, 10}));
  EXPECT_TRUE(normalizedRegionToRect(b, {0.3, 0.3, 0, 0.5}).Empty());
  // Edges that are no number (infinite fractions cancelling) stay inside the
  // picture.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The left edge is minus infinity, and adding an infinite width gives NaN for the right one. NaN
  // fails every comparison, so a plain clamp might let it through.
  const image::Rect nan = normalizedRegionToRect(b, {-kInf, 0, kInf, 1});
  EXPECT_TRUE(nan.Empty());
  EXPECT_TRUE(nan.x0 >= 0 && nan.x1 <= 10) << nan.x0 << " " << nan.x1;
}

TEST(ImageDecision, BlurCoverReplaceAndKeep) {
  const image::Image original = Noise(100, 100);
  // The same area as the Keep fractions below: 0.2 of 100 is 20, and 0.2 + 0.3 ends at 50.
  const image::Rect keep{20, 20, 50, 50};

  image::Image blurred = original;
  ASSERT_TRUE(ApplyDecision(blurred, {.Action = "blur", .Keep = {{0.2, 0.2, 0.3, 0.3}}}));
  // The kept area has to match to the pixel, so the blur may not bleed into it.
  EXPECT_TRUE(image::Crop(blurred, keep).SamePixels(image::Crop(original, keep)));
  EXPECT_FALSE(
      image::Crop(blurred, {0, 0, 20, 20}).SamePixels(image::Crop(original, {0, 0, 20, 20})));

  image::Image covered = original;
  ASSERT_TRUE(ApplyDecision(covered, {.Action = "cover", .Keep = {{0.2, 0.2, 0.3, 0.3}}}));
  EXPECT_TRUE(AllPixels(covered, covered.bounds(), 230));  // keep means nothing to a cover

  image::Image part = original;
  // With regions given, a cover stays within them: here the right half, columns 50 to 99.
  ASSERT_TRUE(ApplyDecision(part, {.Action = "cover", .Regions = {{0.5, 0, 0.5, 1}}}));
  EXPECT_TRUE(AllPixels(part, {50, 0, 100, 100}, 230));
  EXPECT_TRUE(
      image::Crop(part, {0, 0, 50, 100}).SamePixels(image::Crop(original, {0, 0, 50, 100})));

  // Regions that all come out empty blur the whole picture, for a cover too.
  image::Image empty = original;
  ASSERT_TRUE(ApplyDecision(empty, {.Action = "cover", .Regions = {{0.5, 0.5, 0, 0.2}}}));
  EXPECT_FALSE(empty.SamePixels(original));
  // The corner pixel shows that the fallback is a blur and not the flat grey 230 of a cover.
  EXPECT_FALSE(AllPixels(empty, {0, 0, 1, 1}, 230));

  // A replacement that is no picture blurs; a picture is scaled onto it.
  image::Image notPicture = original;
  ASSERT_TRUE(ApplyDecision(notPicture, {.Action = "replace", .Data = "no picture here"}));
  EXPECT_FALSE(notPicture.SamePixels(original));
  image::Image red = image::Image::New(3, 3, image::Kind::kRGB);
  // Three bytes per pixel, so index 3 * i is the red value of pixel i.
  for (int i = 0; i < 9; ++i) red.pix[3 * i] = 255;
  auto png = image::Encode(red, image::Format::kPNG);
  ASSERT_TRUE(png.has_value());
  image::Image replaced = original;
  ASSERT_TRUE(ApplyDecision(replaced, {.Action = "replace", .Data = *png}));
  // The source has one colour only, so scaling 3x3 up to 100x100 must give it at whatever point is
  // sampled.
  const uint8_t* p = replaced.Pixel(57, 31);
  EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{255, 0, 0, 255}));

  // Action names match exactly, so "Blur" is as unknown as "paint". Both return false and leave
  // the picture alone, just like "none".
  for (const char* action : {"none", "Blur", "paint"}) {
    image::Image same = original;
    EXPECT_FALSE(ApplyDecision(same, {.Action = action})) << action;
    EXPECT_TRUE(same.SamePixels(original)) << action;
  }
}

TEST(ImageDecision, EqualDecisionsIgnoreIdAndReason) {
  const std::vector<ImageRedaction> list = {{.ImageID = "a", .Action = "blur", .Reason = "face"}};
  EXPECT_TRUE(containsDecision(list, {.ImageID = "b", .Action = "blur", .Reason = "other"}));
  // Always, Regions and Action are varied in turn while the ID stays the same, so a match on the
  // ID alone would fail here.
  EXPECT_FALSE(containsDecision(list, {.ImageID = "a", .Action = "blur", .Always = true}));
  EXPECT_FALSE(
      containsDecision(list, {.ImageID = "a", .Action = "blur", .Regions = {{0, 0, 1, 1}}}));
  EXPECT_FALSE(containsDecision(list, {.ImageID = "a", .Action = "replace"}));
}

TEST(ImageDecision, DecisionsReadFromJson) {
  auto d = ParseImageRedactions(
      R"([{"image_id":"p1_img1_Im0","action":"blur","regions":[{"x":0.1,"y":0.2,"w":0.3,"h":0.4}],"reason":"face"},
          {"image_id":"p2_img1_Im0","action":"none"}])");
  ASSERT_TRUE(d.has_value());
  ASSERT_EQ(d->size(), 2u);
  EXPECT_EQ((*d)[0].Regions, (std::vector<ImageRegion>{{0.1, 0.2, 0.3, 0.4}}));
  // Written back, the fields keep their order and those that were not set are left out.
  EXPECT_EQ(
      base::DumpJson(ToJson((*d)[0])),
      R"({"image_id":"p1_img1_Im0","action":"blur","regions":[{"x":0.1,"y":0.2,"w":0.3,"h":0.4}],"reason":"face"})");
  EXPECT_EQ(base::DumpJson(ToJson((*d)[1])), R"({"image_id":"p2_img1_Im0","action":"none"})");
  // Three ways to be wrong: the top level is no array, an element is no object, and the text is no
  // JSON at all.
  EXPECT_THAT(ParseImageRedactions("{}").error().message(),
              ::testing::HasSubstr("want a JSON array"));
  EXPECT_THAT(ParseImageRedactions("[1]").error().message(), ::testing::HasSubstr("JSON object"));
  EXPECT_THAT(ParseImageRedactions("[").error().message(),
              ::testing::StartsWith("image decisions: "));
}

// A document whose pages each draw the one image object Im0 once (or as
// content says), with the image stream given.
struct SharedImage {
  // The document has to stay alive as long as the object handles taken from it are in use.
  std::shared_ptr<QPDF> doc;
  int image = 0;

  SharedImage(const std::string& dict, const std::string& data, int pages,
              const std::string& content = "q 100 0 0 100 50 50 cm /Im0 Do Q") {
    PdfBuilder b;
    image = b.AddStream(data, "/Type /XObject /Subtype /Image " + dict);
    // Each page gets one content stream with the same text, and all of them share one resource
    // dictionary text naming the same object.
    doc = testing::OpenMemory(b.Pages(std::vector<std::vector<std::string>>(pages, {content}),
                                      fmt::format("/XObject << /Im0 {} 0 R >>", image)));
  }

  // The object that page draws as Im0.
  QPDFObjectHandle Drawn(int page) {
    // Pages count from 1 here as in the image IDs, while the list starts at 0. The lookup is made
    // afresh each time, so it shows what the page refers to after the changes.
    return pageWalkResources(doc->getAllPages().at(page - 1)).getKey("/XObject").getKey("/Im0");
  }
  image::Image Picture(int page) {
    auto d = decodeImageStream(Drawn(page));
    EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().message());
    return d ? d->picture : image::Image{};
  }
  int Apply(const std::vector<ImageRedaction>& d) {
    auto n = ApplyImageRedactionsToContext(*doc, d);
    EXPECT_TRUE(n.has_value()) << (n ? "" : n.error().message());
    // A failure gives -1, which no expected count equals.
    return n.value_or(-1);
  }
};

// 32 x 32 raw RGB in 4-pixel black and white squares.
std::string Checkers() {
  std::string px;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) px.append(3, ((x / 4 + y / 4) % 2) ? '\xFF' : '\x00');
  }
  return px;
}
const std::string kCheckerDict = "/Width 32 /Height 32 /ColorSpace /DeviceRGB /BitsPerComponent 8";

TEST(ImageRedactions, SharedImageShowsEachPlacementsDecision) {
  {  // nothing but "none": untouched
    SharedImage s(kCheckerDict, Checkers(), 2);
    image::Image before = s.Picture(1);
    // The result counts changes, so a list of nothing but "none" gives 0.
    EXPECT_EQ(s.Apply({{.ImageID = "p1_img1_Im0", .Action = "none"}}), 0);
    EXPECT_EQ(s.Apply({}), 0);
    EXPECT_TRUE(s.Picture(1).SamePixels(before));
  }
  {  // blur for page 1 only: the object itself changes, so page 2 too
    SharedImage s(kCheckerDict, Checkers(), 2);
    image::Image before = s.Picture(1);
    EXPECT_EQ(s.Apply({{.ImageID = "p1_img1_Im0", .Action = "blur"}}), 1);
    // The object number is compared with the one the image was built with: equal means changed in
    // place.
    EXPECT_EQ(s.Drawn(1).getObjectID(), s.image);
    EXPECT_EQ(s.Drawn(2).getObjectID(), s.image);
    EXPECT_FALSE(s.Picture(2).SamePixels(before));
  }
  {  // with "none" for page 2: page 2 gets its own unchanged copy
    SharedImage s(kCheckerDict, Checkers(), 2);
    image::Image before = s.Picture(1);
    // The copy for page 2 has to hold the picture from before the blur. Copying after the object
    // was changed would keep the wrong one.
    EXPECT_EQ(s.Apply({{.ImageID = "p1_img1_Im0", .Action = "blur"},
                       {.ImageID = "p2_img1_Im0", .Action = "none"}}),
              1);
    EXPECT_EQ(s.Drawn(1).getObjectID(), s.image);
    EXPECT_NE(s.Drawn(2).getObjectID(), s.image);
    EXPECT_TRUE(s.Picture(2).SamePixels(before));
    EXPECT_FALSE(s.Picture(1).SamePixels(before));
  }
  {  // kept, with an always-cover: a covered copy; the object stays
    SharedImage s(kCheckerDict, Checkers(), 1);
    image::Image before = s.Picture(1);
    // Both decisions name the same placement. The "none" protects the shared object, and the one
    // marked Always still has to show, so it goes into a copy for the page. The count stays 0
    // because the object itself was not changed.
    EXPECT_EQ(s.Apply({{.ImageID = "p1_img1_Im0", .Action = "none"},
                       {.ImageID = "p1_img1_Im0",
                        .Action = "cover",
                        .Regions = {{0, 0, 0.5, 1}},
                        .Always = true}}),
              0);
    EXPECT_NE(s.Drawn(1).getObjectID(), s.image);
    image::Image copy = s.Picture(1);
    // Pixel (3, 10) lies in the covered left half, columns 0 to 15.
    EXPECT_NEAR(copy.Pixel(3, 10)[0], 230, 6);  // a JPEG of the grey
    // Fetched by number, since the page no longer refers to it.
    auto original = decodeImageStream(s.doc->getObjectByID(s.image, 0));
    ASSERT_TRUE(original.has_value());
    EXPECT_TRUE(original->picture.SamePixels(before));
  }
  {  // equal decisions for two placements of one object run once
    // Two drawings on one page are numbered img1 and img2. Their blurs differ only in the reason,
    // so they count as one; blurring twice would soften the picture further. The entry for page 7
    // matches no drawing and is ignored.
    SharedImage s(kCheckerDict, Checkers(), 1, "/Im0 Do q 2 0 0 2 0 0 cm /Im0 Do Q");
    EXPECT_EQ(s.Apply({{.ImageID = "p1_img1_Im0", .Action = "blur", .Reason = "a"},
                       {.ImageID = "p1_img2_Im0", .Action = "blur", .Reason = "b"},
                       {.ImageID = "p7_img1_Im0", .Action = "cover"}}),
              1);
  }
  {  // a replacement that is no picture still acts
    SharedImage s(kCheckerDict, Checkers(), 1);
    // It falls back to a blur and is counted, so a broken replacement never leaves the picture as
    // it was.
    EXPECT_EQ(s.Apply({{.ImageID = "p1_img1_Im0", .Action = "replace", .Data = "nope"}}), 1);
  }
}

TEST(ImageRedactions, ChangedImagesKeepTheirKindOfEncoding) {
  image::Image grey = image::Image::New(8, 8, image::Kind::kGray);
  auto greyJpeg = image::Encode(grey, image::Format::kJPEG, {});
  image::Image red = image::Image::New(2, 2, image::Kind::kRGB);
  auto png = image::Encode(red, image::Format::kPNG);
  ASSERT_TRUE(greyJpeg && png);
  struct Case {
    const char* name;
    std::string dict, data;
    std::string action, replacement;
    std::string filter, space;
  };
  // Grey pictures stay grey in their own kind of filter: raw ones in Flate, JPEGs in DCT. The
  // colour rows, CMYK and indexed among them, become RGB JPEGs. In the last row a grey picture is
  // replaced by a colour one, so the new content decides and not the old.
  const std::vector<Case> cases = {
      {"raw grey", "/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8",
       std::string(64, 'x'), "blur", "", "/FlateDecode", "/DeviceGray"},
      {"grey JPEG",
       "/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
       *greyJpeg, "blur", "", "/DCTDecode", "/DeviceGray"},
      {"raw RGB", kCheckerDict, Checkers(), "blur", "", "/DCTDecode", "/DeviceRGB"},
      {"CMYK", "/Width 2 /Height 2 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
       std::string(16, 'x'), "cover", "", "/DCTDecode", "/DeviceRGB"},
      {"indexed",
       "/Width 2 /Height 2 /ColorSpace [/Indexed /DeviceGray 1 <00FF>] /BitsPerComponent 8",
       "\x00\x01\x01\x00"s, "blur", "", "/DCTDecode", "/DeviceRGB"},
      {"raw grey replaced", "/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8",
       std::string(64, 'x'), "replace", *png, "/DCTDecode", "/DeviceRGB"},
  };
  for (const Case& c : cases) {
    SharedImage s(c.dict, c.data, 1);
    EXPECT_EQ(s.Apply({{.ImageID = "p1_img1_Im0", .Action = c.action, .Data = c.replacement}}), 1)
        << c.name;
    QPDFObjectHandle dict = s.Drawn(1).getDict();
    EXPECT_EQ(dict.getKey("/Filter").unparse(), c.filter) << c.name;
    EXPECT_EQ(dict.getKey("/ColorSpace").unparse(), c.space) << c.name;
    // A Decode array would remap the new samples when they are drawn, so none may be present.
    EXPECT_FALSE(dict.hasKey("/Decode")) << c.name;
    // The new entries and the new data have to fit together, which decoding once more proves.
    EXPECT_TRUE(decodeImageStream(s.Drawn(1)).has_value()) << c.name;
  }
}

TEST(ImageRedactions, UndecodableImagesAreCoveredWhole) {
  // Each row fails to decode for a different reason. In the "short" one, 40 * 20 * 3 = 2400 bytes
  // are needed and four are there.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"JPEG 2000", "/Width 40 /Height 20 /Filter /JPXDecode"},
      {"image mask", "/Width 40 /Height 20 /ImageMask true /BitsPerComponent 1"},
      {"Separation",
       "/Width 40 /Height 20 /BitsPerComponent 8 /ColorSpace [/Separation /Spot /DeviceCMYK << "
       ">>]"},
      {"12-bit", "/Width 40 /Height 20 /BitsPerComponent 12 /ColorSpace /DeviceGray"},
      {"short", "/Width 40 /Height 20 /BitsPerComponent 8 /ColorSpace /DeviceRGB"},
      {"huge", "/Width 900000 /Height 900000 /BitsPerComponent 8 /ColorSpace /DeviceGray"},
  };
  for (const auto& [name, dict] : cases) {
    SharedImage s(dict, "tiny", 2);
    // The blur cannot be carried out, so the whole picture is covered instead, and this counts as
    // applied.
    EXPECT_EQ(s.Apply({{.ImageID = "p1_img1_Im0", .Action = "blur"},
                       {.ImageID = "p2_img1_Im0", .Action = "none"}}),
              1)
        << name;
    image::Image covered = s.Picture(1);
    ASSERT_FALSE(covered.empty()) << name;
    // The middle pixel is compared within 6 because JPEG may shift the grey a little.
    EXPECT_NEAR(covered.Pixel(covered.width / 2, covered.height / 2)[0], 230, 6) << name;
    // The cover does not take over the size in the dictionary: at 900000 by 900000 it would need
    // far too much memory.
    EXPECT_LE(std::max(covered.width, covered.height), 1024) << name;
    // The kept page still draws the image exactly as it was stored.
    QPDFObjectHandle kept = s.Drawn(2);
    // The kept copy is made from the stored stream without decoding it, so even an unreadable
    // image can be preserved.
    EXPECT_NE(kept.getObjectID(), s.image) << name;
    // Skipping the 7 characters of "/Width " leaves the number in front, and stoi stops at the
    // space after it: "40 /Height 20" gives 40.
    EXPECT_EQ(kept.getDict().getKey("/Width").getIntValue(), std::stoi(std::string(dict).substr(7)))
        << name;
  }
}

}  // namespace
}  // namespace velisk::pdf

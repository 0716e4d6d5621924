/*
 * Builds small PDFs with PdfBuilder and checks how images are found, visited, converted to JPEG
 * and written back as a page. The placement tests parse a document in memory, while EachImage and
 * the ExtractImages calls get a path, so those tests write into a TempDir first. Expected boxes,
 * IDs and sizes follow from the matrices and image dictionaries written in each test, so content
 * and expectations must change together. The last two tests cover the other direction: reducing a
 * bitmap to a JPEG, and wrapping one in a one-page PDF that the extractor then reads again.
 */
#include "pdf/images.h"

#include <random>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "image/codec.h"
#include "pdf/vision.h"
#include "pdf_fixture.h"

namespace velisk::pdf {
namespace {

using ::testing::ElementsAre;
using testing::PdfBuilder;
using testing::TempDir;

// A raw 2x2 RGB image, and a form that draws another one.
struct Fixture {
  PdfBuilder b;
  int image = 0, inner = 0, form = 0;
  std::string resources;

  Fixture() {
    // Four pixels of three bytes make the 12 bytes. This is the first object added, which is why
    // the JSON test below can expect object number 1.
    image = b.AddStream(std::string(12, '\x40'),
                        "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                        "/BitsPerComponent 8");
    inner = b.AddStream(std::string(3, '\x10'),
                        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                        "/BitsPerComponent 8");
    form = b.AddStream("q 10 0 0 10 0 0 cm /Inner Do Q",
                       fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << "
                                   "/XObject << /Inner {} 0 R >> >>",
                                   inner));
    // Must end in " >>": a later test cuts exactly those three characters to add another entry to
    // the same dictionary.
    resources = fmt::format("/XObject << /Im0 {} 0 R /Fm0 {} 0 R >>", image, form);
  }
};

TEST(ImagePlacements, EachDoOfAnImageIsOnePlacement) {
  Fixture f;
  // Page 1 draws the form, then Im0 twice, then a name missing from the resources. Page 2 has only
  // a path, and page 3 has Im0 and an inline image.
  std::string pdf = f.b.Pages(
      {{"/Fm0 Do q 200 0 0 100 50 600 cm /Im0 Do Q q 0 100 -200 0 250 600 cm /Im0 Do Q /Nope Do"},
       {"0 0 m 1 1 l S"},
       {"q 10 0 0 10 0 0 cm /Im0 Do Q BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI"}},
      f.resources);
  auto doc = testing::OpenMemory(pdf);
  auto occs = ExtractImageOccurrencesFromContext(*doc);
  ASSERT_TRUE(occs.has_value()) << occs.error().message();
  std::vector<std::string> ids;
  for (const ImageOccurrence& o : *occs) ids.push_back(o.ID);
  // Numbering restarts on each page and counts placements, not Do operators: the form drawn before
  // the first Im0 uses up no number, and neither /Nope nor the inline image gets an entry.
  EXPECT_THAT(ids, ElementsAre("p1_img1_Im0", "p1_img2_Im0", "p3_img1_Im0"));
  const PageRect box{50, 600, 200, 100};
  EXPECT_EQ((*occs)[0].Rect, box);
  // The matrix 0 100 -200 0 250 600 sends the unit square to x from 250 - 200 = 50 up to 250 and y
  // from 600 to 700, hence 50, 600, 200, 100 again.
  EXPECT_EQ((*occs)[1].Rect, box);  // the same box turned a quarter
  EXPECT_EQ((*occs)[2].Page, 3);
  for (const ImageOccurrence& o : *occs) {
    EXPECT_EQ(o.ObjectNumber, f.image);
    EXPECT_EQ(o.ResourceName, "Im0");
    EXPECT_EQ(o.Width, 2);
    EXPECT_EQ(o.Height, 2);
  }
  // Compared as text, so key order and the ".0" on whole numbers are part of the expected format.
  EXPECT_EQ(
      base::DumpJson(ToJson((*occs)[0])),
      R"({"id":"p1_img1_Im0","page":1,"resource_name":"Im0","object_number":1,"width":2,"height":2,)"
      R"("page_rect":{"x":50.0,"y":600.0,"w":200.0,"h":100.0}})");

  // What the placements do not see is counted.
  auto unseen = UnseenImages(*doc);
  ASSERT_TRUE(unseen.has_value());
  // The one image in a form is Inner, reached through Fm0 on page 1; the one inline image is the
  // BI on page 3.
  EXPECT_EQ(unseen->inForms, 1);
  EXPECT_EQ(unseen->inlineImages, 1);
}

TEST(ImagePlacements, EachImageVisitsEveryObjectOnce) {
  Fixture f;
  int jpx = f.b.AddStream("not really",
                          "/Type /XObject /Subtype /Image /Width 9 /Height 9 /Filter /JPXDecode");
  // Dropping the closing " >>" keeps the dictionary open, so /J joins Im0 and Fm0 in a single
  // /XObject entry.
  std::string resources =
      f.resources.substr(0, f.resources.size() - 3) + fmt::format(" /J {} 0 R >>", jpx);
  const std::string draw = "q 10 0 0 10 0 0 cm /Im0 Do /J Do Q";
  TempDir dir;
  std::string path = dir.Write("three.pdf", f.b.Pages({{draw}, {draw}, {draw}}, resources));
  int calls = 0;
  auto st = EachImage(path, [&](const std::vector<ImageOccurrence>& placements,
                                const image::Image& pic, int total) {
    ++calls;
    EXPECT_EQ(total, 2);  // the JPEG 2000 object counts but is not visited
    // One visit carries the placements of all three pages in page order, so the last one is on
    // page 3 and the call count stays at 1.
    EXPECT_EQ(placements.size(), 3u);
    EXPECT_EQ(placements[2].ID, "p3_img1_Im0");
    EXPECT_EQ(pic.width, 2);
    EXPECT_EQ(pic.Pixel(1, 1)[0], 0x40);
    return base::Ok();
  });
  ASSERT_TRUE(st.has_value()) << st.error().message();
  EXPECT_EQ(calls, 1);

  // The JPEG 2000 object goes to the undecoded visitor with its placements,
  // and an inline image becomes an image object with placements of its own.
  const std::string inlined = dir.Write(
      "inline.pdf",
      f.b.Pages({{draw + " q 30 0 0 20 0 0 cm BI /W 2 /H 1 /BPC 8 /CS /G ID \x10\x20 EI Q"}},
                resources));
  // Page order numbers the placements: Im0 is 1, J is 2 and the inline image 3. The inline image's
  // name ends in digits this test leaves open, so a pattern matches it.
  std::vector<std::string> seen, undecoded;
  st = EachImage(
      inlined,
      [&](const std::vector<ImageOccurrence>& placements, const image::Image& pic, int) {
        seen.push_back(placements.front().ID + " " + std::to_string(pic.width));
        return base::Ok();
      },
      [&](const std::vector<ImageOccurrence>& placements) {
        for (const ImageOccurrence& p : placements) undecoded.push_back(p.ID);
      });
  ASSERT_TRUE(st.has_value()) << st.error().message();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "p1_img1_Im0 2");
  EXPECT_THAT(seen[1], ::testing::MatchesRegex("p1_img3_IIm[0-9]+ 2"));
  EXPECT_THAT(undecoded, ElementsAre("p1_img2_J"));

  // An error returned by the visitor becomes the result of EachImage with its message unchanged.
  auto stop =
      EachImage(path, [](auto&, auto&, int) -> base::Status { return base::Fail("stop here"); });
  ASSERT_FALSE(stop.has_value());
  EXPECT_EQ(stop.error().message(), "stop here");
  // Only the prefix is compared; the rest of the message is left open.
  EXPECT_THAT(EachImage(dir.path() + "/none.pdf", [](auto&, auto&, int) { return base::Ok(); })
                  .error()
                  .message(),
              ::testing::StartsWith("open pdf: "));
}

image::Image Noise(int w, int h) {
  image::Image img = image::Image::New(w, h, image::Kind::kRGB);
  // The fixed seed gives the same pixels on each run. Noise compresses badly, which keeps the
  // quality 95 JPEG large.
  std::mt19937 rng(7);
  for (auto& p : img.pix) p = static_cast<uint8_t>(rng());
  return img;
}

TEST(ImagePlacements, VisionBytesPreferTheShorterJpeg) {
  auto big = image::Encode(Noise(1600, 1200), image::Format::kJPEG, {.quality = 95});
  // Noise at the lowest quality: far shorter than any reduction at 82.
  auto tiny = image::Encode(Noise(500, 375), image::Format::kJPEG, {.quality = 1});
  ASSERT_TRUE(big && tiny);
  PdfBuilder b;
  int noisy =
      b.AddStream(*big,
                  "/Type /XObject /Subtype /Image /Width 1600 /Height 1200 /ColorSpace /DeviceRGB "
                  "/BitsPerComponent 8 /Filter /DCTDecode");
  int small =
      b.AddStream(*tiny,
                  "/Type /XObject /Subtype /Image /Width 500 /Height 375 /ColorSpace /DeviceRGB "
                  "/BitsPerComponent 8 /Filter /DCTDecode");
  int jpx =
      b.AddStream("xx", "/Type /XObject /Subtype /Image /Width 9 /Height 9 /Filter /JPXDecode");
  // Stored without a filter, so there is no JPEG to keep and the extractor has to encode one.
  int raw = b.AddStream(std::string(300 * 200 * 3, '\x80'),
                        "/Type /XObject /Subtype /Image /Width 300 /Height 200 /ColorSpace "
                        "/DeviceRGB /BitsPerComponent 8");
  TempDir dir;
  std::string path = dir.Write(
      "v.pdf", b.Page("/A Do /B Do /C Do /D Do",
                      fmt::format("/XObject << /A {} 0 R /B {} 0 R /C {} 0 R /D {} 0 R >>", noisy,
                                  small, jpx, raw)));
  // Sums up each image as name:size:type, with "?" for data whose size cannot be decoded, so a
  // mismatch shows up in one readable list.
  auto sizes = [](const std::vector<ExtractedImage>& imgs) {
    std::vector<std::string> out;
    for (const ExtractedImage& e : imgs) {
      auto s = image::DecodeSize(e.Data);
      out.push_back(e.Occurrence.ResourceName + ":" +
                    (s ? fmt::format("{}x{}", s->width, s->height) : "?") + ":" + e.MIMEType);
    }
    return out;
  };
  auto reduced = ExtractImagesMaxEdge(path, 400);
  ASSERT_TRUE(reduced.has_value());
  // A shrinks by a quarter to 400x300. B is over the limit too but keeps its stored bytes, C
  // yields nothing because it is JPEG 2000, and D already fits, so its size stays.
  EXPECT_THAT(sizes(*reduced),
              ElementsAre("A:400x300:image/jpeg", "B:500x375:image/jpeg", "D:300x200:image/jpeg"));
  EXPECT_TRUE((*reduced)[1].Data == *tiny);  // the stored JPEG, not longer than a reduction

  // A limit of 0 means no reduction, so A keeps its 1600x1200.
  auto full = ExtractImagesMaxEdge(path, 0);
  ASSERT_TRUE(full.has_value());
  EXPECT_THAT(sizes(*full), ElementsAre("A:1600x1200:image/jpeg", "B:500x375:image/jpeg",
                                        "D:300x200:image/jpeg"));

  // ExtractImages must give the same bytes as an explicit limit of 896, which ties its default to
  // that number.
  auto standard = ExtractImages(path);
  auto at896 = ExtractImagesMaxEdge(path, 896);
  ASSERT_TRUE(standard && at896);
  ASSERT_EQ(standard->size(), at896->size());
  for (size_t i = 0; i < standard->size(); ++i)
    EXPECT_TRUE((*standard)[i].Data == (*at896)[i].Data) << i;
}

TEST(Vision, ReductionKeepsTheLongerEdgeWithinTheLimit) {
  struct Case {
    int w, h, maxEdge, wantW, wantH;
  };
  // 4000x3000 at 896 gives 896 * 3000 / 4000 = 672. 1000x3 at 100 would give a height of 0.3,
  // which is raised to 1. A smaller image is not enlarged, 0 sets no limit, and in the last case
  // the height is the longer edge.
  const std::vector<Case> cases = {{4000, 3000, 896, 896, 672},
                                   {1000, 3, 100, 100, 1},
                                   {500, 300, 896, 500, 300},
                                   {640, 480, 0, 640, 480},
                                   {300, 900, 450, 150, 450}};
  for (const Case& c : cases) {
    auto jpeg = ReduceForVision(image::Image::New(c.w, c.h, image::Kind::kRGBA), c.maxEdge, 0);
    ASSERT_TRUE(jpeg.has_value());
    auto size = image::DecodeSize(*jpeg);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(size->height, c.wantH) << c.w << "x" << c.h;
  }
  EXPECT_EQ(ReduceForVision(image::Image{}, 10, 82).error().message(), "empty image bounds");
}

TEST(Vision, ImagePageHasItsFixedLayout) {
  std::string pdf;
  auto st = WriteImagePage(
      [&](std::string_view b) {
        // This assigns rather than appends, so the checks below hold only if the whole file
        // arrives in one call.
        pdf.assign(b);
        return base::Ok();
      },
      image::Image::New(100, 50, image::Kind::kRGB));
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(pdf.starts_with("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
  // Byte offsets of objects 1 to 5. The first equals the header length: 9 bytes for the version
  // line and 6 for the binary comment line.
  const size_t offsets[] = {15, 64, 121, 255, 340};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(pdf.substr(offsets[i], 8), fmt::format("{} 0 obj\n", i + 1)) << i;
  }
  // The 35 bytes include the newline after Q; the second newline stands before endstream and is
  // not counted.
  EXPECT_NE(pdf.find("<< /Length 35 >>\nstream\nq 75.00 0 0 37.50 0 0 cm /Im0 Do Q\n\nendstream"),
            std::string::npos);
  EXPECT_NE(pdf.find("/MediaBox [0 0 75.00 37.50]"), std::string::npos);
  // The first match is the table itself, because startxref comes after it.
  size_t xref = pdf.find("xref\n");
  ASSERT_NE(xref, std::string::npos);
  // Each entry is exactly 20 bytes, counting the space and newline at its end. There are six: the
  // free entry 0 and the five objects.
  std::string table = pdf.substr(xref + 9, 6 * 20);  // after "xref\n0 6\n"
  EXPECT_EQ(pdf.substr(xref, 9), "xref\n0 6\n");
  EXPECT_EQ(table.substr(0, 20), "0000000000 65535 f \n");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(table.substr(20 * (i + 1), 20), fmt::format("{:010} 00000 n \n", offsets[i]));
  EXPECT_TRUE(pdf.ends_with(
      fmt::format("trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", xref)));

  // It reads back as one page with one 100x50 image, 0.75 pt a pixel.
  auto doc = testing::OpenMemory(pdf);
  auto occs = ExtractImageOccurrencesFromContext(*doc);
  ASSERT_TRUE(occs.has_value());
  ASSERT_EQ(occs->size(), 1u);
  EXPECT_EQ((*occs)[0].Rect, (PageRect{0, 0, 75, 37.5}));

  std::string one;
  WriteImagePage(
      [&](std::string_view b) {
        one.assign(b);
        return base::Ok();
      },
      image::Image::New(1, 1, image::Kind::kRGB));
  // One pixel gives 0.75 points, with no rounding up to a whole point.
  EXPECT_NE(one.find("/MediaBox [0 0 0.75 0.75]"), std::string::npos);
  auto failing =
      WriteImagePage([](std::string_view) -> base::Status { return base::Fail("disk full"); },
                     image::Image::New(1, 1, image::Kind::kRGB));
  EXPECT_EQ(failing.error().message(), "disk full");
}

}  // namespace
}  // namespace velisk::pdf

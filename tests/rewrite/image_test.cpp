// Image decisions and OCR covers, the image writer's encodings and the
// painting of manual regions, on pictures made in the test.
#include <gtest/gtest.h>

#include <zlib.h>
#include <limits>

#include <fmt/format.h>

#include "image/codec.h"
#include "image/format.h"
#include "pdf/images.h"
#include "pdf_fixture.h"
#include "rewrite/decisions.h"
#include "rewrite/image.h"
#include "rewrite/label.h"
#include "rewrite/ocr_covers.h"
#include "rewrite/rewriter.h"
#include "rewrite_fixture.h"

namespace velisk::rewrite {
namespace {

using testing::TempDir;

// All three channels get the same value, so the tests can judge a pixel by its first channel
// alone.
image::Image Flat(int w, int h, uint8_t v) {
  image::Image img = image::Image::New(w, h, image::Kind::kRGB);
  std::fill(img.pix.begin(), img.pix.end(), v);
  return img;
}

// PNG is the default because it is lossless: the exact pixel values compared later would not
// survive a JPEG. The ASSERT only leaves this helper, not the test that called it.
void PutPicture(const std::string& path, const image::Image& img,
                image::Format f = image::Format::kPNG) {
  auto bytes = image::Encode(img, f);
  ASSERT_TRUE(bytes);
  Put(path, *bytes);
}

// One OCR line "Call Ana Ruiz" on a 200 x 100 picture.
ocr::Result Line() {
  // Boxes are in pixels of the 200 x 100 picture that the Covers fixture reports, and the words
  // lie inside the line's own box.
  ocr::Result r;
  r.Text = "Call Ana Ruiz";
  r.BBox = {10, 40, 190, 60};
  // Naming std::tuple in the first element fixes the type for the bare braces after it.
  for (auto [text, x1, x2] : {std::tuple{"Call", 10, 50}, {"Ana", 60, 100}, {"Ruiz", 110, 190}}) {
    ocr::Word w;
    w.Text = text;
    // The casts are needed because the coordinates arrive as int, and braces do not allow an int
    // variable to narrow to float.
    w.BBox = {float(x1), 40, float(x2), 60};
    r.Words.push_back(w);
  }
  return r;
}

// Puts a fixed reader in place of real text recognition, so the covers depend only on the known
// line and the pairs of each test.
class Covers : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPictureReader([this](const std::string&) {
      ++reads;
      // The size must agree with the boxes in Line(), since covers are given as fractions of it.
      return pictureScan{{{.ID = "image", .Width = 200, .Height = 100, .Lines = {Line()}}},
                         std::nullopt};
    });
  }
  // The installed reader holds this, so it must be gone before the fixture is destroyed.
  void TearDown() override { SetPictureReader(nullptr); }
  // Tells whether the reader was asked at all, which the returned decisions alone do not show.
  int reads = 0;
};

// Actions are matched without regard to case and come out in lower case. "flip" is no known
// action, so its decision is dropped and the third input becomes out[1].
TEST(Decisions, ConvertedInOrderWithLowerCaseActions) {
  std::vector<anonymize::ImageRedaction> in = {
      {.ImageID = "a",
       .Action = "COVER",
       .Regions = {{.X = 0.1, .Y = 0.2, .W = 0.3, .H = 0.4, .Text = "Ana", .Type = "NAME"}},
       .Reason = "r",
       .Always = true,
       .Description = "d",
       .Data = "x"},
      {.ImageID = "b", .Action = "flip"},
      {.ImageID = "c", .Action = "None", .Keep = {{.X = 0.5, .W = 0.5, .H = 1}}},
  };
  auto out = toPDFImageRedactions(in);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].ImageID, "a");
  EXPECT_EQ(out[0].Action, "cover");
  // Only the four fractions are carried over; the text and type of a region have no place in the
  // PDF form.
  EXPECT_EQ(out[0].Regions, (std::vector<pdf::ImageRegion>{{0.1, 0.2, 0.3, 0.4}}));
  EXPECT_EQ(out[0].Reason, "r");
  EXPECT_TRUE(out[0].Always);
  EXPECT_EQ(out[0].Data, "x");
  EXPECT_EQ(out[1].Action, "none");
  EXPECT_EQ(out[1].Keep, (std::vector<pdf::ImageRegion>{{0.5, 0, 0.5, 1}}));
}

// Covers are held back only when a decision for the same picture acts on all of it, that is, has
// no regions and an action other than "none". A "none" decision for the picture brings the covers
// back even beside a whole cover.
TEST_F(Covers, AddedOnlyWherePicturesAreNotDecidedWhole) {
  const auto r = Pairs({{"Ana Ruiz", "[NAME_1]"}});
  using D = anonymize::ImageRedaction;
  struct Case {
    const char* name;
    std::vector<D> decisions;
    bool covered;
  } cases[] = {
      {"no decisions", {}, true},
      {"a whole-picture blur", {{.ImageID = "image", .Action = "blur"}}, false},
      {"a none decision", {{.ImageID = "image", .Action = "NONE"}}, true},
      {"none and whole",
       {{.ImageID = "image", .Action = "none"}, {.ImageID = "image", .Action = "cover"}},
       true},
      {"a blur of a region",
       {{.ImageID = "image", .Action = "blur", .Regions = {{.W = 0.1, .H = 0.1}}}},
       true},
      {"a whole decision for another picture", {{.ImageID = "other", .Action = "blur"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = withOCRCovers("x.png", r, c.decisions);
    // The covers come after the caller's own decisions, which all stay, so out.back() below is the
    // added one.
    ASSERT_EQ(out.size(), c.decisions.size() + (c.covered ? 1 : 0));
    if (!c.covered) continue;
    const D& cover = out.back();
    EXPECT_EQ(cover.ImageID, "image");
    EXPECT_EQ(cover.Action, "cover");
    EXPECT_EQ(cover.Reason, "text read in the image");
    EXPECT_TRUE(cover.Always);
    ASSERT_EQ(cover.Regions.size(), 1u);  // "Ana" and "Ruiz" on one line: one region
    // Regions are fractions of the picture, so the checks scale them back to pixels: X is 56 / 200
    // = 0.28 and the right edge is 194 / 200 = 0.97. The tolerance takes up rounding.
    const auto& g = cover.Regions[0];
    // The two words' union (60..190 x 40..60) widened by 4 pixels.
    EXPECT_NEAR(g.X * 200, 56, 0.01);
    EXPECT_NEAR((g.X + g.W) * 200, 194, 0.01);
    EXPECT_NEAR(g.Y * 100, 36, 0.01);
    EXPECT_NEAR((g.Y + g.H) * 100, 64, 0.01);
  }
}

TEST_F(Covers, NoCoversWithoutPairsAndNothingReadForRestoring) {
  // Without pairs the pictures are still read (to find those that cannot
  // be), but the text read in them gets no covers.
  auto none = withOCRCovers("x.png", Pairs({}), {{.ImageID = "image", .Action = "blur"}});
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(none.size(), 1u);
  // Set back so that the next check sees only the restoring call.
  reads = 0;

  // Restoring swaps the pair: the placeholder is looked for and the name put back. The pictures
  // are then not even read, so no cover can be added.
  anonymize::Replacer restoring = Pairs({{"[NAME_1]", "Ana Ruiz"}});
  restoring.SetRestoring();
  auto back = withOCRCovers("x.png", restoring, {});
  EXPECT_EQ(reads, 0);
  EXPECT_TRUE(back.empty());

  // Keep areas of a picture with no read text are dropped with its regions.
  anonymize::ImageRedaction keep{.ImageID = "unseen",
                                 .Action = "blur",
                                 .Regions = {{.W = 0.5, .H = 0.5}},
                                 .Keep = {{.W = 0.1, .H = 0.1}}};
  auto out =
      withOCRCovers("x.png", Pairs({}),
                    {keep, {.ImageID = "image", .Action = "blur", .Keep = {{.W = 0.2, .H = 0.2}}}});
  EXPECT_EQ(reads, 1);
  ASSERT_EQ(out.size(), 2u);
  // With its regions and keep areas gone, the blur acts on the whole picture. A picture in which
  // nothing was read is therefore hidden fully rather than in part.
  EXPECT_TRUE(out[0].Regions.empty());
  EXPECT_TRUE(out[0].Keep.empty());
  EXPECT_EQ(out[1].Keep.size(), 1u);  // "image" was seen
}

// A picture that could not be read may hold anything, so it gets a cover without regions. Only a
// whole action by the caller makes that needless; "none" or a blur of one region does not.
TEST(UnreadPictures, AreCoveredWholeUnlessAlreadyDecidedWhole) {
  SetPictureReader([](const std::string&) {
    return pictureScan{
        .pictures = {}, .error = std::nullopt, .unread = {"p1_img1_Im0", "p2_img1_Im0"}};
  });
  using D = anonymize::ImageRedaction;
  struct Case {
    const char* name;
    std::vector<D> decisions;
    std::vector<std::string> covered;  // ids given a whole cover
  } cases[] = {
      {"no decisions", {}, {"p1_img1_Im0", "p2_img1_Im0"}},
      {"one blurred whole", {{.ImageID = "p2_img1_Im0", .Action = "Blur"}}, {"p1_img1_Im0"}},
      {"one kept by none",
       {{.ImageID = "p1_img1_Im0", .Action = "none"}},
       {"p1_img1_Im0", "p2_img1_Im0"}},
      {"a region blur is not whole",
       {{.ImageID = "p1_img1_Im0", .Action = "blur", .Regions = {{.W = 0.1, .H = 0.1}}}},
       {"p1_img1_Im0", "p2_img1_Im0"}},
  };
  // Both kinds of replacer must give the same result: whether a picture could be read has nothing
  // to do with there being values to look for.
  for (const auto& replacer : {Pairs({}), Pairs({{"Ana Ruiz", "[NAME_1]"}})}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto out = withOCRCovers("in.pdf", replacer, c.decisions);
      ASSERT_EQ(out.size(), c.decisions.size() + c.covered.size());
      std::vector<std::string> ids;
      // Starts behind the caller's decisions, which come first in the result.
      for (size_t i = c.decisions.size(); i < out.size(); ++i) {
        ids.push_back(out[i].ImageID);
        EXPECT_EQ(out[i].Action, "cover");
        EXPECT_TRUE(out[i].Regions.empty());
        EXPECT_TRUE(out[i].Always);
        EXPECT_EQ(out[i].Reason, kUnreadReason);
      }
      // Compared as a list, so the covers must also follow the order in which the reader named the
      // pictures.
      EXPECT_EQ(ids, c.covered);
      // Counts the added covers alone. With "p2_img1_Im0" already blurred by the caller, two
      // decisions come back but the count is 1.
      EXPECT_EQ(unreadPictures(out), static_cast<int64_t>(c.covered.size()));
    }
  }
  anonymize::Replacer restoring = Pairs({{"[NAME_1]", "Ana Ruiz"}});
  restoring.SetRestoring();
  // Restoring adds nothing even though the reader still reports two unread pictures.
  EXPECT_TRUE(withOCRCovers("in.pdf", restoring, {}).empty());
  SetPictureReader(nullptr);
}

// The PDF writer asks the picture reader, also without decisions: a picture
// it could not read is covered whole, an inline image included.
TEST(UnreadPictures, ThePDFWriterCoversThemWhole) {
  pdf::testing::PdfBuilder b;
  // The filter promises JPEG 2000 but the bytes are plain text, so this picture cannot be decoded.
  const int jpx = b.AddStream("not really",
                              "/Type /XObject /Subtype /Image /Width 90 /Height 60 "
                              "/Filter /JPXDecode");
  // 4 x 2 pixels of 8-bit grey need exactly 8 bytes between ID and EI, which is the length of the
  // filler.
  const std::string inline_image =
      "BI /W 4 /H 2 /BPC 8 /CS /G ID " + std::string(8, '\x10') + " EI";
  pdf::testing::TempDir dir;
  const std::string in = dir.Write(
      "in.pdf",
      b.Pages({{"q 90 0 0 60 0 0 cm /J Do Q q 40 0 0 20 0 100 cm " + inline_image + " Q"}},
              fmt::format("/XObject << /J {} 0 R >>", jpx)));
  // Reports every picture of the file as unread, whichever of the two callbacks receives it. The
  // ids are taken from pdf::EachImage rather than written out, so they agree with the file's own
  // placements.
  SetPictureReader([](const std::string& path) {
    pictureScan scan;
    // Keeps one id for each placement, not for each picture.
    auto all = [&](const std::vector<pdf::ImageOccurrence>& placements) {
      for (const pdf::ImageOccurrence& p : placements) scan.unread.push_back(p.ID);
    };
    auto st = pdf::EachImage(
        path,
        [&](const std::vector<pdf::ImageOccurrence>& placements, const image::Image&, int) {
          all(placements);
          return base::Ok();
        },
        all);
    EXPECT_TRUE(st) << st.error().message();
    return scan;
  });
  auto writer = ForFile(in);
  // Neither pairs nor decisions are passed, so whatever is covered comes from the reader's unread
  // list.
  auto res = writer->Rewrite(in, dir.path() + "/out.pdf", Pairs({}));
  // Done before the first ASSERT, which could otherwise leave the test with the reader still
  // installed for those that follow.
  SetPictureReader(nullptr);
  ASSERT_TRUE(res) << res.error().message();
  // One is the image object drawn by /J, the other the inline image.
  EXPECT_EQ(res->UnreadPictures, 2);
  EXPECT_EQ(res->ImageHits, 2);
  // The JPEG 2000 picture is a grey JPEG now.
  const std::string out = Slurp(dir.path() + "/out.pdf");
  // Searched in the raw bytes of the file, so the old stream may not linger even as an object that
  // no page uses.
  EXPECT_EQ(out.find("JPXDecode"), std::string::npos);
  EXPECT_NE(out.find("DCTDecode"), std::string::npos);
}

// Applied counts regions painted because of text that was read, ImageHits the decisions that came
// from the caller. The two calls below raise one of them each.
TEST_F(Covers, TheImageWriterPaintsThemAndCountsTheirRegions) {
  TempDir dir;
  // The same size as the reader reports, so the cover's fractions land on the pixels checked. The
  // grey 200 differs from the cover's 230.
  PutPicture(dir.Join("in.png"), Flat(200, 100, 200));
  // Neither out nor out/sub exists yet in the new directory, so the writer has to create both.
  auto res = imageRewriter().Rewrite(dir.Join("in.png"), dir.Join("out/sub/out.png"),
                                     Pairs({{"Ana Ruiz", "[NAME_1]"}}));
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(res->Applied, 1);
  EXPECT_EQ(res->ImageHits, 0);
  auto out = decodeImageFile(dir.Join("out/sub/out.png"));
  ASSERT_TRUE(out);
  // The cover spans 56 to 194 across and 36 to 64 down: (100, 50) lies inside it and (20, 50) to
  // its left.
  EXPECT_EQ(out->Pixel(100, 50)[0], 230);  // the cover grey
  EXPECT_EQ(out->Pixel(20, 50)[0], 200);   // "Call" is left alone

  // Decisions for other ids leave the picture; one for "image" counts a hit.
  res = imageRewriter().RewriteWithImages(
      dir.Join("in.png"), dir.Join("o2.png"), Pairs({}),
      {{.ImageID = "page1", .Action = "cover"},
       {.ImageID = "image", .Action = "Cover", .Regions = {{.W = 0.5, .H = 1}}}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->Applied, 0);
  EXPECT_EQ(res->ImageHits, 1);
  out = decodeImageFile(dir.Join("o2.png"));
  EXPECT_EQ(out->Pixel(10, 10)[0], 230);
  // Half the width is 100 pixels, so x = 150 is outside the region. It would be 230 had the
  // regionless cover for "page1" been applied.
  EXPECT_EQ(out->Pixel(150, 10)[0], 200);
}

// The ending is matched without regard to case, and a name with no ending or with .webp falls back
// to PNG.
TEST(ImageWriter, EncodesByTheDestinationsExtension) {
  TempDir dir;
  PutPicture(dir.Join("in.png"), Flat(40, 30, 90));
  const std::pair<const char*, image::Format> cases[] = {
      {"a.webp", image::Format::kPNG},  {"a.JPG", image::Format::kJPEG},
      {"a.jpeg", image::Format::kJPEG}, {"a.tiff", image::Format::kTIFF},
      {"a.tif", image::Format::kTIFF},  {"a.bmp", image::Format::kBMP},
      {"a.gif", image::Format::kGIF},   {"noext", image::Format::kPNG},
  };
  for (const auto& [name, format] : cases) {
    auto res = imageRewriter().Rewrite(dir.Join("in.png"), dir.Join(name), Pairs({}));
    ASSERT_TRUE(res) << name << ": " << res.error().message();
    // The format is judged from the bytes written, since the name says nothing about them.
    EXPECT_EQ(image::FormatOf(Slurp(dir.Join(name))), format) << name;
  }
}

// Each failure has to come as an error with the same prefix and leave no output behind, whether
// the file is damaged, too large or absent.
TEST(ImageWriter, BadPicturesFailWithoutWriting) {
  TempDir dir;
  Put(dir.Join("bad.jpg"), "\xFF\xD8\xFF\xE0 not really a jpeg");
  // A PNG header that claims 60000 x 60000 pixels.
  auto png = image::Encode(Flat(2, 2, 0), image::Format::kPNG);
  std::string huge = *png;
  // Width and height as big-endian 32-bit numbers, the way a PNG header stores them from byte 16
  // on: 0xEA60 is 60000.
  const char size[8] = {0, 0, '\xEA', '\x60', 0, 0, '\xEA', '\x60'};
  huge.replace(16, 8, size, 8);
  // The header chunk's checksum covers its 4 type bytes and 13 data bytes, from offset 12. It must
  // fit the new size, or the file could be refused as corrupt before its size is looked at.
  uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17);  // type + data
  // Written at 12 + 17 = 29 with the highest byte first: the shifts are 24, 16, 8 and 0.
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  Put(dir.Join("huge.png"), huge);
  for (const char* name : {"bad.jpg", "huge.png", "missing.png"}) {
    auto res = imageRewriter().Rewrite(dir.Join(name), dir.Join("out.png"), Pairs({}));
    ASSERT_FALSE(res) << name;
    EXPECT_EQ(res.error().message().rfind("decode image: ", 0), 0u) << res.error().message();
  }
  // Repeated for this file alone, to make sure that the size is the reason and not some other
  // decoding error.
  auto res = imageRewriter().Rewrite(dir.Join("huge.png"), dir.Join("out.png"), Pairs({}));
  EXPECT_NE(res.error().message().find("image too large"), std::string::npos)
      << res.error().message();
  EXPECT_FALSE(std::filesystem::exists(dir.Join("out.png")));
}

// Regions are fractions of the picture, and their edges move outwards to whole pixels. On a width
// of 100, X 0.101 and W 0.005 run from 10.1 to 10.6 and become columns 10 to 11. A negative width
// reaches back from X: 0.5 with -0.25 covers 25 to 50.
TEST(Regions, ClampedWidenedToPixelsAndCounted) {
  image::Image img = Flat(100, 50, 128);
  struct Case {
    RegionRedaction r;
    image::Rect want;
  } cases[] = {
      {{.X = 1.2, .W = 0.1, .H = 1}, {}},                              // clamps to nothing
      {{.X = 0.5, .Y = 0.2, .W = -0.25, .H = 0.2}, {25, 10, 50, 20}},  // negative width
      {{.X = 0.101, .Y = 0, .W = 0.005, .H = 1}, {10, 0, 11, 50}},     // inside one column
      {{.X = -0.5, .Y = 0.9, .W = 2, .H = 0.5}, {0, 45, 100, 50}},
      {{.X = -1e300, .Y = 0, .W = 2e300, .H = 1e300}, {0, 0, 100, 50}},
  };
  for (const Case& c : cases) EXPECT_EQ(regionRect(img, c.r), c.want);
  // A far edge that is no number (infinite fractions cancelling) stays inside.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Minus infinity plus infinity is NaN, for which every ordered comparison is false. The exact
  // rectangle is left open; only the bounds are checked, as an edge outside them would reach past
  // the pixels.
  const image::Rect nan = regionRect(img, {.X = -kInf, .Y = 0, .W = kInf, .H = 1});
  EXPECT_TRUE(nan.x0 >= 0 && nan.x1 <= 100) << nan.x0 << " " << nan.x1;

  TempDir dir;
  PutPicture(dir.Join("in.png"), img);
  auto n = RegionsToImageFile(dir.Join("in.png"), dir.Join("out.png"),
                              {{.X = 0, .W = 0.2, .H = 1, .Style = "grey"},
                               {.X = 1.5, .W = 0.2, .H = 1},
                               {.X = 0.4, .W = 0.2, .H = 1, .Style = "Gray"},
                               {.X = 0.8, .W = 0.2, .H = 1, .Style = "white"}});
  ASSERT_TRUE(n);
  // The second region starts at 1.5, clamps to nothing and is not counted.
  EXPECT_EQ(*n, 3);
  auto out = decodeImageFile(dir.Join("out.png"));
  EXPECT_EQ(out->Pixel(5, 5)[0], 140);
  EXPECT_EQ(out->Pixel(50, 5)[0], 0);  // a style in capitals paints black
  EXPECT_EQ(out->Pixel(90, 5)[0], 255);
  // Between the third region, which ends at 0.6, and the fourth, which starts at 0.8, the picture
  // keeps its own grey.
  EXPECT_EQ(out->Pixel(70, 5)[0], 128);
}

TEST(Regions, LabelsAreFittedOrLeftOut) {
  // A box less than 4 pixels wide or high gets no label at all, however large its other side.
  EXPECT_FALSE(fitFace("REDACTED", 3.9, 100));
  EXPECT_FALSE(fitFace("REDACTED", 100, 3.9));
  auto f = fitFace("REDACTED", 90, 35);
  ASSERT_TRUE(f);
  // Sizes and advances are in 64ths of a pixel, and adding 32 rounds to the nearest whole one:
  // 5780 gives 5812 / 64 = 90, which still fits.
  EXPECT_LE((f->advance64 + 32) / 64, 90);
  EXPECT_LE(f->size64, 35 * 64);
  // A longer text needs a smaller size.
  auto g = fitFace("REDACTED REDACTED", 90, 35);
  ASSERT_TRUE(g);
  EXPECT_LT(g->size64, f->size64);

  TempDir dir;
  PutPicture(dir.Join("in.png"), Flat(200, 100, 128));
  // Source and destination are the same file, so the picture must be read completely before it is
  // written. The regions cover rows 0 to 50 and 60 to 65.
  auto n = RegionsToImageFile(dir.Join("in.png"), dir.Join("in.png"),
                              {{.X = 0, .Y = 0, .W = 1, .H = 0.5, .Style = "label"},
                               {.X = 0, .Y = 0.6, .W = 1, .H = 0.05, .Style = "label"}});
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2);
  auto out = decodeImageFile(dir.Join("in.png"));
  int white = 0, dark = 0;
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 200; ++x) {
      uint8_t v = out->Pixel(x, y)[0];
      // The threshold also takes in the lighter edge pixels of smoothed letters, while the
      // background is compared exactly.
      white += v > 200;
      dark += v == 26;
    }
  }
  EXPECT_GT(white, 300);  // the white text
  // The upper region has 200 x 50 = 10000 pixels, so more than half of it must be plain
  // background: the text may not fill the label.
  EXPECT_GT(dark, 5000);  // on the label grey
  // The 5-pixel band is filled and carries no text.
  for (int y = 60; y < 65; ++y) {
    for (int x = 0; x < 200; ++x) ASSERT_EQ(out->Pixel(x, y)[0], 26) << x << "," << y;
  }
}

}  // namespace
}  // namespace velisk::rewrite

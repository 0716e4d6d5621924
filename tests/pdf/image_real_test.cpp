// Image decisions checked by independent tools: pdftoppm renders the pages,
// pdfimages lists the image objects, qpdf --check reads every output.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/file.h"
#include "image/codec.h"
#include "pdf/vision.h"
#include "pdf_fixture.h"
#include "run_tool.h"

namespace velisk::pdf {
namespace {

using testing::PdfBuilder;
using testing::TempDir;
using velisk::testing::RunTool;

// The built program is run as a separate process, so arguments, exit codes and both output streams
// are tested as a user meets them.
const std::string kVelisk = std::string(VELISK_BINARY_DIR) + "/src/app/velisk";

// 64 x 64 raw RGB in 8-pixel squares, drawn 200 x 200 points at (50, 50) on
// both pages of a letter-size document.
std::string SharedCheckerPdf() {
  std::string px;
  for (int y = 0; y < 64; ++y) {
    // Each pixel gets three equal bytes, so squares are black or white: pixel (8, 0) has the sum 1
    // and is white, (8, 8) has 2 and is black.
    for (int x = 0; x < 64; ++x) px.append(3, ((x / 8 + y / 8) % 2) ? '\xFF' : '\x00');
  }
  PdfBuilder b;
  int image =
      b.AddStream(px,
                  "/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB "
                  "/BitsPerComponent 8");
  const std::string draw = "q 200 0 0 200 50 50 cm /Im0 Do Q";
  // Both pages name the same object number, which makes one image with two placements.
  return b.Pages({{draw}, {draw}}, fmt::format("/XObject << /Im0 {} 0 R >>", image));
}

void ExpectChecks(const std::string& path) {
  auto r = RunTool("qpdf", {"--check", path});
  // ASSERT leaves only this helper when the tool cannot be run; the calling test goes on with the
  // failure recorded.
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->code, 0) << path << "\n" << r->out << r->err;
}

// Page n rendered at 72 dpi, as a picture.
image::Image Render(const std::string& pdf, int page, const std::string& prefix) {
  // With -singlefile the output is prefix.png without a page number, the name read below. At 72
  // dpi one pixel is one point, which the coordinates in EdgeEnergy rely on.
  auto r = RunTool("pdftoppm", {"-r", "72", "-f", std::to_string(page), "-l", std::to_string(page),
                                "-png", "-singlefile", pdf, prefix});
  EXPECT_TRUE(r && r->code == 0) << (r ? r->err : r.error().message());
  auto png = base::ReadFile(prefix + ".png");
  EXPECT_TRUE(png.has_value());
  // A failed read goes on as empty data, which then fails to decode, instead of being
  // dereferenced.
  auto d = image::Decode(png.value_or(""));
  EXPECT_TRUE(d.has_value());
  return d ? image::Convert(d->image, image::Kind::kGray) : image::Image{};
}

// Sum of the grey steps between neighbours inside the drawn image (x 50..250
// points, y 542..742 from the top of the 792-point page).
int64_t EdgeEnergy(const image::Image& page) {
  int64_t sum = 0;
  // The window stays 10 points inside the picture, so its border against the page adds nothing. A
  // square is 8/64 of 200, or 25 points, so a sharp row crosses about 7 edges of 255 and 180 rows
  // give roughly 320,000.
  for (int y = 552; y < 732; ++y) {
    for (int x = 60; x < 240; ++x) sum += std::abs(page.Pixel(x + 1, y)[0] - page.Pixel(x, y)[0]);
  }
  return sum;
}

TEST(ImageRedactionTools, BlurredPageOneAndSharpPageTwoOfOneImage) {
  TempDir dir;
  const std::string in = dir.Write("in.pdf", SharedCheckerPdf());
  // An image ID is made of the page, the number of the drawing on that page and the resource name.
  const std::string decisions = dir.Write(
      "d.json",
      R"([{"image_id":"p1_img1_Im0","action":"blur"},{"image_id":"p2_img1_Im0","action":"none"}])");
  const std::string out = dir.path() + "/out.pdf";
  auto run = RunTool(kVelisk, {"pdf", "redact-images", in, decisions, out});
  ASSERT_TRUE(run && run->code == 0) << (run ? run->err : run.error().message());
  // Only the blur counts as applied; the "none" for page 2 does not.
  EXPECT_EQ(run->out, "{\"applied\":1,\"unseen_in_forms\":0,\"unseen_inline\":0}\n");
  // The input is checked as well, so a flaw in the built document is not blamed on the redaction.
  ExpectChecks(in);
  ExpectChecks(out);

  image::Image before2 = Render(in, 2, dir.path() + "/in2");
  image::Image after1 = Render(out, 1, dir.path() + "/out1");
  image::Image after2 = Render(out, 2, dir.path() + "/out2");
  // Exact equality is a fair demand, since page 2 must draw the same raw samples, not a re-encoded
  // copy.
  EXPECT_TRUE(after2.SamePixels(before2));  // page 2 kept its sharp picture
  EXPECT_GT(EdgeEnergy(before2), 10'000);
  EXPECT_LT(EdgeEnergy(after1), EdgeEnergy(before2) / 4);  // page 1 is blurred

  // Two image objects now: the blurred original and page 2's kept copy.
  auto list = RunTool("pdfimages", {"-list", out});
  ASSERT_TRUE(list && list->code == 0);
  std::istringstream lines(list->out);
  std::string line;
  std::vector<std::string> objects;
  std::getline(lines, line);
  std::getline(lines, line);  // the header and its rule
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    // The columns are read in order up to the object number, the eleventh, and the rest of the
    // line is ignored.
    std::string page, num, type, width, height, color, comp, bpc, enc, interp, object;
    f >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >> object;
    objects.push_back(page + ":" + width + "x" + height + ":" + enc + ":" + object);
  }
  ASSERT_EQ(objects.size(), 2u) << list->out;
  EXPECT_THAT(objects[0], ::testing::StartsWith("1:64x64:jpeg:"));
  EXPECT_THAT(objects[1], ::testing::StartsWith("2:64x64:image:"));
  // The text after the last colon is the object number. Two different numbers mean that page 2 no
  // longer refers to the blurred object.
  EXPECT_NE(objects[0].substr(objects[0].rfind(':')), objects[1].substr(objects[1].rfind(':')));
}

TEST(ImageRedactionTools, CommandsRefuseToOverwriteAndWarnAboutUnseenImages) {
  TempDir dir;
  PdfBuilder b;
  int inner = b.AddStream(std::string(3, 'x'),
                          "/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                          "/ColorSpace /DeviceRGB /BitsPerComponent 8");
  // The form draws the image from its own resources, so the page's resources show only the form.
  int form = b.AddStream("/In Do",
                         fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << "
                                     "/XObject << /In {} 0 R >> >>",
                                     inner));
  const std::string in =
      dir.Write("forms.pdf", b.Page("/Fm Do BI /W 1 /H 1 /BPC 8 /CS /G ID x EI",
                                    fmt::format("/XObject << /Fm {} 0 R >>", form)));
  auto list = RunTool(kVelisk, {"pdf", "images", in});
  ASSERT_TRUE(list && list->code == 0) << (list ? list->err : list.error().message());
  // Neither image can be addressed by an ID, so standard output stays empty and the warning goes
  // to the error stream.
  EXPECT_EQ(list->out, "");
  EXPECT_THAT(list->err,
              ::testing::HasSubstr("1 image(s) drawn inside forms and 1 inline image(s)"));

  // An empty list is a valid set of decisions, so the refusal below can only come from the output
  // path.
  const std::string decisions = dir.Write("d.json", "[]");
  auto same = RunTool(kVelisk, {"pdf", "redact-images", in, decisions, in});
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->code, 1);
  EXPECT_THAT(same->err, ::testing::HasSubstr("the output is the input file"));
  auto bad = RunTool(
      kVelisk, {"pdf", "redact-images", in, dir.Write("bad.json", "{"), dir.path() + "/o.pdf"});
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(bad->code, 1);
  EXPECT_THAT(bad->err, ::testing::HasSubstr("image decisions: "));
  // Decisions that cannot be read must not leave an output file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/o.pdf"));
}

TEST(ImageRedactionTools, ImagePageReadsBack) {
  TempDir dir;
  std::string pdf;
  ASSERT_TRUE(WriteImagePage(
                  [&](std::string_view b) {
                    // The view does not own its bytes, so they are copied before the callback
                    // returns.
                    pdf.assign(b);
                    return base::Ok();
                  },
                  image::Image::New(100, 50, image::Kind::kRGB))
                  .has_value());
  const std::string path = dir.Write("page.pdf", pdf);
  ExpectChecks(path);
  auto list = RunTool("pdfimages", {"-list", path});
  ASSERT_TRUE(list && list->code == 0);
  // The columns are padded to line up, hence the repeated spaces in the pattern: page 1, image 0,
  // 100 by 50, three components of 8 bits.
  EXPECT_THAT(list->out, ::testing::ContainsRegex("1 +0 image +100 +50 +rgb +3 +8 +jpeg"));
}

}  // namespace
}  // namespace velisk::pdf

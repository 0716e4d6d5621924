// Scans with the real OCR models: pictures rendered by ImageMagick, put in
// image files, a scanned PDF and a DOCX.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/file.h"
#include "db/temp_dir.h"
#include "docx/docx_fixture.h"
#include "extract/extract.h"
#include "extract/scan.h"
#include "image/codec.h"
#include "ocr/engine.h"
#include "ocr/ort_backend.h"
#include "pdf/vision.h"
#include "run_tool.h"

namespace velisk::extract {
namespace {

using namespace velisk::testing;

// Given to ImageMagick as a file path, so the rendered letters do not depend on which fonts it
// knows by name.
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Compares with the spaces taken out of both sides, so a word gap that the recognizer drops or
// adds does not matter: "MariaSchneider" holds "Maria Schneider". Line breaks stay, so the words
// must stand on one line.
bool Holds(const std::string& text, const std::string& words) {
  auto squeeze = [](std::string s) {
    std::erase(s, ' ');
    return s;
  };
  return squeeze(text).find(squeeze(words)) != std::string::npos;
}

// The letter is rendered once for the suite and shared through dir_ and letter_, while the OCR
// engine is configured anew around each test. Tests share one folder, so each uses file names of
// its own.
class OcrScanTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    auto r = RunTool("convert",
                     {"-size", "1000x400", "xc:white", "-font", kFont, "-pointsize", "40", "-fill",
                      "black", "-annotate", "+60+120", "Maria Schneider", "-annotate", "+60+220",
                      "Lindenstrasse 12 Berlin", dir_->Join("letter.png")});
    ASSERT_TRUE(r && r->code == 0) << (r ? r->err : r.error().message());
    letter_ = *base::ReadFile(dir_->Join("letter.png"));
    // A scanned page: the picture alone on a PDF page, no text layer.
    auto picture = image::Decode(letter_);
    ASSERT_TRUE(picture);
    std::string pdf;
    // The PDF arrives in pieces. The sink joins them in memory, and returning Ok lets the writer
    // go on.
    ASSERT_TRUE(pdf::WriteImagePage(
        [&](std::string_view bytes) {
          pdf.append(bytes);
          return base::Ok();
        },
        picture->image));
    ASSERT_TRUE(base::WriteFileAtomic(dir_->Join("scan.pdf"), pdf));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    // Configure takes a function that makes the engine, not an engine. TearDown puts null back, so
    // that later tests in the process do not inherit OCR.
    ocr::Configure([] { return ocr::NewORT(VELISK_ORT_LIB, VELISK_OCR_MODELS, 1); });
  }
  void TearDown() override { ocr::Configure(nullptr); }

  // A fresh copy of the letter picture under a new name.
  std::string Copy(const std::string& name) {
    const std::string path = dir_->Join(name);
    EXPECT_TRUE(base::WriteFileAtomic(path, letter_));
    return path;
  }
  // Counts the progress calls of one Read. A result taken from memory makes no such call, so 0
  // means remembered and 1 means that a single picture was gone through.
  static int Scans(const std::string& path, const base::Context& ctx = base::Background()) {
    int calls = 0;
    auto r = Read(
        ctx, path, [&](int, int) { ++calls; }, nullptr);
    EXPECT_TRUE(r) << r.error().message();
    return calls;
  }

  static TempDir* dir_;
  static std::string letter_;
};

TempDir* OcrScanTest::dir_ = nullptr;
std::string OcrScanTest::letter_;

TEST_F(OcrScanTest, PictureFilesGiveTheirOcrTextAndOnePage) {
  // The capital letters in the extension check that case does not matter when a file is taken for
  // a picture.
  const std::string path = Copy("letter1.PNG");
  std::vector<int> pages;
  auto text = FromFileWith(base::Background(), path, nullptr, [&](int n) { pages.push_back(n); });
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_TRUE(Holds(*text, "Maria Schneider")) << *text;
  EXPECT_TRUE(Holds(*text, "Lindenstrasse 12 Berlin")) << *text;
  EXPECT_EQ(pages, std::vector<int>{1});

  auto images = Read(base::Background(), path, nullptr, nullptr);
  ASSERT_TRUE(images);
  ASSERT_EQ(images->size(), 1u);
  EXPECT_EQ((*images)[0].ID, "image");
  EXPECT_EQ((*images)[0].Width, 1000);
  EXPECT_TRUE((*images)[0].Paper);
  EXPECT_TRUE((*images)[0].Ink.empty());  // all of its ink was read
}

TEST_F(OcrScanTest, ResultsAreRememberedUntilTheFileChanges) {
  const std::string path = Copy("memo.png");
  // The steps from here on build on each other: each count depends on what the calls before it
  // left in memory.
  EXPECT_EQ(Scans(path), 1);
  EXPECT_EQ(Scans(path), 0);
  // The bytes and the size stay the same, so the new time alone must make the remembered result
  // stale. Five seconds is more than file systems with coarse timestamps round away.
  std::filesystem::last_write_time(
      path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
  EXPECT_EQ(Scans(path), 1);

  // A file replaced by another of the same size and time is read again.
  const auto when = std::filesystem::last_write_time(path);
  // The copy has the same bytes, hence the same size, and gets the same time before it is renamed
  // over the path. Something other than size and modification time must tell the two files apart.
  const std::string other = Copy("other.png");
  std::filesystem::last_write_time(other, when);
  std::filesystem::rename(other, path);
  EXPECT_EQ(Scans(path), 1);

  // Eight later files push the first one out.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Scans(Copy("many" + std::to_string(i) + ".png")), 1);
  EXPECT_EQ(Scans(path), 1);
}

TEST_F(OcrScanTest, ScannedPdfIsCarriedByItsOcrText) {
  std::vector<int> pages;
  auto text = FromFileWith(base::Background(), dir_->Join("scan.pdf"), nullptr,
                           [&](int n) { pages.push_back(n); });
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_TRUE(Holds(*text, "Maria Schneider")) << *text;
  EXPECT_EQ(pages, std::vector<int>{1});

  auto images = Read(base::Background(), dir_->Join("scan.pdf"), nullptr, nullptr);
  ASSERT_TRUE(images);
  ASSERT_EQ(images->size(), 1u);
  ASSERT_FALSE((*images)[0].Placements.empty());
  // A picture in a PDF goes by the ID of the first place where it is drawn.
  EXPECT_EQ((*images)[0].ID, (*images)[0].Placements.front().ID);

  ocr::Configure(nullptr);
  // The result for scan.pdf may still be remembered from the reads above, so the run without OCR
  // gets a copy that has not been read yet.
  const std::string copy = dir_->Join("scan2.pdf");
  std::filesystem::copy_file(dir_->Join("scan.pdf"), copy);
  auto none = FromFile(copy);
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().message().find("no extractable text"), std::string::npos)
      << none.error().message();
}

TEST_F(OcrScanTest, DocxTextLayerComesFirstThenItsPictures) {
  const std::string path = dir_->Join("with-picture.docx");
  image::Image tiny = image::Image::New(47, 400, image::Kind::kRGB);
  // The ids in the drawings lead through the relationships to the media parts, so all three must
  // agree. Targets are relative to the word folder: "media/letter.png" is the part
  // "word/media/letter.png", which is also the picture's ID below.
  WriteDocx(
      path,
      Body("<w:p><w:r><w:t>Body text</w:t></w:r></w:p>" + Drawing("rId1", 300, 120) +
           Drawing("rId2", 10, 100)),
      Rels(Rel("rId1", kImageRel, "media/letter.png") + Rel("rId2", kImageRel, "media/tiny.png")),
      {{"word/media/letter.png", letter_},
       {"word/media/tiny.png", *image::Encode(tiny, image::Format::kPNG)}});
  // Collects the index of each picture, counted from 0, with the number of pictures.
  std::vector<std::pair<int, int>> progress;
  auto text = FromFileWith(
      base::Background(), path, [&](int i, int n) { progress.emplace_back(i, n); }, nullptr);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_TRUE(text->starts_with("Body text\n\n")) << *text;
  EXPECT_TRUE(Holds(*text, "Maria Schneider")) << *text;
  // Both pictures are reached; the 47 pixel wide one is not read.
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}}));
  auto images = Read(base::Background(), path, nullptr, nullptr);
  ASSERT_EQ(images->size(), 1u);
  EXPECT_EQ((*images)[0].ID, "word/media/letter.png");
}

TEST_F(OcrScanTest, ACancelledScanFailsAndIsNotRemembered) {
  const std::string path = dir_->Join("cancel.docx");
  WriteDocx(path, Body("<w:p><w:r><w:t>Body</w:t></w:r></w:p>" + Drawing("rId1", 300, 120)),
            Rels(Rel("rId1", kImageRel, "media/letter.png")), {{"word/media/letter.png", letter_}});
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // Cancelled before the read begins, so the outcome does not depend on timing.
  cancel();
  auto text = FromFileWith(ctx, path, nullptr, nullptr);
  // The body text needs no OCR, yet the call fails as a whole instead of handing back that part
  // alone.
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "context canceled");
  auto scan = Read(ctx, path, nullptr, nullptr);
  ASSERT_FALSE(scan);
  EXPECT_EQ(Scans(path), 1);  // nothing was remembered
}

// Pictures large enough to hold text that do not decode are named, so that
// a writer covers them whole; small ones and missing parts are not.
TEST_F(OcrScanTest, PicturesThatDoNotDecodeAreNamedAsUnread) {
  const std::string jp2 = dir_->Join("letter.jp2"), pdf = dir_->Join("jpx.pdf");
  auto r = RunTool("convert", {dir_->Join("letter.png"), jp2});
  ASSERT_TRUE(r && r->code == 0) << (r ? r->err : r.error().message());
  // img2pdf puts the JPEG 2000 data into the PDF as it is, so the reader meets a picture in that
  // format and not a converted one.
  r = RunTool("img2pdf", {jp2, "-o", pdf});
  ASSERT_TRUE(r && r->code == 0) << (r ? r->err : r.error().message())
                                 << "\n(scripts/setup installs img2pdf)";
  auto scan = ReadPictures(base::Background(), pdf, nullptr);
  ASSERT_TRUE(scan) << scan.error().message();
  EXPECT_TRUE(scan->images.empty());
  EXPECT_EQ(scan->unread, std::vector<std::string>{"p1_img1_Im0"});
  auto text = FromFile(pdf);
  // With no text layer and its one picture unread, the PDF has nothing to give, and the error
  // begins with the count of unread pictures.
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().message().starts_with("1 picture(s) could not be read; "))
      << text.error().message();

  const std::string docx = dir_->Join("broken.docx");
  // Half of the file keeps the PNG header with its 1000 x 400 size, but the pixel data ends early.
  const std::string cut = letter_.substr(0, letter_.size() / 2);
  WriteDocx(
      docx,
      Body("<w:p><w:r><w:t>Body</w:t></w:r></w:p>" + Drawing("rId1", 300, 120) +
           Drawing("rId2", 300, 120) + Drawing("rId3", 300, 120) + Drawing("rId4", 300, 120)),
      Rels(Rel("rId1", kImageRel, "media/cut.png") + Rel("rId2", kImageRel, "media/a.png") +
           Rel("rId3", kImageRel, "media/gone.png") + Rel("rId4", kImageRel, "media/small.png")),
      {{"word/media/cut.png", cut},
       {"word/media/a.png", letter_},
       {"word/media/small.png", letter_.substr(0, 40)}});
  scan = ReadPictures(base::Background(), docx, nullptr);
  ASSERT_TRUE(scan) << scan.error().message();
  // The cut picture comes first in the document and does not keep the whole one after it from
  // being read.
  ASSERT_EQ(scan->images.size(), 1u);
  EXPECT_EQ(scan->images[0].ID, "word/media/a.png");
  // The small.png part is small in bytes, not in pixels: its 40 bytes still include the full 33
  // bytes of signature and header, which claim 1000 x 400, so it is named. For gone.png there is
  // no part at all, so it is left out.
  EXPECT_EQ(scan->unread, (std::vector<std::string>{"word/media/cut.png", "word/media/small.png"}));
}

}  // namespace
}  // namespace velisk::extract

// PDFs made on this machine by LibreOffice, Ghostscript, groff and cairo,
// read by us and by two independent readers (pdftotext, mutool).
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/file.h"
#include "pdf/document.h"
#include "pdf/extract.h"
#include "pdf/span_check.h"
#include "pdf_fixture.h"
#include "run_tool.h"

namespace velisk::pdf {
namespace {

namespace fs = std::filesystem;
using velisk::testing::RunTool;

const std::string kFixtures = std::string(VELISK_SOURCE_DIR) + "/tests/fixtures/pdf/";

struct RealPdf {
  std::string maker;
  std::string path;
  // The maker draws the spaces between words as glyphs; groff moves the pen
  // by kerning instead, by less than the gap at which plain text adds one.
  bool spacesDrawn = true;
};

// Splits on bytes, not characters. The added space flushes the last word, and the cast is needed
// because isspace is undefined for negative values, which the bytes of UTF-8 letters can be.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string w;
  for (char c : text + " ") {
    if (std::isspace(static_cast<unsigned char>(c)) || c == '\f') {
      if (!w.empty()) words.push_back(w);
      w.clear();
    } else {
      w.push_back(c);
    }
  }
  return words;
}

// Removes all white space, so "a b" and "ab" compare equal and only the letters and their order
// count.
std::string Glued(const std::string& text) {
  std::string out;
  for (const std::string& w : Words(text)) out += w;
  return out;
}

// The PDFs are made once and shared by the tests of the suite. Their order matters: the command
// test takes the first entry as the LibreOffice file.
class RealPdfTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    const std::string& d = dir_->path();
    auto lo = velisk::testing::ConvertWithLibreOffice({kFixtures + "multilingual.fodt"}, "pdf", d);
    // A failed ASSERT leaves this function at once, so the documents after it are missing from the
    // list; the size check in the first test notices that.
    ASSERT_TRUE(lo.has_value()) << lo.error().message();
    pdfs_.push_back({"LibreOffice", lo->at(0)});

    auto gs = RunTool("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                             "-sOutputFile=" + d + "/gs.pdf", kFixtures + "latin1.ps"});
    // Two failures are told apart here: the tool could not be run, which has an error message, or
    // it ran and returned a nonzero code, which has its stderr.
    ASSERT_TRUE(gs && gs->code == 0) << (gs ? gs->err : gs.error().message());
    pdfs_.push_back({"Ghostscript", d + "/gs.pdf"});

    auto groff = RunTool("groff", {"-Kutf8", "-ms", "-Tpdf", kFixtures + "report.ms"});
    ASSERT_TRUE(groff && groff->code == 0) << (groff ? groff->err : groff.error().message());
    // groff writes the PDF to standard output, so the bytes are saved by hand. The false marks its
    // spaces as not drawn, which turns off the word comparison.
    pdfs_.push_back({"groff", dir_->Write("groff.pdf", groff->out), false});

    auto cairo = RunTool("/usr/bin/python3", {kFixtures + "cairo_text.py", d + "/cairo.pdf"});
    ASSERT_TRUE(cairo && cairo->code == 0) << (cairo ? cairo->err : cairo.error().message());
    pdfs_.push_back({"cairo", d + "/cairo.pdf"});
  }
  static void TearDownTestSuite() {
    // Deleting the object also removes the folder and the PDFs in it, so this must wait until the
    // last test is done.
    delete dir_;
    pdfs_.clear();
  }

  static testing::TempDir* dir_;
  static std::vector<RealPdf> pdfs_;
};

testing::TempDir* RealPdfTest::dir_ = nullptr;
std::vector<RealPdf> RealPdfTest::pdfs_;

TEST_F(RealPdfTest, TextMatchesIndependentReaders) {
  ASSERT_EQ(pdfs_.size(), 4u);
  for (const RealPdf& p : pdfs_) {
    SCOPED_TRACE(p.maker);
    auto ours = ExtractText(p.path);
    ASSERT_TRUE(ours.has_value()) << ours.error().message();
    // With -raw the text comes in content stream order instead of a rebuilt layout, and the final
    // dash sends it to standard output.
    auto poppler = RunTool("pdftotext", {"-raw", "-enc", "UTF-8", p.path, "-"});
    auto mupdf = RunTool("mutool", {"draw", "-q", "-F", "txt", p.path});
    ASSERT_TRUE(poppler && poppler->code == 0);
    ASSERT_TRUE(mupdf && mupdf->code == 0);
    for (const std::string& theirs : {poppler->out, mupdf->out}) {
      // The letters must agree for each maker. Word boundaries are compared only where spaces are
      // drawn as glyphs, since elsewhere each reader decides by itself which gap is a space.
      EXPECT_EQ(Glued(*ours), Glued(theirs));
      if (p.spacesDrawn) {
        EXPECT_EQ(Words(*ours), Words(theirs));
      }
    }
    // Three empty texts would agree too; the floor of 20 words rules that out.
    EXPECT_GT(Words(*ours).size(), 20u);
  }
}

TEST_F(RealPdfTest, GlyphSpansPointAtTheirTokens) {
  for (const RealPdf& p : pdfs_) {
    SCOPED_TRACE(p.maker);
    auto doc = readContext(p.path);
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    auto pages = ExtractPositionedTextFromContext(**doc);
    ASSERT_TRUE(pages.has_value());
    spanReport r = checkGlyphSpans(**doc, *pages);
    EXPECT_THAT(r.problems, ::testing::IsEmpty());
    // A report without glyphs would have no problems either, so a minimum is required.
    EXPECT_GT(r.glyphs, 100u);
    EXPECT_EQ(r.tiled, r.tokens);
  }
}

TEST_F(RealPdfTest, DevelopmentCommandPrintsTextAndChecksSpans) {
  const std::string velisk = std::string(VELISK_BINARY_DIR) + "/src/app/velisk";
  const RealPdf& lo = pdfs_.at(0);
  auto text = RunTool(velisk, {"pdf", "text", lo.path});
  ASSERT_TRUE(text && text->code == 0) << (text ? text->err : text.error().message());
  EXPECT_THAT(text->out, ::testing::HasSubstr("Grzegorz Brzęczyszczykiewicz, PESEL 44051401458."));
  auto glyphs = RunTool(velisk, {"pdf", "text", lo.path, "--glyphs"});
  ASSERT_TRUE(glyphs && glyphs->code == 0) << (glyphs ? glyphs->err : glyphs.error().message());
  // One JSON line per glyph (kept out of failure messages: it is long).
  EXPECT_NE(glyphs->out.find("\"s\":\"ż\""), std::string::npos);
  // Each record ends in a newline, so the newlines count the glyphs.
  EXPECT_GT(std::count(glyphs->out.begin(), glyphs->out.end(), '\n'), 400);
  // The leading space matters: without it "10 faults" would match as well.
  EXPECT_THAT(glyphs->err, ::testing::HasSubstr(" 0 faults"));
  auto missing = RunTool(velisk, {"pdf", "text", dir_->path() + "/missing.pdf"});
  // A nonzero exit is still a result of RunTool, so the code can be checked separately from a
  // failure to start the command.
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->code, 1);
  EXPECT_THAT(missing->err, ::testing::HasSubstr("open pdf: "));
}

}  // namespace
}  // namespace velisk::pdf

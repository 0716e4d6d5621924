// velisk anonymise on scanned letters: pictures made by ImageMagick at 150
// dpi with a real font, wrapped into PDFs by img2pdf and into a DOCX by
// python-docx; the copies' pictures taken out with pdfimages and unzip and
// read by tesseract, an OCR that is not ours. No covered value may be
// readable there, while the ordinary sentence of the same picture still is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../db/temp_dir.h"
#include "app/anonymise_command.h"
#include "base/json.h"
#include "capture.h"
#include "run_tool.h"

namespace velisk::app {
namespace {

using velisk::testing::RunTool;

const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string Tool(const std::string& program, const std::vector<std::string>& args) {
  auto r = RunTool(program, args);
  EXPECT_TRUE(r && r->code == 0) << program << ": " << (r ? r->err : r.error().message())
                                 << "\n(scripts/setup installs the tools)";
  return r ? r->out : "";
}

// A letter of four lines at 150 dpi, in grey, the way a scanner writes it.
void Letter(const std::string& path, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"-size",      "1275x700", "xc:white", "-font", kFont,
                                   "-pointsize", "34",       "-fill",    "black"};
  const char* lines[] = {"The meeting is on the second floor.", "Patient: Margarethe Vollenweider",
                         "Mail: m.vollenweider@example.com", "Phone: +41 44 668 18 00"};
  int y = 120;
  for (const char* line : lines) {
    args.insert(args.end(), {"-annotate", "+80+" + std::to_string(y), line});
    y += 140;
  }
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(),
              {"-units", "PixelsPerInch", "-density", "150", "-type", "Grayscale", path});
  Tool("/usr/bin/convert", args);
}

// What tesseract reads in a picture file.
std::string Tesseract(const std::string& picture) {
  return Tool("/usr/bin/tesseract", {picture, "-", "--psm", "6"});
}

// Every picture of a PDF as PNG files, read by tesseract one after another.
std::string PDFPicturesText(const std::string& pdf, const std::string& dir) {
  std::filesystem::create_directories(dir);
  Tool("/usr/bin/pdfimages", {"-png", pdf, dir + "/p"});
  std::string text;
  for (const auto& e : std::filesystem::directory_iterator(dir)) text += Tesseract(e.path());
  return text;
}

class AnonymisePictures : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", dir_.Join("config").c_str(), 1); }

  // Runs velisk anonymise with the JSON summary; returns the file's record.
  base::Json Run(const std::string& input) {
    AnonymiseOptions o;
    o.json = true;
    o.out = dir_.Join("out");
    o.files = {input};
    auto c = RunCaptured([&](std::FILE* out, std::FILE* err) { return RunAnonymise(o, out, err); });
    EXPECT_EQ(c.rc, 0) << c.out << c.err;
    auto j = base::ParseJson(c.out);
    EXPECT_TRUE(j) << c.out;
    return j ? (*j)["files"][0] : base::Json();
  }

  // The covered values are gone and the sentence beside them stays.
  static void ExpectCovered(const std::string& text) {
    for (const char* gone : {"Vollenweider", "example.com", "668 18"}) {
      EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in:\n" << text;
    }
    EXPECT_NE(text.find("second floor"), std::string::npos) << text;
  }

  testing::TempDir dir_;
};

TEST_F(AnonymisePictures, ScannedPDFsAreReadAndCovered) {
  Letter(dir_.Join("letter.png"));
  // Scanned to JPEG.
  Tool("/usr/bin/convert", {dir_.Join("letter.png"), "-quality", "92", dir_.Join("letter.jpg")});
  struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    bool textLayer;  // an invisible OCR text layer over the picture
  } cases[] = {
      {"scan.pdf",
       "/usr/bin/img2pdf",
       {dir_.Join("letter.jpg"), "-o", dir_.Join("scan.pdf")},
       false},
      // A PNG scan: stored as Flate data under a PNG predictor.
      {"png-scan.pdf",
       "/usr/bin/img2pdf",
       {dir_.Join("letter.png"), "-o", dir_.Join("png-scan.pdf")},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = dir_.Join(c.name);
    Tool(c.program, c.args);
    const std::string before = Tool("/usr/bin/sha256sum", {pdf});
    const std::string layer = Tool("/usr/bin/pdftotext", {pdf, "-"});
    ASSERT_EQ(layer.find("Vollenweider") != std::string::npos, c.textLayer) << layer;

    base::Json f = Run(pdf);
    ASSERT_EQ(f["error"], "");
    EXPECT_GE(f["counts"].size(), 2u) << f.dump();
    EXPECT_GE(f["image_hits"].get<int>(), 1);
    EXPECT_EQ(f["unread_pictures"], 0);
    const std::string output = f["output"];
    ExpectCovered(PDFPicturesText(output, dir_.Join(std::string(c.name) + "-pictures")));
    if (c.textLayer) ExpectCovered(Tool("/usr/bin/pdftotext", {output, "-"}));
    EXPECT_EQ(Tool("/usr/bin/sha256sum", {pdf}), before);
  }
}

TEST_F(AnonymisePictures, DOCXPicturesAreCovered) {
  Letter(dir_.Join("letter.png"));
  const std::string docx = dir_.Join("letter.docx");
  Tool("/usr/bin/python3", {"-c",
                            "import sys, docx\n"
                            "from docx.shared import Inches\n"
                            "d = docx.Document()\n"
                            "d.add_paragraph('Please find the scanned letter below.')\n"
                            "d.add_picture(sys.argv[1], width=Inches(6))\n"
                            "d.save(sys.argv[2])\n",
                            dir_.Join("letter.png"), docx});
  base::Json f = Run(docx);
  ASSERT_EQ(f["error"], "");
  EXPECT_EQ(f["image_hits"], 1);
  const std::string media = dir_.Join("media");
  Tool("/usr/bin/unzip", {"-q", "-o", f["output"].get<std::string>(), "word/media/*", "-d", media});
  std::string text;
  for (const auto& e : std::filesystem::directory_iterator(media + "/word/media")) {
    text += Tesseract(e.path());
  }
  ExpectCovered(text);
}

// A picture that does not decode (a JPEG cut off half-way) is covered whole
// in grey and the summary warns, rather than the copy keeping it unread
// while the job reports the document done.
TEST_F(AnonymisePictures, APictureThatCannotBeReadIsCoveredWholeWithAWarning) {
  Letter(dir_.Join("letter.png"));
  Tool("/usr/bin/convert", {dir_.Join("letter.png"), "-quality", "90", dir_.Join("letter.jpg")});
  std::string jpeg;
  {
    std::ifstream in(dir_.Join("letter.jpg"), std::ios::binary);
    jpeg.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(dir_.Join("cut.jpg"), std::ios::binary) << jpeg.substr(0, jpeg.size() / 2);
  const std::string docx = dir_.Join("cut.docx");
  Tool("/usr/bin/python3", {"-c",
                            "import sys, docx\n"
                            "d = docx.Document()\n"
                            "d.add_paragraph('The meeting is on the second floor.')\n"
                            "d.add_picture(sys.argv[1])\n"
                            "d.save(sys.argv[2])\n",
                            dir_.Join("cut.jpg"), docx});
  AnonymiseOptions o;
  o.out = dir_.Join("out");
  o.files = {docx};
  auto c = RunCaptured([&](std::FILE* out, std::FILE* err) { return RunAnonymise(o, out, err); });
  EXPECT_EQ(c.rc, 0) << c.err;
  EXPECT_NE(c.out.find("WARNING: 1 picture(s) could not be read and were covered whole"),
            std::string::npos)
      << c.out;
  const std::string output = c.out.substr(0, c.out.find(' '));
  const std::string media = dir_.Join("media");
  Tool("/usr/bin/unzip", {"-q", "-o", output, "word/media/*", "-d", media});
  int pictures = 0;
  for (const auto& e : std::filesystem::directory_iterator(media + "/word/media")) {
    ++pictures;
    // One flat grey: its standard deviation is zero.
    EXPECT_EQ(Tool("/usr/bin/identify", {"-format", "%[fx:standard_deviation]", e.path()}), "0");
  }
  EXPECT_EQ(pictures, 1);
}

// Pictures the decoders here do not read (JPEG 2000, CCITT) in a PDF with no
// text layer: the job refuses rather than write a copy it calls done.
TEST_F(AnonymisePictures, AScanOnlyOfUnreadablePicturesIsRefused) {
  Letter(dir_.Join("letter.png"));
  Tool("/usr/bin/convert", {dir_.Join("letter.png"), dir_.Join("letter.jp2")});
  Tool("/usr/bin/convert",
       {dir_.Join("letter.png"), "-monochrome", "-compress", "Group4", dir_.Join("letter.tif")});
  for (const char* picture : {"letter.jp2", "letter.tif"}) {
    SCOPED_TRACE(picture);
    const std::string pdf = dir_.Join(std::string(picture) + ".pdf");
    Tool("/usr/bin/img2pdf", {dir_.Join(picture), "-o", pdf});
    AnonymiseOptions o;
    o.out = dir_.Join("out");
    o.files = {pdf};
    auto c = RunCaptured([&](std::FILE* out, std::FILE* err) { return RunAnonymise(o, out, err); });
    EXPECT_EQ(c.rc, 1) << c.out;
    EXPECT_NE(c.out.find("could not be read"), std::string::npos) << c.out;
  }
}

}  // namespace
}  // namespace velisk::app

// The PDF writer on whole files: documents made by a small generator and
// passed through qpdf, and documents written by LibreOffice and groff, each
// rewritten and then read by independent readers (pdftotext, mutool, qpdf,
// pdfinfo, pdftoppm). The originals must be gone from the text and from the
// decoded content streams, not merely painted over.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/file.h"
#include "pdf/doc_texts.h"
#include "pdf/document.h"
#include "pdf/extract.h"
#include "pdf_fixture.h"
#include "rewrite/pdf/regions.h"
#include "rewrite/pdf/verify.h"
#include "rewrite/pdf/writer.h"
#include "run_tool.h"

namespace velisk::rewrite {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using velisk::testing::RunTool;

const std::string kFixtures = std::string(VELISK_SOURCE_DIR) + "/tests/fixtures/pdf/";

anonymize::Replacer Pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<anonymize::Mapping> m;
  for (const auto& [o, r] : pairs) m.push_back({.Type = "NAME", .Original = o, .Replacement = r});
  return anonymize::NewReplacer(std::move(m));
}

// What the tool printed; the test fails when it did not run or exit 0.
std::string Tool(const std::string& program, const std::vector<std::string>& args) {
  auto r = RunTool(program, args);
  if (!r) {
    ADD_FAILURE() << program << ": " << r.error().message();
    return "";
  }
  EXPECT_EQ(r->code, 0) << program << " " << fmt::format("{}", fmt::join(args, " ")) << "\n"
                        << r->err;
  return r->out;
}

std::string Pdftotext(const std::string& pdf, int page = 0) {
  std::vector<std::string> args = {"-enc", "UTF-8"};
  if (page > 0) args.insert(args.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
  args.insert(args.end(), {pdf, "-"});
  return Tool("pdftotext", args);
}

std::string Mutool(const std::string& pdf) { return Tool("mutool", {"draw", "-F", "txt", pdf}); }

// Every stream decoded, as one text (warnings about damaged content are
// allowed: qpdf exits 3 for them).
std::string Decoded(const std::string& pdf) {
  auto r = RunTool("qpdf", {"--qdf", "--object-streams=disable", pdf, "-"});
  if (!r || (r->code != 0 && r->code != 3)) {
    ADD_FAILURE() << "qpdf --qdf " << pdf << ": " << (r ? r->err : r.error().message());
    return "";
  }
  return r->out;
}

void ExpectChecks(const std::string& pdf) {
  auto r = RunTool("qpdf", {"--check", pdf});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->code, 0) << pdf << "\n" << r->out << r->err;
}

// The words of pdftotext's box listing on one page: text and box, in page
// order; y grows downwards.
struct Word {
  std::string text;
  double x0, y0, x1, y1;
};
std::vector<Word> Words(const std::string& pdf, int page) {
  const std::string out = Tool("pdftotext", {"-bbox", "-enc", "UTF-8", "-f", std::to_string(page),
                                             "-l", std::to_string(page), pdf, "-"});
  static const std::regex re(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::vector<Word> words;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), re); it != std::sregex_iterator();
       ++it) {
    const auto& m = *it;
    words.push_back({m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
  }
  return words;
}

std::vector<std::string> SplitWords(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Words that are part of no original keep their place to a tenth of a unit.
void ExpectUnmoved(const std::string& before, const std::string& after, int page,
                   const std::vector<std::string>& originals) {
  const std::vector<Word> now = Words(after, page);
  for (const Word& w : Words(before, page)) {
    // A word that shares a part with an original may change.
    bool personal = false;
    for (const std::string& o : originals) {
      personal |= o.find(w.text) != std::string::npos;
      for (const std::string& part : SplitWords(o))
        personal |= w.text.find(part) != std::string::npos;
    }
    if (personal) continue;
    bool found = std::any_of(now.begin(), now.end(), [&](const Word& n) {
      return n.text == w.text && std::abs(n.x0 - w.x0) < 0.1 && std::abs(n.y1 - w.y1) < 0.1;
    });
    EXPECT_TRUE(found) << "page " << page << ": \"" << w.text << "\" at " << w.x0 << "," << w.y1
                       << " moved or vanished";
  }
}

// One page rendered at 72 dpi: pixel (x, y) is page point (x, height - y).
struct Raster {
  int w = 0, h = 0;
  std::string rgb;
  std::array<int, 3> at(double px, double py) const {
    const int x = static_cast<int>(px), y = h - 1 - static_cast<int>(py);
    const size_t i = (static_cast<size_t>(y) * w + x) * 3;
    return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
            static_cast<unsigned char>(rgb[i + 2])};
  }
};
Raster Render(const std::string& pdf, int page) {
  const std::string ppm = Tool("pdftoppm", {"-r", "72", "-f", std::to_string(page), "-l",
                                            std::to_string(page), "-singlefile", pdf});
  Raster r;
  int maxval = 0;
  int consumed = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &r.w, &r.h, &maxval, &consumed) != 3) {
    ADD_FAILURE() << "pdftoppm gave no P6 image";
    return r;
  }
  r.rgb = ppm.substr(consumed + 1);
  EXPECT_EQ(r.rgb.size(), static_cast<size_t>(r.w) * r.h * 3);
  return r;
}

// Dark pixels in the box (page points).
int DarkPixels(const Raster& r, double x0, double y0, double x1, double y1) {
  int n = 0;
  for (double x = x0; x < x1; x += 1) {
    for (double y = y0; y < y1; y += 1) {
      auto c = r.at(x, y);
      n += c[0] + c[1] + c[2] < 200;
    }
  }
  return n;
}

const std::string kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// A Type0 font whose codes spell "Hi Anna Berger": H=1 i=2 space=3 A=4 n=5
// a=6 B=7 e=8 r=9 g=10.
std::string CidFont(pdf::testing::PdfBuilder& b) {
  int cmap = b.AddStream(
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "10 beginbfchar <0001> <0048> <0002> <0069> <0003> <0020> <0004> <0041> <0005> <006E>\n"
      "<0006> <0061> <0007> <0042> <0008> <0065> <0009> <0072> <000A> <0067> endbfchar\n"
      "endcmap end end");
  return fmt::format(
      "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Sans /Encoding /Identity-H "
      "/ToUnicode {} 0 R /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont "
      "/ABCDEF+Sans /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
      "/DW 600 >>] >>",
      cmap);
}
// "Anna Berger" in the CID font's codes.
constexpr const char* kCidAnnaBerger = "00040005000500060003000700080009000A00080009";

// Five pages, every one inheriting its resources from the page tree:
//   1  a coloured table cell, Tj and a kerned TJ in Helvetica, the CID font;
//   2  an unclosed "q 2 0 0 2 0 0 cm" and text set upright and rotated;
//   3, 4  a form drawing "Anna Berger", shared by both pages, and on page 4
//         a singular matrix left in force.
// The Info dictionary holds the name as a literal and as a hex string.
std::string Generated(std::vector<std::string> extraPage = {}) {
  pdf::testing::PdfBuilder b;
  const int helv = b.Add(kHelvetica);
  const int cid = b.Add(CidFont(b));
  const int form = b.AddStream("BT /F1 12 Tf 0 0 Td (Signed: Anna Berger) Tj ET",
                               "/Type /XObject /Subtype /Form /BBox [0 0 400 40]");
  std::vector<std::vector<std::string>> pages = {
      {"0.8 0.9 1 rg 60 690 320 24 re f 0 g\n"
       "BT /F1 12 Tf 72 700 Td (Dear Anna Berger, thanks.) Tj ET\n"
       "BT /F1 12 Tf 72 660 Td [(Call ) (Anna) -500 (Ber) 20 (ger) ( today.)] TJ ET\n"
       "BT /T 12 Tf 72 620 Td <000100020003" +
       std::string(kCidAnnaBerger) + "> Tj ET"},
      {"q 2 0 0 2 0 0 cm BT /F1 6 Tf 36 350 Td (Anna Berger signed here) Tj ET\n"
       "BT /F1 6 Tf 0 1 -1 0 250 100 Tm (Rotated Anna Berger text) Tj ET"},
      {"BT /F1 12 Tf 72 700 Td (Page three) Tj ET q 1 0 0 1 72 600 cm /Fm Do Q"},
      {"BT /F1 12 Tf 72 700 Td (Page four) Tj ET q 1 0 0 1 100 500 cm /Fm Do Q", "0 0 0 0 0 0 cm"},
  };
  if (!extraPage.empty()) pages.push_back(std::move(extraPage));
  const int pagesObj = b.Reserve();
  std::string kids;
  for (const auto& streams : pages) {
    std::string refs;
    for (const std::string& s : streams) refs += fmt::format("{} 0 R ", b.AddStream(s));
    kids += fmt::format(
        "{} 0 R ",
        b.Add(fmt::format("<< /Type /Page /Parent {} 0 R /Contents [{}] >>", pagesObj, refs)));
  }
  b.Set(pagesObj, fmt::format("<< /Type /Pages /Kids [{}] /Count {} /MediaBox [0 0 612 792] "
                              "/Resources << /Font << /F1 {} 0 R /T {} 0 R >> "
                              "/XObject << /Fm {} 0 R >> >> >>",
                              kids, pages.size(), helv, cid, form));
  const int info = b.Add(
      "<< /Author (Anna Berger) /Title <416E6E6120426572676572207265706F7274> "
      "/Producer (fixture) >>");
  std::string pdf = b.Build(b.Add(fmt::format("<< /Type /Catalog /Pages {} 0 R >>", pagesObj)));
  const std::string trailerRoot = " 0 R >>\nstartxref";
  pdf.replace(pdf.rfind(trailerRoot), trailerRoot.size(),
              fmt::format(" 0 R /Info {} 0 R >>\nstartxref", info));
  return pdf;
}

class RewriteRealTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new pdf::testing::TempDir();
    const std::string raw = dir_->Write("raw.pdf", Generated());
    // Compressed streams and object streams, as qpdf writes them.
    generated_ = dir_->path() + "/generated.pdf";
    Tool("qpdf", {"--object-streams=generate", "--compress-streams=y", raw, generated_});
  }
  static void TearDownTestSuite() { delete dir_; }

  static std::string Out(const std::string& name) { return dir_->path() + "/" + name; }

  static pdf::testing::TempDir* dir_;
  static std::string generated_;
};
pdf::testing::TempDir* RewriteRealTest::dir_ = nullptr;
std::string RewriteRealTest::generated_;

TEST_F(RewriteRealTest, GeneratedDocumentLosesTheNameEverywhereAndKeepsTheRest) {
  const auto before = base::ReadFile(generated_);
  ASSERT_TRUE(before.has_value());
  ASSERT_THAT(Pdftotext(generated_), HasSubstr("Anna Berger"));
  const std::string out = Out("generated-out.pdf");
  auto r = RewritePDF(generated_, out, Pairs({{"Anna Berger", "[NAME_1]"}}), {});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->OutputPath, out);
  EXPECT_EQ(base::ReadFile(generated_).value_or(""), *before);  // the source is never changed

  // Our own check and two independent readers agree, page by page.
  EXPECT_EQ(r->Verification.Leaks, 0);
  EXPECT_TRUE(r->Verification.Healed);
  EXPECT_EQ(r->Verification.Pages, 4);
  EXPECT_EQ(r->Verification.MissingRepl, 0);
  ExpectChecks(out);
  for (const std::string& text : {Pdftotext(out), Mutool(out)}) {
    EXPECT_THAT(text, Not(HasSubstr("Anna"))) << text;
    EXPECT_THAT(text, Not(HasSubstr("Berger"))) << text;
  }
  const char* kept[] = {"Dear",        "thanks.", "Call",       "today.",
                        "signed here", "Rotated", "Page three", "Page four"};
  const std::string text = Pdftotext(out);
  for (const char* k : kept) EXPECT_THAT(text, HasSubstr(k));
  for (int page = 1; page <= 4; ++page) {
    EXPECT_THAT(Pdftotext(out, page), HasSubstr("[NAME_1]")) << "page " << page;
  }

  // Gone from the decoded streams, not only painted over: the literal
  // strings and the CID codes of the name are not in the file.
  const std::string decoded = Decoded(out);
  for (const char* s : {"Anna", "Berger", "(ger)", kCidAnnaBerger, "416E6E61"}) {
    EXPECT_EQ(decoded.find(s), std::string::npos) << s << " is still in the file";
  }

  // The Info entries: the name replaced in both strings, the rest removed.
  const std::string info = Tool("pdfinfo", {out});
  EXPECT_THAT(info, HasSubstr("[NAME_1]"));
  EXPECT_THAT(info, HasSubstr("[NAME_1] report"));
  EXPECT_THAT(info, Not(HasSubstr("fixture")));
  EXPECT_EQ(r->MetadataHits, 3);
}

TEST_F(RewriteRealTest, ReplacementSitsWhereTheNameWasAndNothingElseMoves) {
  const std::string out = Out("placed.pdf");
  const std::vector<std::string> originals = {"Anna Berger", "Anna Berger,"};
  auto r = RewritePDF(generated_, out, Pairs({{"Anna Berger", "[NAME_1]"}}), {});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  for (int page = 1; page <= 4; ++page) ExpectUnmoved(generated_, out, page, originals);

  // Each replacement starts where its "Anna" started, on the same line
  // (pdftotext's boxes run from the font's ascent to its descent).
  for (int page = 1; page <= 4; ++page) {
    std::vector<Word> annas, repls;
    for (const Word& w : Words(generated_, page)) {
      if (w.text.starts_with("Anna")) annas.push_back(w);
    }
    for (const Word& w : Words(out, page)) {
      if (w.text.starts_with("[NAME_1]")) repls.push_back(w);
    }
    ASSERT_EQ(repls.size(), annas.size()) << "page " << page;
    for (const Word& a : annas) {
      bool placed = std::any_of(repls.begin(), repls.end(), [&](const Word& w) {
        return std::abs(w.x0 - a.x0) < 1.5 && std::abs(w.y1 - a.y1) < 3;
      });
      EXPECT_TRUE(placed) << "page " << page << ": no replacement at " << a.x0 << "," << a.y1;
    }
  }

  // Page 1 rendered: the cell shows its own colour where the name was
  // (between the replacement's end at about 156 and the comma at 168.7),
  // and the replacement is drawn.
  const Raster raster = Render(out, 1);
  ASSERT_GT(raster.w, 0);
  const auto cell = raster.at(163, 704);
  EXPECT_NEAR(cell[0], 204, 1);
  EXPECT_NEAR(cell[1], 230, 1);
  EXPECT_NEAR(cell[2], 255, 1);
  EXPECT_GT(DarkPixels(raster, 102, 699, 155, 708), 20);
  // What was not personal is drawn as before: "Dear" and the CID line's "Hi".
  const Raster original = Render(generated_, 1);
  EXPECT_EQ(DarkPixels(raster, 72, 698, 100, 710), DarkPixels(original, 72, 698, 100, 710));
  EXPECT_EQ(DarkPixels(raster, 72, 617, 82, 630), DarkPixels(original, 72, 617, 82, 630));
}

TEST_F(RewriteRealTest, HealPassRemovesWhatAnOutputStillShows) {
  // The source itself as an output in which the writer missed everything.
  const std::string leaky = Out("leaky.pdf");
  fs::copy_file(generated_, leaky, fs::copy_options::overwrite_existing);
  Verification v = verifyAndHeal(leaky, Pairs({{"Anna Berger", "[NAME_1]"}}));
  EXPECT_TRUE(v.FallbackRan);
  EXPECT_TRUE(v.Healed);
  EXPECT_EQ(v.Leaks, 0);
  ExpectChecks(leaky);
  EXPECT_THAT(Pdftotext(leaky), Not(HasSubstr("Anna")));
  EXPECT_THAT(Pdftotext(leaky), HasSubstr("Page four"));
}

TEST_F(RewriteRealTest, UnreadableOutputIsAFailedCheckNotAHealedOne) {
  const std::string junk = dir_->Write("junk.pdf", "%PDF-1.7\nthis is not a document\n");
  Verification v = verifyAndHeal(junk, Pairs({{"Anna Berger", "[NAME_1]"}}));
  EXPECT_FALSE(v.Healed);
  EXPECT_FALSE(v.FallbackRan);
  EXPECT_EQ(v.Pages, 0);
  EXPECT_EQ(base::ReadFile(junk).value_or(""), "%PDF-1.7\nthis is not a document\n");
}

TEST_F(RewriteRealTest, BadInputsFailClearlyOrAreRecovered) {
  const auto pairs = Pairs({{"Anna Berger", "[NAME_1]"}});
  // A password-protected file: a clear error and no output.
  const std::string locked = Out("locked.pdf");
  Tool("qpdf", {"--encrypt", "user", "owner", "256", "--", generated_, locked});
  auto r = RewritePDF(locked, Out("locked-out.pdf"), pairs, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().message(), HasSubstr("pdf"));
  EXPECT_FALSE(fs::exists(Out("locked-out.pdf")));

  // Encrypted with an empty user password: it opens, and is rewritten.
  const std::string owner = Out("owner.pdf");
  Tool("qpdf", {"--encrypt", "", "owner", "256", "--", generated_, owner});
  r = RewritePDF(owner, Out("owner-out.pdf"), pairs, {});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->Verification.Leaks, 0);
  EXPECT_THAT(Pdftotext(Out("owner-out.pdf")), Not(HasSubstr("Anna")));

  // A cross-reference table pointing nowhere: the file is recovered.
  std::string broken = Generated();
  const size_t at = broken.find("xref\n0 ");
  for (size_t i = broken.find("0000000", at + 30); i < broken.size() && broken[i] != 't'; ++i) {
    if (broken[i] >= '1' && broken[i] <= '8') broken[i] = '9';
  }
  const std::string brokenPath = dir_->Write("broken.pdf", broken);
  r = RewritePDF(brokenPath, Out("broken-out.pdf"), pairs, {});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->Verification.Leaks, 0);
  ExpectChecks(Out("broken-out.pdf"));
  EXPECT_THAT(Pdftotext(Out("broken-out.pdf")),
              AllOf(HasSubstr("[NAME_1]"), Not(HasSubstr("Anna"))));

  // A page whose first stream is binary garbage: no crash, the text after it
  // is still rewritten.
  std::mt19937 rng(7);
  std::string garbage(64 << 10, '\0');
  for (char& c : garbage) c = static_cast<char>(rng() & 0xFF);
  const std::string noisy = dir_->Write(
      "noisy.pdf",
      Generated({garbage, "Q Q BT /F1 12 Tf 72 700 Td (After garbage Anna Berger) Tj ET"}));
  r = RewritePDF(noisy, Out("noisy-out.pdf"), pairs, {});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->Verification.Leaks, 0);
  EXPECT_TRUE(r->Verification.Healed);
  EXPECT_EQ(Decoded(Out("noisy-out.pdf")).find("Anna Berger)"), std::string::npos);

  // Not a PDF at all.
  r = RewritePDF(dir_->Write("text.pdf", "hello"), Out("text-out.pdf"), pairs, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(fs::exists(Out("text-out.pdf")));
}

TEST_F(RewriteRealTest, AFailedWriteLeavesTheDestinationAsItWas) {
  const auto pairs = Pairs({{"Anna Berger", "[NAME_1]"}});
  // The destination is a folder: it stays one, with its content.
  const std::string folder = Out("taken");
  fs::create_directories(folder + "/inside");
  auto r = RewritePDF(generated_, folder, pairs, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().message(), HasSubstr("write pdf"));
  EXPECT_TRUE(fs::is_directory(folder + "/inside"));
  // Its folder cannot be made: a file stands in the way.
  const std::string file = dir_->Write("plain", "keep");
  r = RewritePDF(generated_, file + "/out.pdf", pairs, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().message(), HasSubstr("mkdir"));
  EXPECT_EQ(base::ReadFile(file).value_or(""), "keep");
  // No temporary file is left next to a destination that failed.
  for (const auto& e : fs::directory_iterator(dir_->path())) {
    EXPECT_THAT(e.path().filename().string(), Not(HasSubstr(".tmp"))) << e.path();
  }
}

TEST_F(RewriteRealTest, RegionsArePaintedWithTheirLabels) {
  const std::string out = Out("regions.pdf");
  std::vector<RegionRedaction> regions = {
      {.Page = 1,
       .X = 0.1,
       .Y = 0.5,
       .W = 0.4,
       .H = 0.05,
       .Style = "label",
       .Label = "CONFIDENTIAL"},
      {.Page = 2, .X = 0.5, .Y = 0.5, .W = 0.2, .H = 0.1},
      {.Page = 9, .X = 0.1, .Y = 0.1, .W = 0.1, .H = 0.1},  // no such page
      {.Page = 1, .X = 0.1, .Y = 0.1, .W = 0, .H = 0.1},    // no size
  };
  auto painted = ApplyRegionRedactionsToFile(generated_, out, regions);
  ASSERT_TRUE(painted.has_value()) << painted.error().message();
  EXPECT_EQ(*painted, 2);
  ExpectChecks(out);
  EXPECT_THAT(Pdftotext(out, 1), HasSubstr("CONFIDENTIAL"));
  // The black box on page 2: page points 306..428 across, 317..396 up.
  const Raster r2 = Render(out, 2);
  EXPECT_THAT(r2.at(367, 356), ::testing::ElementsAre(0, 0, 0));
  EXPECT_THAT(r2.at(300, 356), ::testing::ElementsAre(255, 255, 255));
}

// The development command with pairs and regions in one run.
TEST_F(RewriteRealTest, CommandRewritesAndPaints) {
  const std::string pairs = dir_->Write(
      "pairs.json", R"([{"type":"NAME","original":"Anna Berger","replacement":"[NAME_1]"}])");
  const std::string regions = dir_->Write(
      "regions.json",
      R"([{"page":3,"x":0.1,"y":0.1,"w":0.3,"h":0.05,"style":"label","label":"SEEN"}])");
  const std::string out = Out("command.pdf");
  const std::string line =
      Tool(std::string(VELISK_BINARY_DIR) + "/src/app/velisk",
           {"rewrite-pdf", "--pairs", pairs, "--regions", regions, generated_, out});
  EXPECT_THAT(line, HasSubstr(R"("leaks":0)"));
  EXPECT_THAT(line, HasSubstr(R"("healed":true)"));
  EXPECT_THAT(line, HasSubstr(R"("regions":1)"));
  EXPECT_THAT(Pdftotext(out),
              AllOf(HasSubstr("SEEN"), HasSubstr("[NAME_1]"), Not(HasSubstr("Anna"))));
  ExpectChecks(out);
  auto same = RunTool(std::string(VELISK_BINARY_DIR) + "/src/app/velisk",
                      {"rewrite-pdf", "--pairs", pairs, generated_, generated_});
  ASSERT_TRUE(same.has_value());
  EXPECT_NE(same->code, 0);
  EXPECT_THAT(same->err, HasSubstr("never changed"));
}

// Documents written by real programs, in several fonts and scripts.
struct Made {
  std::string maker, path;
  std::vector<std::pair<std::string, std::string>> pairs;
};

TEST_F(RewriteRealTest, DocumentsFromLibreOfficeAndGroff) {
  std::vector<Made> made;
  auto lo = velisk::testing::ConvertWithLibreOffice({kFixtures + "multilingual.fodt"}, "pdf",
                                                    dir_->path());
  ASSERT_TRUE(lo.has_value()) << lo.error().message();
  made.push_back({"LibreOffice",
                  lo->at(0),
                  {{"Ingrid Müller-Lüdenscheidt", "[NAME_1]"},
                   {"François Lefèvre", "Jean Dupont"},
                   {"Grzegorz Brzęczyszczykiewicz", "[NAME_3]"},
                   {"44051401458", "[ID_1]"},
                   {"Γιώργος Παπαδόπουλος", "[NAME_4]"},
                   {"Иван Петрович Сидоров", "[NAME_5]"}}});
  auto groff = RunTool("groff", {"-Kutf8", "-ms", "-Tpdf", kFixtures + "report.ms"});
  ASSERT_TRUE(groff && groff->code == 0);
  made.push_back({"groff",
                  dir_->Write("groff.pdf", groff->out),
                  {{"Jürgen Weiß", "[NAME_1]"},
                   {"Zoë Brontë", "Mary Major"},
                   {"+41 22 555 01 23", "[PHONE_1]"}}});

  for (const Made& m : made) {
    SCOPED_TRACE(m.maker);
    const std::string before = Pdftotext(m.path);
    const std::string out = Out(m.maker + "-out.pdf");
    auto r = RewritePDF(m.path, out, Pairs(m.pairs), {});
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->Verification.Leaks, 0);
    EXPECT_TRUE(r->Verification.Healed);
    ExpectChecks(out);
    const std::string after = Pdftotext(out);
    const std::string drawn = Mutool(out);
    for (const auto& [original, replacement] : m.pairs) {
      ASSERT_THAT(before, HasSubstr(original)) << "the fixture lost " << original;
      EXPECT_THAT(after, Not(HasSubstr(original)));
      EXPECT_THAT(drawn, Not(HasSubstr(original)));
      EXPECT_THAT(after, HasSubstr(replacement));
    }
    ExpectUnmoved(m.path, out, 1, [&] {
      std::vector<std::string> o;
      for (const auto& p : m.pairs) {
        o.push_back(p.first);
        o.push_back(p.second);
      }
      return o;
    }());
  }
}

// A page with a filled-in text field (its appearance drawing the value), a
// note and a free-text annotation with its drawing, an outline and XMP
// metadata, all naming the same two people.
std::string FormsAndNotes() {
  pdf::testing::PdfBuilder b;
  const int font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const int page = b.Reserve(), pages = b.Reserve(), outlines = b.Reserve();
  const std::string fonts = fmt::format("/Resources << /Font << /Helv {} 0 R >> >>", font);
  const int field_ap = b.AddStream("/Tx BMC BT /Helv 10 Tf 2 5 Td (Ana Ruiz) Tj ET EMC",
                                   "/Type /XObject /Subtype /Form /BBox [0 0 200 20] " + fonts);
  const int field = b.Add(fmt::format(
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (patient) /V (Ana Ruiz) /DA (/Helv 10 Tf 0 g) "
      "/F 4 /Rect [72 600 272 620] /P {} 0 R /AP << /N {} 0 R >> >>",
      page, field_ap));
  const int note = b.Add(
      "<< /Type /Annot /Subtype /Text /Rect [300 700 320 720] /Contents (call Bo Li back) "
      "/T (Ana Ruiz) >>");
  const int free_ap = b.AddStream("BT /Helv 10 Tf 2 5 Td (Bo Li) Tj ET",
                                  "/Type /XObject /Subtype /Form /BBox [0 0 100 20] " + fonts);
  const int free_text = b.Add(
      fmt::format("<< /Type /Annot /Subtype /FreeText /Rect [72 500 172 520] /Contents (Bo Li) "
                  "/DA (/Helv 10 Tf 0 g) /AP << /N {} 0 R >> >>",
                  free_ap));
  const int content = b.AddStream("BT /Helv 12 Tf 72 720 Td (Ordinary sentence stays.) Tj ET");
  b.Set(page, fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Contents {} 0 R "
                          "{} /Annots [{} 0 R {} 0 R {} 0 R] >>",
                          pages, content, fonts, field, note, free_text));
  b.Set(pages, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 >>", page));
  const int item = b.Add(fmt::format(
      "<< /Title (Notes on Ana Ruiz) /Parent {} 0 R /Dest [{} 0 R /Fit] >>", outlines, page));
  b.Set(outlines, fmt::format("<< /Type /Outlines /First {0} 0 R /Last {0} 0 R /Count 1 >>", item));
  const int xmp = b.AddStream(
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" pdf:Keywords=\"Bo Li\"><dc:creator><rdf:Seq>"
      "<rdf:li>Ana Ruiz</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>"
      "<?xpacket end=\"w\"?>",
      "/Type /Metadata /Subtype /XML");
  const int root = b.Add(fmt::format(
      "<< /Type /Catalog /Pages {} 0 R /Outlines {} 0 R /Metadata {} 0 R "
      "/AcroForm << /Fields [{} 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv {} 0 R >> >> >> >>",
      pages, outlines, xmp, field, font));
  return b.Build(root);
}

// Form values, annotation texts, outline titles and metadata are read for
// detection, replaced with their drawings, readable nowhere afterwards, and
// given back by the restoring replacer.
TEST_F(RewriteRealTest, FormsNotesOutlinesAndMetadataLoseTheNames) {
  const std::string source = dir_->Write("forms.pdf", FormsAndNotes());
  int pages = 0;
  std::string other;
  auto text = pdf::ExtractTextPages(source, pages, &other);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "Ordinary sentence stays.");
  EXPECT_EQ(other,
            "Ana Ruiz\ncall Bo Li back\nAna Ruiz\nBo Li\nNotes on Ana Ruiz\nBo Li\nAna Ruiz");

  const std::vector<std::pair<std::string, std::string>> pairs = {{"Ana Ruiz", "Lena Vogt"},
                                                                  {"Bo Li", "Jonas Weber"}};
  const std::string out = Out("forms_out.pdf");
  auto res = RewritePDF(source, out, Pairs(pairs), {});
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(res->Applied, 4);       // the field, the note and its author, the free text
  EXPECT_EQ(res->MetadataHits, 3);  // the outline title and two metadata texts
  ExpectChecks(out);
  const std::string json = Tool("qpdf", {"--json", out});
  const std::string decoded = Decoded(out);
  const std::string shown = Pdftotext(out);
  for (const std::string& seen : {json, decoded, shown}) {
    EXPECT_THAT(seen, Not(HasSubstr("Ana Ruiz")));
    EXPECT_THAT(seen, Not(HasSubstr("Bo Li")));
  }
  EXPECT_THAT(shown, HasSubstr("Ordinary sentence stays."));
  EXPECT_THAT(json, HasSubstr("\"u:Lena Vogt\""));  // the field value
  EXPECT_THAT(json, HasSubstr("\"u:call Jonas Weber back\""));
  EXPECT_THAT(json, HasSubstr("\"u:Notes on Lena Vogt\""));
  EXPECT_THAT(decoded, HasSubstr("(Lena Vogt) Tj"));  // the field drawn again
  EXPECT_THAT(decoded, HasSubstr("<rdf:li>Lena Vogt</rdf:li>"));
  EXPECT_THAT(Tool("mutool", {"draw", "-F", "txt", out}), Not(HasSubstr("Ana Ruiz")));

  std::vector<std::pair<std::string, std::string>> back;
  for (const auto& [original, fake] : pairs) back.emplace_back(fake, original);
  anonymize::Replacer restoring = Pairs(back);
  restoring.SetRestoring();
  const std::string restored = Out("forms_back.pdf");
  ASSERT_TRUE(RewritePDF(out, restored, restoring, {}));
  int again = 0;
  std::string other_back;
  ASSERT_TRUE(pdf::ExtractTextPages(restored, again, &other_back));
  EXPECT_EQ(other_back, other);
  const std::string json_back = Tool("qpdf", {"--json", restored});
  EXPECT_THAT(json_back, HasSubstr("\"u:Ana Ruiz\""));
  EXPECT_THAT(json_back, HasSubstr("\"u:call Bo Li back\""));
  EXPECT_THAT(json_back, HasSubstr("\"u:Notes on Ana Ruiz\""));
}

}  // namespace
}  // namespace velisk::rewrite

// The dispatch by extension, the engine adapter and the plain-text writer.
#include <gtest/gtest.h>

#include <typeinfo>

#include <fmt/format.h>

#include "pdf_fixture.h"
#include "rewrite/adapter.h"
#include "rewrite/csv.h"
#include "rewrite/image.h"
#include "rewrite/rewriter.h"
#include "rewrite/sql.h"
#include "rewrite/txt.h"
#include "rewrite_fixture.h"
#include "run_tool.h"

namespace velisk::rewrite {
namespace {

using testing::TempDir;

// Which of the three kinds a writer shows. The first two are interfaces that a class may add, the
// last is one exact class, so an image writer can have text false and still be a valid answer of
// ForFile.
struct Kinds {
  bool columnar, image_aware, text;
};

// Asks the object itself rather than its path. A dynamic_cast on a pointer yields null when the
// interface is absent, and it can cross from Rewriter to an interface that Rewriter does not
// derive from. typeid compares the exact dynamic class, so a class derived from txtRewriter would
// not count as text.
Kinds KindsOf(const Rewriter& w) {
  return {dynamic_cast<const ColumnarRewriter*>(&w) != nullptr,
          dynamic_cast<const ImageAwareRewriter*>(&w) != nullptr, typeid(w) == typeid(txtRewriter)};
}

TEST(ForFile, PicksTheWriterByLowerCasedExtension) {
  // Text is the fallback. A dot in a folder name is no extension (archive.old/readme), and neither
  // is a dot with nothing after it (trailing.). Mixed-case entries such as report.PDF check that
  // case is folded first.
  struct Case {
    const char* path;
    bool columnar, image_aware, text;
  } cases[] = {
      {"a/report.PDF", false, true, false}, {"a/data.csv", true, false, false},
      {"a/data.TSV", true, false, false},   {"dump.sql", true, false, false},
      {"readme", false, false, true},       {"archive.old/readme", false, false, true},
      {"notes.json", false, false, true},   {"notes.md", false, false, true},
      {"page.html", false, false, true},    {"doc.rtf", false, false, true},
      {"x.log", false, false, true},        {"x.xml", false, false, true},
      {"x.yaml", false, false, true},       {"trailing.", false, false, true},
      {"letter.docx", false, true, false},  {"book.XLSX", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto w = ForFile(c.path);
    // KindsOf dereferences the writer, so a null one has to end the test here.
    ASSERT_NE(w, nullptr);
    Kinds k = KindsOf(*w);
    EXPECT_EQ(k.columnar, c.columnar);
    EXPECT_EQ(k.image_aware, c.image_aware);
    EXPECT_EQ(k.text, c.text);
  }
  // Kinds has no flag for the picture writer, so these paths are checked against the concrete
  // class instead.
  for (const char* path :
       {"a.png", "scan.JPEG", "a.jpg", "a.gif", "a.webp", "a.bmp", "a.tif", "a/b.TIFF"}) {
    SCOPED_TRACE(path);
    auto w = ForFile(path);
    EXPECT_TRUE(dynamic_cast<imageRewriter*>(w.get())) << typeid(*w).name();
  }
  // Both temporaries live until the end of the full expression, so equal addresses could only mean
  // a shared object, not memory that was freed and reused.
  EXPECT_NE(ForFile("a.csv").get(), ForFile("a.csv").get());  // a fresh writer every call
}

TEST(ForFile, APdfGoesToThePdfWriter) {
  TempDir dir;
  pdf::testing::PdfBuilder b;
  // Add returns the object's number, which the page's resources need for their reference to /F1.
  int font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  Put(dir.Join("in.pdf"), b.Page("BT /F1 12 Tf 72 700 Td (Dear Ana Ruiz, thanks.) Tj ET",
                                 fmt::format("/Font << /F1 {} 0 R >>", font)));
  auto w = ForFile(dir.Join("in.pdf"));
  auto* images = dynamic_cast<ImageAwareRewriter*>(w.get());
  ASSERT_NE(images, nullptr);
  // The decision list is empty, so only the text pair can change the page.
  auto res = images->RewriteWithImages(dir.Join("in.pdf"), dir.Join("out.pdf"),
                                       Pairs({{"Ana Ruiz", "[NAME_1]"}}), {});
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(res->OutputPath, dir.Join("out.pdf"));
  EXPECT_EQ(res->Applied, 1);
  EXPECT_EQ(res->Verification.Pages, 1);
  EXPECT_EQ(res->Verification.Leaks, 0);
  EXPECT_TRUE(res->Verification.Healed);
  // The result's own counters are not the sole evidence: a separate tool reads the copy back. The
  // last argument "-" sends the text to standard output, where RunTool captures it.
  auto text = testing::RunTool("pdftotext", {"-enc", "UTF-8", dir.Join("out.pdf"), "-"});
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(text->code, 0) << text->err;
  EXPECT_NE(text->out.find("[NAME_1]"), std::string::npos) << text->out;
  // A word outside the pair has to survive; otherwise a page that lost its text around the token
  // would pass as well.
  EXPECT_NE(text->out.find("Dear"), std::string::npos) << text->out;
  EXPECT_EQ(text->out.find("Ruiz"), std::string::npos) << text->out;

  // A file that only starts like a PDF is refused, not written as plain bytes.
  Put(dir.Join("fake.pdf"), "%PDF-1.4 Ana Ruiz");
  auto bad = ForFile(dir.Join("fake.pdf"))
                 ->Rewrite(dir.Join("fake.pdf"), dir.Join("fake-out.pdf"),
                           Pairs({{"Ana Ruiz", "[NAME_1]"}}));
  ASSERT_FALSE(bad);
  // An error is not enough, since a partial file at the destination could be mistaken for a
  // finished copy.
  EXPECT_FALSE(std::filesystem::exists(dir.Join("fake-out.pdf")));
}

TEST(TextWriter, ReplacesRawBytesAndPassesEverythingElseThrough) {
  TempDir dir;
  // BOM, CR LF, markup and an invalid byte around the names.
  const std::string src = "\xEF\xBB\xBF<p>Ana Ruiz</p>\r\n\xFF Ana Ruiz!\n";
  Put(dir.Join("in.html"), src);
  auto res = txtRewriter().Rewrite(dir.Join("in.html"), dir.Join("out.html"),
                                   Pairs({{"Ana Ruiz", "[NAME_1]"}}));
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(Slurp(dir.Join("out.html")), "\xEF\xBB\xBF<p>[NAME_1]</p>\r\n\xFF [NAME_1]!\n");
  // Comparing the whole Result also pins the fields not named here to their defaults, so the text
  // writer reports no metadata hits, image hits or verification counts. Applied counts
  // occurrences: the one inside the markup and the one after the invalid byte make 2.
  EXPECT_EQ(*res, (Result{.OutputPath = dir.Join("out.html"), .Applied = 2}));
}

TEST(TextWriter, WritesAnUnmatchedFileUnchanged) {
  TempDir dir;
  Put(dir.Join("in.txt"), "nothing here\n");
  auto res = txtRewriter().Rewrite(dir.Join("in.txt"), dir.Join("out.txt"), Pairs({{"Ana", "X"}}));
  ASSERT_TRUE(res);
  // Zero replacements is a success and the copy is still written, so a caller can rely on the
  // destination after any successful result.
  EXPECT_EQ(res->Applied, 0);
  EXPECT_EQ(Slurp(dir.Join("out.txt")), "nothing here\n");
}

TEST(TextWriter, FailuresLeaveTheDestinationAndNoTemporaryFile) {
  TempDir dir;
  Put(dir.Join("out.txt"), "previous");
  auto res = txtRewriter().Rewrite(dir.Join("missing.txt"), dir.Join("out.txt"), Pairs({}));
  ASSERT_FALSE(res);
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
  // The rest of the message depends on the path and the system, so it is left open.
  EXPECT_EQ(res.error().message().rfind("read: ", 0), 0u) << res.error().message();
  EXPECT_EQ(Slurp(dir.Join("out.txt")), "previous");

  Put(dir.Join("in.txt"), "Ana");
  // The parent folder does not exist, so reading succeeds and the failure comes from the write
  // step, as the other prefix shows.
  res = txtRewriter().Rewrite(dir.Join("in.txt"), dir.Join("no/such/out.txt"), Pairs({}));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message().rfind("write: ", 0), 0u) << res.error().message();
  // The exact listing catches a leftover temporary file and also a folder "no" created on the way.
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"in.txt", "out.txt"}));
}

// A writer that records which of its methods ran.
class Probe : public Rewriter, public ColumnarRewriter {
 public:
  // Points to a string owned by the test, which must outlive the probe. The probe itself is handed
  // over to the adapter, so the test has no other way to see which method ran.
  std::string* ran;
  explicit Probe(std::string* r) : ran(r) {}
  base::Result<Result> Rewrite(const std::string&, const std::string& dest,
                               const anonymize::Replacer&) override {
    *ran = "Rewrite";
    // Every number differs, so a counter copied into the wrong field of the adapter's result shows
    // up. The two flags are both true and cannot be told apart this way.
    return Result{.OutputPath = dest,
                  .Applied = 3,
                  .MetadataHits = 2,
                  .ImageHits = 1,
                  .Verification = {.Pages = 9,
                                   .Leaks = 4,
                                   .Healed = true,
                                   .FallbackRan = true,
                                   .MissingRepl = 7,
                                   .Collisions = 5,
                                   .AnnotAPs = 6}};
  }
  base::Result<Result> RewriteColumnar(const std::string&, const std::string&, const tabular::Plan*,
                                       tabular::CellExecutor&,
                                       const anonymize::Replacer&) override {
    *ran = "RewriteColumnar";
    // The adapter has to hand on this exact text without a prefix of its own.
    return base::Fail("column \"x\" snippet failed: boom");
  }
};

TEST(Adapter, CarriesResultsFieldByFieldAndErrorsAsTheyAre) {
  std::string ran;
  AnonymizeAdapter a(std::make_unique<Probe>(&ran));
  auto res = a.RewriteWithImages("in", "out", Pairs({}), {{.ImageID = "image", .Action = "blur"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(ran, "Rewrite");  // no image interface: decisions dropped
  // Some names change on the way: Leaks 4 arrives as LeaksRemaining, AnnotAPs 6 as AnnotationAPs.
  // Pages and MissingRepl have no counterpart in the expected value.
  EXPECT_EQ(*res, (anonymize::DocumentRewriteResult{.OutputPath = "out",
                                                    .Applied = 3,
                                                    .MetadataHits = 2,
                                                    .ImageHits = 1,
                                                    .LeaksRemaining = 4,
                                                    .LeaksHealed = true,
                                                    .FallbackRan = true,
                                                    .Collisions = 5,
                                                    .AnnotationAPs = 6}));
  TableExecutor ex;
  // An empty plan will do, because the probe ignores its arguments and fails at once.
  tabular::Plan plan;
  auto col = a.RewriteColumnar("in", "out", &plan, ex, Pairs({}));
  EXPECT_EQ(ran, "RewriteColumnar");
  ASSERT_FALSE(col);
  EXPECT_EQ(col.error().message(), "column \"x\" snippet failed: boom");
}

TEST(Adapter, FactoryWrapsTheWriterOfThePathAndIgnoresWhatItCannotUse) {
  TempDir dir;
  Put(dir.Join("in.txt"), "Ana Ruiz");
  Put(dir.Join("in.csv"), "name\nAna Ruiz\n");
  anonymize::RewriterFactory f = Factory();
  auto w = f(dir.Join("in.txt"));
  // The adapter offers the columnar interface even around a text writer, so the cast succeeds and
  // the choice of method is made inside the adapter.
  auto* columnar = dynamic_cast<anonymize::ColumnarDocumentRewriter*>(w.get());
  ASSERT_NE(columnar, nullptr);
  TableExecutor ex;
  tabular::Plan plan{.Columns = {Rule("", 0, "name")}};
  auto res = columnar->RewriteColumnar(dir.Join("in.txt"), dir.Join("out.txt"), &plan, ex,
                                       Pairs({{"Ana Ruiz", "[NAME_1]"}}));
  ASSERT_TRUE(res);
  // The plan does name a column, yet a text file has none. The adapter falls back to the plain
  // replacement, and the executor is never asked.
  EXPECT_TRUE(ex.calls.empty());
  EXPECT_EQ(Slurp(dir.Join("out.txt")), "[NAME_1]");
  EXPECT_EQ(res->LeaksRemaining, 0);
  EXPECT_FALSE(res->LeaksHealed);

  auto csv = f(dir.Join("in.csv"));
  // The same in the other direction: the CSV writer takes no image decisions, so "cover" has no
  // effect and the pair is applied to the cells.
  auto* images = dynamic_cast<anonymize::ImageAwareDocumentRewriter*>(csv.get());
  auto out = images->RewriteWithImages(dir.Join("in.csv"), dir.Join("out.csv"),
                                       Pairs({{"Ana Ruiz", "[NAME_1]"}}),
                                       {{.ImageID = "image", .Action = "cover"}});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(Slurp(dir.Join("out.csv")), "name\n[NAME_1]\n");
}

}  // namespace
}  // namespace velisk::rewrite

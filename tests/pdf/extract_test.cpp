/*
 * Builds small PDFs with PdfBuilder and checks the text, page counts and errors that extraction
 * gives for them. Most tests write the file to a temporary directory and pass its path to
 * ExtractText, ExtractTextPages or ExtractPositionedText. The fixture table instead opens each
 * document in memory, extracts positioned text, joins it with joinPages and runs checkGlyphSpans
 * over the same pages. The last test leaves text aside and checks that masking /AFRelationship
 * names can be undone exactly.
 */
#include "pdf/extract.h"

#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <qpdf/QPDFWriter.hh>

#include "pdf/document.h"
#include "pdf/span_check.h"
#include "pdf_fixture.h"

namespace velisk::pdf {
namespace {

using testing::PdfBuilder;
using testing::TempDir;

constexpr const char* kHelvetica =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// Each outer entry becomes one page, and an empty inner list gives a page without content. All
// pages share the font under the name /F, which the content streams must use.
std::string Pages(const std::vector<std::vector<std::string>>& contents) {
  PdfBuilder b;
  int font = b.Add(kHelvetica);
  return b.Pages(contents, fmt::format("/Font << /F {} 0 R >>", font));
}

TEST(ExtractText, JoinsPagesWithBlankLines) {
  TempDir dir;
  std::string path = dir.Write("three.pdf", Pages({{"BT /F 12 Tf 72 700 Td (a) Tj ET"},
                                                   {"BT /F 12 Tf 72 700 Td (b) Tj ET"},
                                                   {"0 0 m 10 10 l S"}}));
  int pages = 0;
  auto text = ExtractTextPages(path, pages);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  // The third page only strokes a line. It counts as a page but adds no blank line at the end of
  // the text.
  EXPECT_EQ(*text, "a\n\nb");
  EXPECT_EQ(pages, 3);
  auto all = ExtractPositionedText(path);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), 3u);
  // Pages are looked up by number starting at 1, and a page without text still has its entry.
  EXPECT_TRUE(all->at(3).empty());
}

TEST(ExtractText, HandWrittenFixturesReadAsExpected) {
  // Each fixture draws one page with /F (Helvetica, WinAnsi), /T (a Type0
  // font with a ToUnicode CMap) and /Fm (a form drawing "form text").
  PdfBuilder b;
  int helv = b.Add(kHelvetica);
  // Codes 0001 and 0002 map to H and é, and 0010 to 0012 map to A, B and C. The Type0 case shows
  // 0001 0010 0011 0012 0002 and so must read "HABCé"; the space inside its hex string is ignored.
  int cmap = b.AddStream(
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "2 beginbfchar <0001> <0048> <0002> <00E9> endbfchar\n"
      "1 beginbfrange <0010> <0012> <0041> endbfrange\n"
      "endcmap end end");
  int type0 =
      b.Add(fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Sans /Encoding "
                        "/Identity-H /ToUnicode {} 0 R "
                        "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont "
                        "/ABCDEF+Sans /DW 600 >>] >>",
                        cmap));
  // The form carries its own /Font resources, so its /F does not depend on the page that draws it.
  int form = b.AddStream("BT /F 10 Tf 72 100 Td (form text) Tj ET",
                         fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                                     "/Resources << /Font << /F {} 0 R >> >>",
                                     helv));
  const std::string resources =
      fmt::format("/Font << /F {} 0 R /T {} 0 R >> /XObject << /Fm {} 0 R >>", helv, type0, form);
  struct Case {
    const char* name;
    std::string content, want;
  };
  // In the first case, -600 in the TJ array moves the pen right by 600 / 1000 * 12 = 7.2 points,
  // which must read as a space, while 120 moves it back by 1.44 points and must not split "World".
  // The ' and " operators each start a new line, 14 points down as set by TL. In the last case
  // \264 is the acute accent, drawn at the same x as the e, so the two must merge into one é.
  const std::vector<Case> cases = {
      {"Tj, TJ, quote operators",
       "BT /F 12 Tf 14 TL 72 700 Td (Hello) Tj [-600 (W) 120 (orld)] TJ (next line) ' 1 0 (third) "
       "\" ET",
       "Hello World\nnext line\nthird"},
      {"octal and escapes", "BT /F 12 Tf 72 700 Td (\\(x\\) \\101\\102 a\\\\b) Tj ET",
       "(x) AB a\\b"},
      {"hex string", "BT /F 12 Tf 72 700 Td <48656C6C6f 21> Tj ET", "Hello!"},
      {"WinAnsi 0x92", "BT /F 12 Tf 72 700 Td (It\\222s) Tj ET", "It\u2019s"},
      {"Type0 with ToUnicode", "BT /T 12 Tf 72 700 Td <0001001000110012 0002> Tj ET", "HABC\u00E9"},
      {"form XObject", "BT /F 12 Tf 72 700 Td (page) Tj ET /Fm Do", "page\nform text"},
      {"accent drawn over e",
       "BT /F 12 Tf 72 700 Td (caf) Tj ET BT /F 12 Tf 91.344 700 Td (e) Tj ET "
       "BT /F 12 Tf 91.344 700 Td (\\264) Tj ET",
       "caf\u00E9"},
  };
  for (const Case& c : cases) {
    // Each case works on a copy, so its page is added to the same shared objects and the object
    // numbers in resources stay valid.
    PdfBuilder one = b;
    auto doc = testing::OpenMemory(one.Page(c.content, resources));
    auto pages = ExtractPositionedTextFromContext(*doc);
    ASSERT_TRUE(pages.has_value()) << c.name;
    auto text = joinPages(*pages);
    ASSERT_TRUE(text.has_value()) << c.name << ": " << text.error().message();
    EXPECT_EQ(*text, c.want) << c.name;
    // Correct joined text does not prove the glyph spans right, so they are checked separately for
    // every case.
    spanReport r = checkGlyphSpans(*doc, *pages);
    EXPECT_THAT(r.problems, ::testing::IsEmpty()) << c.name;
    EXPECT_EQ(r.gaps, 0u) << c.name;
  }
}

TEST(ExtractText, DocumentsWithoutTextSayWhy) {
  TempDir dir;
  PdfBuilder empty;
  int pagesObj = empty.Add("<< /Type /Pages /Kids [] /Count 0 >>");
  std::string path = dir.Write(
      "empty.pdf",
      empty.Build(empty.Add(fmt::format("<< /Type /Catalog /Pages {} 0 R >>", pagesObj))));
  // Starting at -1 shows that the call itself stored the 0 expected below.
  int pages = -1;
  auto text = ExtractTextPages(path, pages);
  ASSERT_FALSE(text.has_value());
  EXPECT_TRUE(base::Is(text.error(), ErrNoText));
  EXPECT_EQ(text.error().message(), "no extractable text (PDF may be scanned/image-only)");
  EXPECT_EQ(pages, 0);
  auto none = ExtractPositionedText(path);
  // Without pages the positioned variant succeeds with an empty result; only the plain text
  // variant reports ErrNoText.
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  std::string drawing = dir.Write("drawing.pdf", Pages({{"0 0 m 10 10 l S"}, {}}));
  text = ExtractTextPages(drawing, pages);
  ASSERT_FALSE(text.has_value());
  EXPECT_TRUE(base::Is(text.error(), ErrNoText));
  // The page count is set even though the call fails, so a caller can still report how many pages
  // had no text.
  EXPECT_EQ(pages, 2);
}

TEST(ExtractText, UnreadableFilesFailWithTheirCause) {
  TempDir dir;
  int pages = -1;
  auto missing = ExtractTextPages(dir.path() + "/nope.pdf", pages);
  ASSERT_FALSE(missing.has_value());
  // The prefix tells the stages apart: a file that cannot be opened says "open pdf: ", while one
  // that opens but does not parse says "read pdf: ".
  EXPECT_THAT(missing.error().message(), ::testing::StartsWith("open pdf: "));
  EXPECT_EQ(pages, 0);

  auto garbage = ExtractText(dir.Write("garbage.pdf", "this is not a PDF at all"));
  ASSERT_FALSE(garbage.has_value());
  EXPECT_THAT(garbage.error().message(), ::testing::StartsWith("read pdf: "));
}

// Page trees that loop and deeply nested arrays: a loop fails with an error
// naming the file and the loop, the nesting reads as the page it is; none
// hangs or overflows.
TEST(ExtractText, HostileStructuresStayBounded) {
  TempDir dir;
  const std::string deep = std::string(200, '[') + "1" + std::string(200, ']');
  // The references 4 0 R and 5 0 R are fixed numbers that rely on the order of the Add calls in
  // the loop below.
  const std::string page =
      "/Type /Page /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /Font << /F 5 0 R >> >>";
  const std::string shown = "BT /F 10 Tf (Hi) Tj ET";
  struct Case {
    const char* what;
    std::vector<std::string> tree;  // objects 2 (the root node), 3 (the page), then 6, ...
    std::string content;            // object 4; the font is 5
    std::string error;              // how the error ends; empty: the page reads "Hi"
  } cases[] = {
      {"a kid that is its own parent",
       {"<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>", "<< " + page + " /Parent 2 0 R >>"},
       shown,
       "Loop detected in /Pages structure (getAllPages)"},
      {"a loop through a middle node",
       {"<< /Type /Pages /Kids [6 0 R] /Count 1 >>", "<< " + page + " /Parent 6 0 R >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 6 0 R 2 0 R] /Count 1 >>"},
       shown,
       "Loop detected in /Pages structure (getAllPages)"},
      {"200 nested arrays in the page",
       {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< " + page + " /Parent 2 0 R /Deep " + deep + " >>"},
       shown,
       ""},
      {"200 nested arrays in the content",
       {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< " + page + " /Parent 2 0 R >>"},
       "BT /F 10 Tf " + deep + " TJ (Hi) Tj ET",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdfBuilder b;
    // Objects are numbered in the order they are added: catalog 1, root node 2, page 3, content 4,
    // font 5, then any further tree nodes from 6. In the middle-node case tree[2] thus becomes
    // object 6, which both the root and the page refer to. Adding anything in between would break
    // these references.
    b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(c.tree[0]);
    b.Add(c.tree[1]);
    b.AddStream(c.content);
    b.Add(kHelvetica);
    for (size_t i = 2; i < c.tree.size(); ++i) b.Add(c.tree[i]);
    const std::string path = dir.Write("hostile.pdf", b.Build(1));
    int pages = -1;
    auto text = ExtractTextPages(path, pages);
    if (c.error.empty()) {
      // On failure the error message takes the place of the text, so the test output shows the
      // cause.
      EXPECT_EQ(text ? *text : text.error().message(), "Hi");
    } else {
      ASSERT_FALSE(text);
      // The path follows the prefix, so the message tells which file has the loop.
      EXPECT_THAT(text.error().message(), ::testing::StartsWith("read pdf: " + path + " "));
      EXPECT_THAT(text.error().message(), ::testing::EndsWith(c.error));
    }
  }
}

TEST(ExtractText, DamagedCrossReferencesAreRecovered) {
  TempDir dir;
  std::string pdf = Pages({{"BT /F 12 Tf 72 700 Td (recovered) Tj ET"}});
  size_t xref = pdf.rfind("xref");
  // The wrong startxref case keeps everything before this keyword and appends an offset far beyond
  // the end of the small file.
  size_t startxref = pdf.rfind("startxref");
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"cut inside the table", pdf.substr(0, xref + 40)},
      {"wrong startxref", pdf.substr(0, startxref) + "startxref\n99999\n%%EOF\n"},
      {"no table at all", pdf.substr(0, xref)},
  };
  for (const auto& [name, bytes] : damaged) {
    auto text = ExtractText(dir.Write("damaged.pdf", bytes));
    ASSERT_TRUE(text.has_value()) << name << ": " << text.error().message();
    EXPECT_EQ(*text, "recovered") << name;
  }
}

TEST(ExtractText, EncryptedFilesOpenOnlyWithAnEmptyUserPassword) {
  TempDir dir;
  std::string plain = dir.Write("plain.pdf", Pages({{"BT /F 12 Tf 72 700 Td (secret) Tj ET"}}));
  // Writes an encrypted copy of plain.pdf and returns its path. The owner password is the same for
  // both copies; only the user password differs.
  auto encrypt = [&](const std::string& user, const std::string& name) {
    QPDF q;
    q.processFile(plain.c_str());
    std::string out = dir.path() + "/" + name;
    QPDFWriter w(q, out.c_str());
    w.setR6EncryptionParameters(user.c_str(), "owner", true, true, true, true, true, true,
                                qpdf_r3p_full, true);
    w.write();
    return out;
  };
  // ExtractText is given no password, so a file opens only if the empty user password unlocks it.
  auto open = ExtractText(encrypt("", "open.pdf"));
  ASSERT_TRUE(open.has_value()) << open.error().message();
  EXPECT_EQ(*open, "secret");
  auto locked = ExtractText(encrypt("user", "locked.pdf"));
  ASSERT_FALSE(locked.has_value());
  EXPECT_THAT(locked.error().message(), ::testing::StartsWith("read pdf: "));
  EXPECT_THAT(locked.error().message(), ::testing::HasSubstr("password"));
}

TEST(Read, NonStandardRelationshipsComeBackUnchanged) {
  PdfBuilder b;
  // A bare name as its own object, so that the second file specification holds its relationship by
  // reference instead of directly.
  int weird = b.Add("/Weird");
  int direct = b.Add("<< /Type /Filespec /F (a.xml) /AFRelationship /Custom >>");
  int byRef = b.Add(fmt::format("<< /Type /Filespec /F (b.xml) /AFRelationship {} 0 R >>", weird));
  // The outer /Data is a standard value and must be left alone, while the nested /Inner must be
  // masked: each dictionary is judged by its own value, at any depth tried here.
  int standard = b.Add(
      "<< /Type /Filespec /F (c.xml) /AFRelationship /Data "
      "/Nested << /AFRelationship /Inner >> >>");
  int pages = b.Add("<< /Type /Pages /Kids [] /Count 0 >>");
  std::string pdf =
      b.Build(b.Add(fmt::format("<< /Type /Catalog /Pages {} 0 R /AF [{} 0 R {} 0 R {} 0 R] >>",
                                pages, direct, byRef, standard)));
  auto doc = testing::OpenMemory(pdf);
  // Fetches the key from the document on every call, so the same lambda sees the state before,
  // during and after masking.
  auto rel = [&](int obj) { return doc->getObjectByID(obj, 0).getKey("/AFRelationship"); };
  auto nested = [&] {
    return doc->getObjectByID(standard, 0).getKey("/Nested").getKey("/AFRelationship");
  };

  // Read masked and restored them; mask again by hand to see both halves.
  EXPECT_EQ(rel(direct).getName(), "/Custom");
  // Comparing names alone would not notice a reference replaced by a direct copy of /Weird, so the
  // reference itself is checked.
  EXPECT_TRUE(rel(byRef).isIndirect());
  // Masking changes the document in place and returns the function that undoes it, which has to
  // run while doc is still alive.
  std::function<void()> restore = maskAFRelationships(*doc);
  EXPECT_EQ(rel(direct).getName(), "/Unspecified");
  EXPECT_EQ(rel(byRef).getName(), "/Unspecified");
  EXPECT_EQ(rel(standard).getName(), "/Data");
  EXPECT_EQ(nested().getName(), "/Unspecified");
  restore();
  EXPECT_EQ(rel(direct).getName(), "/Custom");
  EXPECT_TRUE(rel(byRef).isIndirect());
  // The restored reference must lead to the same object as before, not to a new one with an equal
  // name.
  EXPECT_EQ(rel(byRef).getObjectID(), weird);
  EXPECT_EQ(nested().getName(), "/Inner");
}

}  // namespace
}  // namespace velisk::pdf

/*
 * Draws short content streams and checks the glyph records that extractPageText returns for page
 * 1. Most tests go through Draw or DrawForms, which wrap the content in a PDF and hand it to
 * PageGlyphs; the others build their own fonts, forms or page tree. With kPlainFont at size 10 a
 * glyph advances 5 units, and most expected positions are sums of that step with spacing, kerning
 * and matrices. Records come in drawing order, so tests first check the count or the joined text
 * and then index into the list.
 */
#include "pdf/page_text.h"

#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pdf_fixture.h"

namespace velisk::pdf {
namespace {

using testing::PdfBuilder;

// A font without widths or metrics: every glyph 500 wide.
constexpr const char* kPlainFont =
    "<< /Type /Font /Subtype /TrueType /BaseFont /Plain /Encoding /WinAnsiEncoding >>";

// A failed extraction is recorded as a test failure but still returns an empty list, so callers
// need an ASSERT on size or text before they index.
std::vector<Text> PageGlyphs(const std::string& pdf) {
  auto doc = testing::OpenMemory(pdf);
  auto glyphs = extractPageText(*doc, 1);
  EXPECT_TRUE(glyphs.has_value()) << (glyphs ? "" : glyphs.error().message());
  return glyphs ? *glyphs : std::vector<Text>{};
}

// The glyphs of one page drawing content with kPlainFont as /F.
std::vector<Text> Draw(const std::string& content, const std::string& moreResources = "") {
  PdfBuilder b;
  int font = b.Add(kPlainFont);
  return PageGlyphs(b.Page(content, fmt::format("/Font << /F {} 0 R >> {}", font, moreResources)));
}

std::string Texts(const std::vector<Text>& glyphs) {
  std::string s;
  for (const Text& t : glyphs) s += t.S;
  return s;
}

TEST(PageText, KerningAndSpacingMoveThePen) {
  auto g = Draw("BT /F 10 Tf [(A) 1000 (B)] TJ ET");
  ASSERT_EQ(g.size(), 2u);
  EXPECT_DOUBLE_EQ(g[0].X, 0);
  EXPECT_DOUBLE_EQ(g[0].W, 5);
  // A ends at 5, and the kerning number moves the pen back by 1000 / 1000 * 10 = 10, leaving B at
  // -5.
  EXPECT_DOUBLE_EQ(g[1].X, -5);

  g = Draw("BT /F 0 Tf 0 Tz (AB) Tj ET");  // size 0 reads as 1, scaling 0 as 100 %
  ASSERT_EQ(g.size(), 2u);
  EXPECT_DOUBLE_EQ(g[1].X, 0.5);

  g = Draw("BT /F 10 Tf 3 Tw 1 Tc 50 Tz (A B) Tj ET");
  ASSERT_EQ(g.size(), 3u);
  EXPECT_DOUBLE_EQ(g[1].X, 3);  // (5 + 1) x 0.5
  EXPECT_DOUBLE_EQ(g[2].X, 3 + (5 + 1 + 3) * 0.5);
  // Adv1000 is in thousandths of the font size and leaves out the 50 % scaling: 1 Tc at size 10
  // adds 100 and 3 Tw adds 300, the latter for the space only.
  EXPECT_DOUBLE_EQ(g[1].Adv1000, 500 + 100 + 300);
  EXPECT_DOUBLE_EQ(g[0].Adv1000, 600);
}

TEST(PageText, QuoteOperatorsMoveLinesOnlyWithTheirOperands) {
  // The first double quote has all three operands and moves from 100 down by the leading of 12 to
  // 88. The second has only two, so it neither draws X nor moves, and B follows A directly. The
  // single quote has no string, yet it still starts a new line at 76.
  auto g = Draw("BT /F 10 Tf 12 TL 0 100 Td 0 0 (A) \" 0 (X) \" (B) Tj ' (C) Tj ET");
  ASSERT_EQ(Texts(g), "ABC");
  EXPECT_DOUBLE_EQ(g[0].Y, 88);
  EXPECT_DOUBLE_EQ(g[1].X, 5);
  EXPECT_DOUBLE_EQ(g[1].Y, 88);
  EXPECT_DOUBLE_EQ(g[2].X, 0);
  EXPECT_DOUBLE_EQ(g[2].Y, 76);
}

TEST(PageText, UnknownFontUsesTheDefaultRecord) {
  auto g = Draw("BT /Nope 10 Tf (A) Tj ET");
  ASSERT_EQ(g.size(), 1u);
  EXPECT_DOUBLE_EQ(g[0].W, 5);
  // FontRef keeps the name given to Tf even though no font resource matches it, while FontName
  // stays empty.
  EXPECT_EQ(g[0].FontRef, "Nope");
  EXPECT_EQ(g[0].FontName, "");
  EXPECT_FALSE(g[0].CanReuse);
}

TEST(PageText, GlyphsWithoutTextMoveThePenButLeaveNoRecord) {
  // Code 0x81 has no character in WinAnsi but is still 5 wide, so the quote from 0x92 starts at 10
  // instead of 5.
  auto g = Draw("BT /F 10 Tf (A\x81\x92) Tj ET");
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[1].S, "\u2019");
  EXPECT_DOUBLE_EQ(g[1].X, 10);
}

TEST(PageText, WordSpacingFollowsTheTextOfTheCode) {
  PdfBuilder b;
  // Code 0001 stands for a space and 0002 for A, so the hex string below reads "A A" although it
  // contains no single byte 32.
  int cmap = b.AddStream(
      "begincodespacerange <0000> <FFFF> endcodespacerange "
      "beginbfchar <0001> <0020> <0002> <0041> endbfchar");
  int type0 = b.Add(fmt::format(
      "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /ToUnicode {} 0 R >>",
      cmap));
  // The reverse case: byte 32 is present but its glyph is named x, so it is no space.
  int diff = b.Add(
      "<< /Type /Font /Subtype /TrueType /BaseFont /D /Encoding << /Differences [32 /x] >> >>");
  std::string pdf = b.Page("BT 4 Tw /T 10 Tf <000200010002> Tj /D 10 Tf 0 -20 Td (A A) Tj ET",
                           fmt::format("/Font << /T {} 0 R /D {} 0 R >>", type0, diff));
  auto g = PageGlyphs(pdf);
  ASSERT_EQ(Texts(g), "A AAxA");
  // 5 for A, then 5 + 4 for the space, makes 14. On the second line the x adds only its own 5,
  // which gives 10.
  EXPECT_DOUBLE_EQ(g[2].X, 14);  // the two-byte space got word spacing
  EXPECT_DOUBLE_EQ(g[5].X, 10);  // byte 32 drawn as "x" did not
  EXPECT_TRUE(g[0].Hex);
  // A two-byte code takes four hex digits in the stream, and neighbouring spans meet without a
  // gap.
  EXPECT_EQ(g[0].GlyphSpan[1] - g[0].GlyphSpan[0], 4u);
  EXPECT_EQ(g[1].GlyphSpan[0], g[0].GlyphSpan[1]);
}

TEST(PageText, ColoursFollowTheFillOperators) {
  auto g = Draw(
      "BT /F 10 Tf 0 0 0 1 k (A) Tj 0.5 0 0 0.7 k (B) Tj 0.1 0.2 0.3 0.4 sc (C) Tj "
      "/P 0.25 scn (D) Tj 2 g (E) Tj 1 0 0 rg (F) Tj 0 1 0 RG (G) Tj ET");
  ASSERT_EQ(Texts(g), "ABCDEFG");
  auto rgb = [](const Text& t) { return std::vector<double>{t.R, t.G, t.B}; };
  EXPECT_THAT(rgb(g[0]), ::testing::ElementsAre(0, 0, 0));
  // Black is added to each ink before subtracting from 1: red is 1 - (0.5 + 0.7), held at 0, and
  // green is 1 - 0.7. The long decimal is that floating-point result, as ElementsAre compares
  // exactly.
  EXPECT_THAT(rgb(g[1]), ::testing::ElementsAre(0, 0.30000000000000004, 0.30000000000000004));
  // With four operands sc takes the last three as red, green and blue, even after k.
  EXPECT_THAT(rgb(g[2]), ::testing::ElementsAre(0.2, 0.3, 0.4));
  // The pattern name is passed over and the single number is read as a grey level.
  EXPECT_THAT(rgb(g[3]), ::testing::ElementsAre(0.25, 0.25, 0.25));
  // The operand 2 is out of range and is cut to 1.
  EXPECT_THAT(rgb(g[4]), ::testing::ElementsAre(1, 1, 1));
  EXPECT_THAT(rgb(g[5]), ::testing::ElementsAre(1, 0, 0));
  EXPECT_THAT(rgb(g[6]), ::testing::ElementsAre(1, 0, 0));  // stroking colour: no change
}

TEST(PageText, SpansPointIntoTheDecodedStream) {
  const std::string content = "BT /F 10 Tf (A\\050B) Tj ET";
  auto g = Draw(content);
  ASSERT_EQ(Texts(g), "A(B");
  size_t tok = content.find('(');
  for (const Text& t : g) {
    EXPECT_EQ(t.TokSpan[0], tok);
    // The token span includes both parentheses; the six characters after it are " Tj ET".
    EXPECT_EQ(t.TokSpan[1], content.size() - 6);
    EXPECT_FALSE(t.Hex);
  }
  // The span covers the escape as written, four characters for one glyph, while GlyphCode holds
  // the decoded byte.
  EXPECT_EQ(content.substr(g[1].GlyphSpan[0], g[1].GlyphSpan[1] - g[1].GlyphSpan[0]), "\\050");
  EXPECT_EQ(g[0].GlyphSpan[1], g[1].GlyphSpan[0]);
  EXPECT_EQ(g[2].GlyphSpan[1], content.size() - 7);
  EXPECT_EQ(g[1].GlyphCode, static_cast<uint32_t>('('));
}

TEST(PageText, StateCarriesAcrossThePagesStreams) {
  PdfBuilder b;
  int font = b.Add(kPlainFont);
  // Font and matrix are set in the first stream, and the text object is closed only in the third,
  // so both strings depend on state kept between streams.
  std::string pdf = b.Pages({{"BT /F 10 Tf 1 0 0 1 50 60 Tm", "(A) Tj", "(B) Tj ET"}},
                            fmt::format("/Font << /F {} 0 R >>", font));
  auto g = PageGlyphs(pdf);
  ASSERT_EQ(Texts(g), "AB");
  EXPECT_DOUBLE_EQ(g[0].X, 50);
  EXPECT_DOUBLE_EQ(g[0].Y, 60);
  EXPECT_DOUBLE_EQ(g[0].FontSize, 10);
  EXPECT_NE(g[0].StreamObj, g[1].StreamObj);
  EXPECT_GT(g[0].StreamObj, 0);
  // Offsets count from the start of the glyph's own stream, not from the joined page content, so
  // they only make sense together with StreamObj.
  EXPECT_EQ(g[0].TokSpan[0], 0u);
}

TEST(PageText, TextMatrixScalesAndTurnsGlyphs) {
  auto g = Draw("2 0 0 2 0 0 cm BT /F 10 Tf 0 1 -1 0 100 200 Tm 5 Ts (AB) Tj ET");
  ASSERT_EQ(g.size(), 2u);
  EXPECT_DOUBLE_EQ(g[0].FontSize, 20);
  // The text matrix turns a rise of 5 into a shift of -5 in x, then the page matrix doubles it: 2
  // * 95 = 190. The advance of 5 runs up the page, so the second glyph is at 400 + 10.
  EXPECT_DOUBLE_EQ(g[0].X, 2 * (100 - 5));  // the rise lifts across the turned baseline
  EXPECT_DOUBLE_EQ(g[0].Y, 400);
  EXPECT_DOUBLE_EQ(g[1].Y, 410);
  EXPECT_NEAR(g[0].DirX, 0, 1e-12);
  EXPECT_DOUBLE_EQ(g[0].DirY, 1);
  EXPECT_DOUBLE_EQ(g[0].Ascent, 0.85 * 20);
}

// A page that draws form /Fm; forms holds the streams of the forms Fm0,
// Fm1, ..., each seeing the next as /Next and itself as /Self.
std::vector<Text> DrawForms(const std::string& page, const std::vector<std::string>& forms,
                            int* firstForm = nullptr) {
  PdfBuilder b;
  int font = b.Add(kPlainFont);
  std::vector<int> ids;
  // Numbers are reserved before any stream is set, because each form refers to itself and to the
  // next one. The list must not be empty, since ids[0] is used below.
  for (size_t i = 0; i < forms.size(); ++i) ids.push_back(b.Reserve());
  for (size_t i = 0; i < forms.size(); ++i) {
    std::string next = i + 1 < forms.size() ? fmt::format("/Next {} 0 R", ids[i + 1]) : "";
    b.SetStream(ids[i], forms[i],
                fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font "
                            "<< /F {} 0 R >> /XObject << /Self {} 0 R {} >> >>",
                            font, ids[i], next));
  }
  if (firstForm != nullptr) *firstForm = ids[0];
  std::string pdf =
      b.Page(page, fmt::format("/Font << /F {} 0 R >> /XObject << /Fm {} 0 R >>", font, ids[0]));
  return PageGlyphs(pdf);
}

TEST(PageText, FormsRunOnTheCallersStateAndLeaveIt) {
  int form = 0;
  // The form leaves a q open, scales by 3 and starts its own text object inside the page's. None
  // of that may touch the page's text matrix, so A is still at 7 and size 10.
  const std::string formContent = "q 3 0 0 3 0 0 cm BT /F 10 Tf (Z) Tj ET";
  auto g = DrawForms("BT /F 10 Tf 1 0 0 1 7 0 Tm /Fm Do (A) Tj ET", {formContent}, &form);
  ASSERT_EQ(Texts(g), "ZA");
  EXPECT_EQ(g[0].StreamObj, form);
  EXPECT_EQ(g[0].TokSpan[0], formContent.find('('));
  EXPECT_DOUBLE_EQ(g[0].FontSize, 30);
  EXPECT_DOUBLE_EQ(g[1].X, 7);  // the form's unbalanced q did not leak
  EXPECT_DOUBLE_EQ(g[1].FontSize, 10);
  EXPECT_NE(g[1].StreamObj, form);
}

TEST(PageText, FormMatrixMovesTheForm) {
  PdfBuilder b;
  int font = b.Add(kPlainFont);
  // The dictionary has neither /Type nor /BBox; /Subtype alone is enough for the form to be drawn.
  int form =
      b.AddStream("BT /F 10 Tf (Z) Tj ET",
                  fmt::format("/Subtype /Form /Matrix [1 0 0 1 30 40] /Resources << /Font << /F {} "
                              "0 R >> >>",
                              font));
  auto g = PageGlyphs(b.Page("/Fm Do", fmt::format("/XObject << /Fm {} 0 R >>", form)));
  ASSERT_EQ(g.size(), 1u);
  EXPECT_DOUBLE_EQ(g[0].X, 30);
  EXPECT_DOUBLE_EQ(g[0].Y, 40);
}

TEST(PageText, FormsThatDrawThemselvesOrNestDeepStop) {
  // The form's own text appears once; the nested call to itself adds nothing.
  auto self = DrawForms("/Fm Do", {"BT /F 10 Tf (S) Tj ET /Self Do"});
  EXPECT_EQ(Texts(self), "S");

  // The chain can yield at most nine letters, so a kMaxFormDepth above nine would need a longer
  // chain here.
  std::vector<std::string> chain(9, "BT /F 10 Tf (L) Tj ET /Next Do");
  EXPECT_EQ(Texts(DrawForms("/Fm Do", chain)), std::string(kMaxFormDepth, 'L'));
}

TEST(PageText, FormFanOutStopsAtTheWorkBudget) {
  // Eight forms each drawing the next a hundred times would be 10^16 runs.
  std::string fanOut = "BT /F 10 Tf (x) Tj ET";
  for (int i = 0; i < 100; ++i) fanOut += " /Next Do";
  auto g = DrawForms("/Fm Do", std::vector<std::string>(8, fanOut));
  // The lower bound shows that hitting the budget keeps the glyphs already collected and does not
  // turn into an error or an empty page.
  EXPECT_GT(g.size(), 1000u);
  EXPECT_LE(g.size(), kMaxPageGlyphs);
}

TEST(PageText, HostileNestingStaysBounded) {
  // Saves past the kept depth are counted, so the matching restores still
  // come back to the state before the first q.
  std::string saves;
  for (int i = 0; i < 5000; ++i) saves += "q ";
  saves += "2 0 0 2 0 0 cm ";
  for (int i = 0; i < 5000; ++i) saves += "Q ";
  auto g = Draw(saves + "BT /F 10 Tf (A) Tj ET");
  ASSERT_EQ(g.size(), 1u);
  // A size of 20 would mean the inner scaling had survived the restores.
  EXPECT_DOUBLE_EQ(g[0].FontSize, 10);

  // None of the brackets is closed, so (B) never reaches its Tj, while the A drawn earlier is
  // kept.
  g = Draw("BT /F 10 Tf (A) Tj " + std::string(1'000'000, '[') + "(B) Tj");
  EXPECT_EQ(Texts(g), "A");
}

TEST(PageText, PageWithoutContentsHasNoGlyphs) {
  PdfBuilder b;
  // One page with no streams must succeed with an empty list; PageGlyphs would flag an error.
  auto g = PageGlyphs(b.Pages({{}}, ""));
  EXPECT_TRUE(g.empty());
}

TEST(PageText, InheritedResourcesAreUsed) {
  PdfBuilder b;
  int font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
  int content = b.AddStream("BT /H 10 Tf (A) Tj ET");
  // Reserved early because the page names its parent and the parent lists the page. The page has
  // no /Resources, so font H can only come from the parent.
  int pages = b.Reserve();
  int page =
      b.Add(fmt::format("<< /Type /Page /Parent {} 0 R /Contents {} 0 R >>", pages, content));
  b.Set(pages, fmt::format(
                   "<< /Type /Pages /Kids [{} 0 R] /Count 1 /Resources << /Font << /H {} 0 R >> >> "
                   "/MediaBox [0 0 100 100] >>",
                   page, font));
  auto g = PageGlyphs(b.Build(b.Add(fmt::format("<< /Type /Catalog /Pages {} 0 R >>", pages))));
  ASSERT_EQ(g.size(), 1u);
  EXPECT_TRUE(g[0].Bold);
  EXPECT_EQ(g[0].FontName, "H");
  EXPECT_TRUE(g[0].CanReuse);
  // The font has no /Widths, so the width comes from the metrics of Helvetica-Bold, where A is
  // 722: 0.722 * 10.
  EXPECT_DOUBLE_EQ(g[0].W, 7.22);
}

}  // namespace
}  // namespace velisk::pdf

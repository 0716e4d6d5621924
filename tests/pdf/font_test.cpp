/*
 * Loads fonts from dictionaries written as PDF syntax and checks what they make of bytes: the
 * text, the code, the number of bytes taken and the glyph width. The fixture's helper parses a
 * dictionary, attaches a CMap stream when one is given and hands back the loaded font, which the
 * tests then query. The document in the fixture owns those streams, so it has to be set up before
 * the first font is built. Other tests call the metric, font name and glyph name lookups directly,
 * since the font results build on the same kinds of lookup.
 */
#include "pdf/font.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "pdf/core_metrics.h"
#include "pdf/glyph_names.h"

namespace velisk::pdf {
namespace {

using namespace std::string_literals;

class FontTest : public ::testing::Test {
 protected:
  // Streams can only be made for a document, and an unopened QPDF has no content to add them to,
  // so every test starts from an empty one.
  void SetUp() override { doc_.emptyPDF(); }

  // The font of a dictionary written as PDF syntax; "TOUNICODE" in it stands
  // for a reference to a stream holding cmap.
  std::shared_ptr<const fontInfo> Font(const std::string& dict, const std::string& cmap = "") {
    // Parsed without an owning document, so the text must not contain indirect references; that is
    // why the stream is attached in a separate step.
    QPDFObjectHandle d = QPDFObjectHandle::parse(dict);
    // PDF streams are indirect objects and cannot be written inside a dictionary. An empty cmap
    // leaves the dictionary without a ToUnicode entry.
    if (!cmap.empty()) d.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&doc_, cmap));
    auto f = loadFont(d);
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void. A
    // failed load is recorded here and gives a null pointer.
    EXPECT_TRUE(f.has_value());
    return f ? *f : nullptr;
  }

  QPDF doc_;
};

TEST_F(FontTest, SingleByteCodesDecodeByEncoding) {
  struct Case {
    std::string encoding;  // "" for no Encoding entry
    std::string byte, want;
  };
  // Byte 0x92 tells the encodings apart: a right quote in WinAnsi, an accented i in MacRoman,
  // nothing in Standard. The s suffix on "\x00" keeps the zero byte, which a plain literal would
  // drop, leaving an empty string.
  const std::vector<Case> cases = {
      {"/WinAnsiEncoding", "\x92", "\u2019"},
      {"/WinAnsiEncoding", "\x81", ""},
      {"/WinAnsiEncoding", "\xE9", "\u00E9"},
      {"/WinAnsiEncoding", "\x7F", ""},
      {"/WinAnsiEncoding", "\x80", "\u20AC"},
      {"/MacRomanEncoding", "\x92", "\u00ED"},
      {"/MacRomanEncoding", "\xDB", "\u20AC"},
      {"/StandardEncoding", "\x92", ""},
      {"", "\xE9", "\u00E9"},
      {"", "\x00"s, ""},
      {"/WinAnsiEncoding", "A", "A"},
  };
  for (const Case& c : cases) {
    // Without an encoding the whole entry is left out, so the loader has to choose its own
    // default.
    std::string enc = c.encoding.empty() ? "" : "/Encoding " + c.encoding;
    auto f = Font("<< /Type /Font /Subtype /TrueType /BaseFont /Arial " + enc + " >>");
    decodedGlyph g = f->decodeOne(c.byte);
    // char may be signed: '\xE9' would widen to -23, and the mask brings it back to 233.
    EXPECT_EQ(g.text, c.want) << c.encoding << " byte " << static_cast<int>(c.byte[0] & 0xFF);
    // One byte is consumed even when it has no text, so a caller stepping by n still moves
    // forward.
    EXPECT_EQ(g.n, 1);
    EXPECT_EQ(g.code, static_cast<uint32_t>(c.byte[0] & 0xFF));
  }
}

TEST_F(FontTest, DifferencesNameTheirCodes) {
  auto f = Font(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
      "/Differences [32 /space /exclam 65 /A.sc /f_i /uni0041 /u1F600 /nosuchglyph] >> >>");
  // A number in Differences sets the code and each name after it takes the next one: 65 is A.sc,
  // 66 f_i, 67 uni0041, 68 u1F600, 69 nosuchglyph. So "E" (69) is empty, as its name is unknown
  // and the base letter does not step in, while "F" (70) is not listed and keeps its base meaning.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" ", " "}, {"!", "!"},          {"A", "A"}, {"B", "fi"},
      {"C", "A"}, {"D", "\U0001F600"}, {"E", ""},  {"F", "F"}};
  for (const auto& [byte, want] : cases) EXPECT_EQ(f->decodeOne(byte).text, want) << byte;
  EXPECT_FALSE(f->canReuse);  // Differences change what the bytes mean
}

TEST_F(FontTest, CodeLengthComesFromTheFontKindAndItsCMap) {
  auto type0 = Font("<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H >>");
  // Four bytes are offered and only the first two are taken, high byte first: 00 41 is code 0x41.
  // With no ToUnicode map the code itself is read as the character.
  decodedGlyph g = type0->decodeOne("\x00\x41\x00\x42"s);
  EXPECT_EQ(g.n, 2);
  EXPECT_EQ(g.code, 0x41u);
  EXPECT_EQ(g.text, "A");
  EXPECT_EQ(type0->decodeOne("\x4E\x2D"s).text, "\u4E2D");
  EXPECT_EQ(type0->decodeOne("\x01"s).n, 1);  // fewer bytes than a code: what is left

  // A simple font reads one byte per code even when its CMap writes the
  // codes as two bytes (as groff does): entries are found by value.
  auto tt = Font("<< /Type /Font /Subtype /TrueType /BaseFont /Y /Encoding /WinAnsiEncoding >>",
                 "begincodespacerange <0000> <FFFF> endcodespacerange "
                 "beginbfchar <0003> <0020> <0024> <0041> <008b> <00660066> endbfchar");
  // The code space is written with two-byte codes, yet the simple font keeps its length of one.
  EXPECT_EQ(tt->codeBytes, 1);
  // Byte 0x24 finds the entry <0024> by value. WinAnsi would give a dollar sign here, so "A" shows
  // that the CMap goes before the encoding.
  decodedGlyph a = tt->decodeOne("\x24\x00"s);
  EXPECT_EQ(a.n, 1);
  EXPECT_EQ(a.code, 0x24u);
  EXPECT_EQ(a.text, "A");
  // One code may give several characters: <00660066> is two UTF-16 units, each an f.
  EXPECT_EQ(tt->decodeOne("\x8b"s).text, "ff");
  EXPECT_EQ(tt->decodeOne("\x92"s).text, "\u2019");  // not in the CMap: the encoding decides

  // A composite font takes its code length from its CMap.
  auto wide = Font("<< /Type /Font /Subtype /Type0 /BaseFont /W /Encoding /Identity-H >>",
                   "begincodespacerange <000000> <FFFFFF> endcodespacerange "
                   "beginbfchar <000024> <0041> endbfchar");
  // Six hex digits in the code space range make three bytes per code, although Identity-H alone
  // gives two.
  EXPECT_EQ(wide->codeBytes, 3);
  decodedGlyph w = wide->decodeOne("\x00\x00\x24"s);
  EXPECT_EQ(w.n, 3);
  EXPECT_EQ(w.text, "A");
  EXPECT_EQ(wide->decodeOne("\x00\x4E\x2D"s).text, "\u4E2D");  // unmapped: the code's character

  // A CMap without mappings is not kept.
  auto empty = Font("<< /Type /Font /Subtype /TrueType /BaseFont /Z >>", "begincmap endcmap");
  // With a null map decoding rests on the encoding alone.
  EXPECT_EQ(empty->toUnicode, nullptr);
  EXPECT_EQ(empty->codeBytes, 1);
}

TEST_F(FontTest, StandardFontsMeasureWithBuiltInMetrics) {
  auto helv = Font("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  EXPECT_TRUE(helv->canReuse);
  EXPECT_EQ(helv->coreMetric, "Helvetica");
  // This dictionary has no Widths, so the character has to find the metric; code 0 gives no help.
  EXPECT_EQ(helv->glyphWidth(0, "\u0142"), 222);
  EXPECT_EQ(helv->glyphWidth(0xE9, "\u00E9"), 556);
  EXPECT_EQ(helv->glyphWidth(0x80, "\u20AC"), 556);
  EXPECT_EQ(helv->glyphWidth(0x41, "A"), 667);
  // 191 is the straight quote. StandardEncoding has the curly one at 0x27, which is 222 wide, so a
  // lookup by code alone would give the wrong width.
  EXPECT_EQ(helv->glyphWidth(0x27, "'"), 191);
  EXPECT_EQ(helv->glyphWidth(0, "\u4E2D"), 500);  // in no table: the default
  EXPECT_EQ(helv->glyphWidth(0x41, "AB"), 500);   // two characters: no metric

  auto courier = Font("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
  EXPECT_EQ(courier->glyphWidth(0, "\u0141"), 600);

  // Six capitals and a plus sign mark a subset, which may lack the glyphs new text needs. The name
  // is therefore not matched to a built-in metric and the font is refused for overlays.
  auto subset = Font("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica >>");
  EXPECT_EQ(subset->coreMetric, "");
  EXPECT_FALSE(usableForOverlay(subset.get()));
  EXPECT_TRUE(usableForOverlay(helv.get()));
  EXPECT_FALSE(usableForOverlay(nullptr));

  // Widths count up from FirstChar: 65 has 100, 66 has 0 and 67 has 300.
  auto widths = Font(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /Widths [100 0 300] >>");
  EXPECT_EQ(widths->glyphWidth(65, "A"), 100);
  EXPECT_EQ(widths->glyphWidth(66, "B"), 667);  // 0 is no width: the metric decides
  EXPECT_EQ(widths->glyphWidth(67, "C"), 300);
}

TEST(CoreMetrics, ExtraCharactersHaveTheStandardWidths) {
  const std::vector<std::string> faces = {"Helvetica",  "Helvetica-Bold", "Times-Roman",
                                          "Times-Bold", "Times-Italic",   "Times-BoldItalic"};
  // The columns follow the order of faces: U+2212 is 584 in Helvetica and 675 in Times-Italic.
  // Keep both lists in step when adding a face.
  const std::vector<std::pair<char32_t, std::vector<int>>> rows = {
      {0x0100, {667, 722, 722, 722, 611, 667}}, {0x0101, {556, 556, 444, 500, 500, 500}},
      {0x0131, {278, 278, 278, 278, 278, 278}}, {0x0142, {222, 278, 278, 278, 278, 278}},
      {0x2212, {584, 584, 564, 570, 675, 606}}, {0xFB01, {500, 611, 556, 556, 500, 556}},
      {0xF6C3, {250, 250, 250, 250, 250, 250}},
  };
  for (const auto& [ch, widths] : rows) {
    for (size_t i = 0; i < faces.size(); ++i) {
      EXPECT_EQ(coreGlyphWidth(faces[i], 0, ch), widths[i])
          << faces[i] << " U+" << std::hex << static_cast<uint32_t>(ch);
    }
  }
  for (const char* face : {"Helvetica", "Helvetica-Bold"})
    EXPECT_EQ(coreGlyphWidth(face, 0, 0x2260), 549);
  // The oblique face has the widths of the upright one.
  EXPECT_EQ(coreGlyphWidth("Helvetica-Oblique", 0, 0x0142), 222);
  EXPECT_EQ(coreGlyphWidth("Symbol", 0x61, U'a'), 631);  // alpha: Symbol's own encoding
  EXPECT_EQ(coreGlyphWidth("ZapfDingbats", 0x41, U'A'), 692);
  // Only the standard names are known here, and 0 stands for "no metric", not for a glyph without
  // width.
  EXPECT_EQ(coreGlyphWidth("Arial", 0x41, U'A'), 0);
}

TEST_F(FontTest, CompositeWidthsReadTheWArray) {
  auto f = Font(
      "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts "
      "[<< /Type /Font /Subtype /CIDFontType2 /DW 1000 /W [1 [500 600] 10 12 300 20.9 [/x 7] 30] "
      "/FontDescriptor << /Ascent 0 /Descent -200 /FontFile2 1 >> >>] >>");
  // W mixes two forms. "1 [500 600]" lists widths from code 1 on, while "10 12 300" gives one
  // width to codes 10 to 12. In "20.9 [/x 7]" the name takes up code 20 without giving a width, so
  // 7 belongs to 21. The lone 30 at the end starts an entry that never completes and must do no
  // harm.
  EXPECT_EQ(f->glyphWidth(1, "a"), 500);
  EXPECT_EQ(f->glyphWidth(2, "b"), 600);
  for (uint32_t c : {10u, 11u, 12u}) EXPECT_EQ(f->glyphWidth(c, "c"), 300);
  EXPECT_EQ(f->glyphWidth(21, "d"), 7);  // a real first code is cut to 20
  // Code 13 lies just past the range, so DW applies.
  EXPECT_EQ(f->glyphWidth(13, "e"), 1000);
  EXPECT_DOUBLE_EQ(f->descentRatio, 0.2);
  // An Ascent of 0 counts as absent and the default 0.85 is used, whereas the Descent of -200
  // becomes 200/1000.
  EXPECT_DOUBLE_EQ(f->ascentRatio, 0.85);
  // The presence of FontFile2 decides; its value here is a plain number, not a stream.
  EXPECT_TRUE(f->embedded);
  EXPECT_FALSE(usableForOverlay(f.get()));
}

TEST_F(FontTest, HugeWidthRangesAreCapped) {
  auto f = Font(
      "<< /Type /Font /Subtype /Type0 /BaseFont /X /DescendantFonts [<< /W [0 2147483647 500 "
      "-5 2147483647 400 2147483000 2147483647 300] >>] >>");
  // Codes 0 to kMaxWidthCode are kMaxWidthCode + 1 entries. Uncapped, the first range alone would
  // ask for 2^31 of them.
  EXPECT_LE(f->cidWidths.size(), static_cast<size_t>(kMaxWidthCode) + 1);
  // The second range overwrites the first, so 400 replaces 500; the third starts far above this
  // code and must not reach it.
  EXPECT_EQ(f->glyphWidth(65535, "x"), 400);
}

TEST_F(FontTest, NamesTellBoldItalicAndReuse) {
  // "Bodoni" begins like "Bold" and must not be taken for it.
  const std::vector<std::tuple<std::string, bool, bool>> names = {
      {"Helvetica-Bold", true, false},  {"Arial-BoldItalicMT", true, true},
      {"Times-Roman", false, false},    {"Foo-Bd", true, false},
      {"Courier-Oblique", false, true}, {"Bodoni", false, false}};
  for (const auto& [name, bold, italic] : names) {
    EXPECT_EQ(isBoldFont(name), bold) << name;
    EXPECT_EQ(isItalicFont(name), italic) << name;
  }
  // Reuse needs all of these at once: Type1, a standard font name, WinAnsi or MacRoman encoding,
  // or none, and no embedded font file. Each refused row breaks just one of them.
  const std::vector<std::pair<std::string, bool>> reuse = {
      {"/Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding", true},
      {"/Subtype /Type1 /BaseFont /Times-Roman /Encoding /MacRomanEncoding", true},
      {"/Subtype /Type1 /BaseFont /Times-Roman /Encoding /PDFDocEncoding", false},
      {"/Subtype /TrueType /BaseFont /Times-Roman", false},
      {"/Subtype /Type1 /BaseFont /Arial", false},
      {"/Subtype /Type1 /BaseFont /Times-Roman /FontDescriptor << /FontFile 1 >>", false},
  };
  for (const auto& [entries, want] : reuse)
    EXPECT_EQ(Font("<< " + entries + " >>")->canReuse, want) << entries;
}

TEST(GlyphNames, NamesGiveTheirText) {
  // A suffix after the dot is dropped and underscores join parts, so "f_f_i.liga" gives "ffi". The
  // uni form takes groups of four hex digits: eight give two characters, while three or five give
  // nothing. Surrogates such as D800 and values above 10FFFF are no characters.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A", "A"},
      {"Adieresis", "\u00C4"},
      {"A.sc", "A"},
      {"f_i", "fi"},
      {"uni0041", "A"},
      {"uni00410042", "AB"},
      {"uniD800", ""},
      {"uni004", ""},
      {"uni00410", ""},
      {"u1F600", "\U0001F600"},
      {"u00E9", "\u00E9"},
      {"uD800", ""},
      {"u110000", ""},
      {"1", "1"},
      {".notdef", ""},
      {"nosuchglyph", ""},
      {"lslash", "\u0142"},
      {"quoteright", "\u2019"},
      {"f_f_i.liga", "ffi"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(glyphNameToString(name), want) << name;
}

TEST(GlyphNames, TheWholeListIsCompiledIn) {
  std::string_view text = glyphListText();
  // The version line is in the header, so finding it shows that the text starts where it should;
  // the last entry below shows that it is not cut short.
  EXPECT_NE(text.find("Table version: 2.0"), std::string_view::npos);
  EXPECT_EQ(glyphNameToString("zukatakana"), "\u30BA");             // the last entry
  EXPECT_EQ(glyphNameToString("dalethatafpatah"), "\u05D3\u05B2");  // one of several characters
}

}  // namespace
}  // namespace velisk::pdf

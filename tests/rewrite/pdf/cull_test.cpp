/*
 * Exercises the removal of planned glyphs from PDF content streams, where each gap is filled by a
 * kern of the same width so that the remaining text keeps its place. The first tests hand stream
 * text and a plan straight to the rewriter. The page tests build a document in memory, read its
 * glyphs, turn glyph ranges into hits, cull them and read the page again. Glyphs have to be read
 * before the cull, because their records name the streams and bytes to cut.
 */
#include "rewrite/pdf/cull.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pdf/extract.h"
#include "pdf/page_text.h"
#include "pdf/plain_text.h"
#include "pdf/stream.h"
#include "pdf_fixture.h"

namespace velisk::rewrite {
namespace {

using pdf::testing::OpenMemory;
using pdf::testing::PdfBuilder;

const std::string kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// The glyphs of the first string token of data (at or after from) whose
// bytes are listed, with the given advances.
streamPlan PlanAt(std::string_view data, size_t tokenStart,
                  std::vector<std::tuple<size_t, size_t, double>> glyphs) {
  streamPlan plan;
  // The flag marks a hex string, told by its opening byte, so tokenStart must lie inside data.
  // Spans in a hex string count digits: in <48656C6C6F> the glyph 65 is 3 to 5, two characters for
  // one byte.
  for (auto [s, e, adv] : glyphs) plan[tokenStart].push_back({s, e, adv, data[tokenStart] == '<'});
  return plan;
}

TEST(RebuildStream, RemovedGlyphsBecomeKernsAndTheRestStaysAsWritten) {
  struct Case {
    std::string data;
    size_t token;
    // Start, end and advance of each glyph. The offsets count from the start of the stream, not of
    // the string, and the end is exclusive: in (Hello) at 0 the H is 1 to 2.
    std::vector<std::tuple<size_t, size_t, double>> glyphs;
    std::string want;
  };
  // A number in a TJ array is subtracted from the pen position in thousandths of the font size, so
  // a gap is the negative sum of the removed advances: 556 + 222 + 222 gives -1000. Kerns already
  // in the array stay separate numbers, as the 50 after -1500 shows. TJ neither moves to the next
  // line nor sets spacing, so the quote operators are spelled out as T*, with Tw and Tc first for
  // the double quote.
  const Case cases[] = {
      {"(Hello) Tj", 0, {{2, 3, 556}, {3, 4, 222}, {4, 5, 222}}, "[ (H) -1000 (o) ] TJ"},
      {"(Hello) Tj",
       0,
       {{1, 2, 722}, {2, 3, 556}, {3, 4, 222}, {4, 5, 222}, {5, 6, 556}},
       "[ -2278 ] TJ"},
      {"(Hello) Tj", 0, {{1, 2, 0}, {2, 6, 0}}, "[ () ] TJ"},
      {"[(Hel) 50 (lo)] TJ", 1, {{2, 3, 722}, {3, 4, 556}, {4, 5, 222}}, "[ -1500 50 (lo) ] TJ"},
      {"<48656C6C6F> Tj", 0, {{3, 5, 556}}, "[ <48> -556 <6C6C6F> ] TJ"},
      {"(A\\(B\\)C) Tj", 0, {{4, 5, 667}}, "[ (A\\() -667 (\\)C) ] TJ"},
      {"2 1 (Ann) \"", 4, {{5, 6, 667}, {6, 7, 556}, {7, 8, 556}}, "2 Tw 1 Tc T* [ -1779 ] TJ"},
      {"(Ann) '", 0, {{1, 4, 1779}}, "T* [ -1779 ] TJ"},
      // One glyph planned twice is removed once; overlapping spans of two
      // glyphs remove their bytes once and add both advances.
      {"(Ann) Tj", 0, {{1, 2, 667}, {1, 2, 667}}, "[ -667 (nn) ] TJ"},
      {"(Ann) Tj", 0, {{1, 3, 667}, {2, 4, 556}}, "[ -1223 ] TJ"},
      // Only the operator of the planned string changes.
      {"BT (keep) Tj 1 0 0 1 5 5 Tm (Ann) Tj ET",
       28,
       {{29, 30, 667}},
       "BT (keep) Tj 1 0 0 1 5 5 Tm [ -667 (nn) ] TJ ET"},
      {"[(a) -20 (Ann) (b)] TJ", 9, {{10, 13, 1779}}, "[ (a) -20 -1779 (b) ] TJ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    auto culled = rebuildStreamCulled(c.data, PlanAt(c.data, c.token, c.glyphs));
    ASSERT_TRUE(culled.has_value());
    EXPECT_EQ(culled->data, c.want);
    // The result also reports which strings were rewritten, by the offset where each token starts.
    EXPECT_THAT(culled->rebuilt, ::testing::ElementsAre(c.token));
  }
  // Offset 3 is a letter inside the string and no token starts there, so the plan does not fit the
  // stream and there is no result at all.
  EXPECT_FALSE(rebuildStreamCulled("(Ann) Tj", PlanAt("(Ann) Tj", 3, {{4, 5, 1}})).has_value());
}

TEST(RebuildStream, KernsHaveThreeDecimalsAtMost) {
  EXPECT_EQ(formatKern(-1000), "-1000");
  EXPECT_EQ(formatKern(-333.5), "-333.5");
  // Rounding to three decimals leaves -0.000; the trailing zeros and the point are dropped, the
  // sign is kept.
  EXPECT_EQ(formatKern(-0.0001), "-0");
  EXPECT_EQ(formatKern(-12.34567), "-12.346");
}

// A one-page document whose stream shows (Hello) and, in a second stream,
// (Ann) and its glyphs as the reader gives them.
struct Culling {
  // Has to live as long as page, since a QPDFObjectHandle depends on the QPDF it came from.
  std::shared_ptr<QPDF> doc;
  std::vector<pdf::Text> glyphs;
  QPDFObjectHandle page;
};
Culling Read(const std::string& pdf) {
  Culling c;
  c.doc = OpenMemory(pdf);
  auto pages = pdf::ExtractPositionedTextFromContext(*c.doc);
  // Pages are numbered from 1. A failed read leaves glyphs empty, which is why the tests assert
  // the count before they index.
  if (pages) c.glyphs = (*pages)[1];
  c.page = *pdf::pageDictionary(*c.doc, 1);
  return c;
}

// Both ends are inclusive, so 1 to 3 gives three glyphs. Only the glyphs are set: the cull is
// tested without box, text or replacement. The hit is made from a view of the caller's vector,
// which must stay alive and unchanged while the hit is used.
piiHit HitOver(const std::vector<pdf::Text>& glyphs, size_t first, size_t last) {
  piiHit h;
  h.glyphs = std::span<const pdf::Text>(glyphs).subspan(first, last - first + 1);
  return h;
}

// Reads the document afresh, so it shows what the cull left. The question mark sets a failed read
// apart from a page whose text is all gone.
std::string PageText(QPDF& doc, int page) {
  auto pages = pdf::ExtractPositionedTextFromContext(doc);
  return pages ? pdf::plainText((*pages)[page]) : "?";
}

TEST(CullPage, StatusesTellWhatIsLeftToCover) {
  PdfBuilder b;
  int font = b.Add(kHelvetica);
  Culling c = Read(b.Pages({{"BT /F1 12 Tf 72 700 Td (Hello) Tj ET", "BT 72 680 Td (Ann) Tj ET"}},
                           fmt::format("/Font << /F1 {} 0 R >>", font)));
  ASSERT_EQ(c.glyphs.size(), 8u);
  streamSharing sharing(*c.doc);
  // Glyphs 0 to 4 are Hello and 5 to 7 are Ann. The first and third hit cut ell and H from the
  // same string, the second takes all of the other stream.
  std::vector<piiHit> hits = {HitOver(c.glyphs, 1, 3), HitOver(c.glyphs, 5, 7),
                              HitOver(c.glyphs, 0, 0)};
  // A glyph that names no stream can never be culled.
  std::vector<pdf::Text> orphan = {c.glyphs[0]};
  orphan[0].StreamObj = 0;
  hits.push_back(HitOver(orphan, 0, 0));
  // Statuses come back in the order of the hits.
  auto status = cullPagePII(c.page, hits, sharing);
  EXPECT_EQ(status[0], cullStatus::full);
  EXPECT_EQ(status[1], cullStatus::full);
  EXPECT_EQ(status[2], cullStatus::full);
  EXPECT_EQ(status[3], cullStatus::none);
  EXPECT_EQ(PageText(*c.doc, 1), "o");
  auto streams = pdf::pageContentStreams(c.page);
  ASSERT_EQ(streams.size(), 2u);
  // Neighbouring gaps from different hits merge into one kern: 722 for H and 1000 for ell make
  // -1722.
  EXPECT_EQ(streams[0].data, "BT /F1 12 Tf 72 700 Td [ -1722 (o) ] TJ ET");
}

TEST(CullPage, AStreamThatWillNotDecodeIsLeftAsItIs) {
  PdfBuilder b;
  int font = b.Add(kHelvetica);
  Culling c = Read(b.Pages({{"BT /F1 12 Tf 72 700 Td (Hello) Tj ET", "BT 72 680 Td (Ann) Tj ET"}},
                           fmt::format("/Font << /F1 {} 0 R >>", font)));
  ASSERT_EQ(c.glyphs.size(), 8u);
  // The second stream breaks after the glyphs were read: its bytes are not
  // Flate data.
  QPDFObjectHandle broken = pdf::pageContentStreams(c.page)[1].stream;
  broken.replaceStreamData("not deflated", QPDFObjectHandle::newName("/FlateDecode"),
                           QPDFObjectHandle::newNull());
  streamSharing sharing(*c.doc);
  // The first hit lies wholly in the broken stream. The second takes l and o from the good stream
  // and A and n from the broken one, so only half of it can go.
  auto status = cullPagePII(c.page, {HitOver(c.glyphs, 5, 7), HitOver(c.glyphs, 3, 6)}, sharing);
  EXPECT_EQ(status[0], cullStatus::none);
  EXPECT_EQ(status[1], cullStatus::partial);
  // The raw size is read without decoding, and the 12 bytes of the text put in above are still
  // there.
  EXPECT_EQ(broken.getRawStreamData()->getSize(), 12u);
}

TEST(CullPage, AStreamOtherPagesDrawIsCopiedForThePageThatChangesIt) {
  // One form drawn by three pages, and one content stream shared by pages 1
  // and 2. Pages 1 and 2 remove "Anna" from both; page 3 keeps the form.
  PdfBuilder b;
  int font = b.Add(kHelvetica);
  int form = b.AddStream("BT /F1 12 Tf 0 0 Td (Anna Berger) Tj ET",
                         fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 300 50] "
                                     "/Resources << /Font << /F1 {} 0 R >> >>",
                                     font));
  int shared = b.AddStream("BT /F1 12 Tf 72 600 Td (Anna here) Tj ET");
  int own = b.AddStream("q 1 0 0 1 72 700 cm /Fm Do Q");
  // The pages name their parent and the parent lists the pages, so its number is reserved first
  // and its content set once the pages exist.
  int pagesObj = b.Reserve();
  std::string res =
      fmt::format("/Resources << /Font << /F1 {} 0 R >> /XObject << /Fm {} 0 R >> >>", font, form);
  std::string kids;
  for (std::string contents :
       {fmt::format("[{} 0 R {} 0 R]", own, shared), fmt::format("[{} 0 R {} 0 R]", own, shared),
        fmt::format("{} 0 R", own)}) {
    kids += fmt::format(
        "{} 0 R ", b.Add(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] {} "
                                     "/Contents {} >>",
                                     pagesObj, res, contents)));
  }
  b.Set(pagesObj, fmt::format("<< /Type /Pages /Kids [{}] /Count 3 >>", kids));
  auto doc =
      OpenMemory(b.Build(b.Add(fmt::format("<< /Type /Catalog /Pages {} 0 R >>", pagesObj))));
  // Both pages are read before the first cull, so the records of page 2 still name the original
  // streams when page 1 already draws copies.
  auto pages = pdf::ExtractPositionedTextFromContext(*doc);
  ASSERT_TRUE(pages.has_value());
  // One object serves both calls, and the copies made for page 1 are expected to be found again
  // for page 2.
  streamSharing sharing(*doc);
  for (int p : {1, 2}) {
    const std::vector<pdf::Text>& g = (*pages)[p];
    ASSERT_EQ(pdf::plainText(g), "Anna Berger\nAnna here");
    // Anna Berger is glyphs 0 to 10 with its blank. The line break in the plain text has no glyph,
    // so the second Anna is 11 to 14.
    cullPagePII(*pdf::pageDictionary(*doc, p), {HitOver(g, 0, 3), HitOver(g, 11, 14)}, sharing);
  }
  // The space after the removed name stays a glyph of its own.
  EXPECT_EQ(PageText(*doc, 1), "Berger\n here");
  EXPECT_EQ(PageText(*doc, 2), "Berger\n here");
  EXPECT_EQ(PageText(*doc, 3), "Anna Berger");
  // The originals are unchanged, and pages 1 and 2 share one copy of each.
  EXPECT_EQ(*pdf::decodeStreamContent(doc->getObjectByID(form, 0)),
            "BT /F1 12 Tf 0 0 Td (Anna Berger) Tj ET");
  auto formOf = [&](int p) {
    return pdf::pageDictionary(*doc, p)->getKey("/Resources").getKey("/XObject").getKey("/Fm");
  };
  EXPECT_NE(formOf(1).getObjectID(), form);
  EXPECT_EQ(formOf(1).getObjectID(), formOf(2).getObjectID());
  EXPECT_EQ(formOf(3).getObjectID(), form);
}

TEST(CullPage, FormsOnTheWayToACopiedFormAreCopiedToo) {
  // Page 1 and 2 draw form Outer, which draws form Inner with the text.
  PdfBuilder b;
  int font = b.Add(kHelvetica);
  int inner = b.AddStream("BT /F1 12 Tf 0 0 Td (Anna) Tj ET",
                          fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 300 50] "
                                      "/Resources << /Font << /F1 {} 0 R >> >>",
                                      font));
  int outer = b.AddStream("/In Do", fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 300 50] "
                                                "/Resources << /XObject << /In {} 0 R >> >>",
                                                inner));
  auto doc = OpenMemory(b.Pages({{"q 1 0 0 1 72 700 cm /Out Do Q"}, {"/Out Do"}},
                                fmt::format("/XObject << /Out {} 0 R >>", outer)));
  auto pages = pdf::ExtractPositionedTextFromContext(*doc);
  ASSERT_TRUE(pages.has_value());
  streamSharing sharing(*doc);
  const std::vector<pdf::Text>& g = (*pages)[1];
  ASSERT_EQ(g.size(), 4u);
  // Page 1 can only reach a changed Inner through a changed /In entry, and that entry sits in
  // Outer, which page 2 draws as well. Both therefore need a copy, or page 2 would lose its text
  // too.
  auto status = cullPagePII(*pdf::pageDictionary(*doc, 1), {HitOver(g, 0, 3)}, sharing);
  EXPECT_EQ(status[0], cullStatus::full);
  EXPECT_EQ(PageText(*doc, 1), "");
  EXPECT_EQ(PageText(*doc, 2), "Anna");
}

}  // namespace
}  // namespace velisk::rewrite

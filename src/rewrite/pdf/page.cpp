/*
 * Applies one page's hits to an open QPDF document: glyphs are culled first, the overlay is built
 * with the cull's results at hand, then it is appended as content and given its fonts. Because the
 * overlay runs after the page's own operators, finalPageState replays them to learn which matrix,
 * text state and open saves remain. That decides whether the overlay goes in unchanged, is wrapped
 * in an inverse matrix, or follows restores that undo the page's state.
 */
#include "rewrite/pdf/page.h"

#include <cmath>

#include <fmt/format.h>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>

#include "pdf/font.h"
#include "pdf/page_text.h"
#include "pdf/stream.h"
#include "pdf/tokenizer.h"
#include "rewrite/pdf/cull.h"
#include "rewrite/pdf/fills.h"
#include "rewrite/pdf/overlay.h"

namespace velisk::rewrite {
namespace {

// Entry i is the face behind kOverlayFontNames[i]; the two arrays must keep the same order, or
// bold text would come out in another face.
constexpr std::array<std::string_view, 4> kOverlayFaces = {
    "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"};

base::Result<std::string> deflate(std::string_view data) {
  try {
    Pl_Buffer buffer("overlay");
    Pl_Flate flate("overlay flate", &buffer, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // finish() flushes what the compressor still holds and marks the buffer complete; getBuffer()
    // throws before that.
    flate.finish();
    std::unique_ptr<Buffer> out(buffer.getBuffer());
    return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
  } catch (const std::exception& e) {
    return base::Fail(std::string("encode overlay stream: ") + e.what());
  }
}

}  // namespace

QPDFObjectHandle overlayFonts::get(QPDF& doc, size_t i) {
  // The cached handle belongs to the document of the first call, so one overlayFonts must not
  // serve two documents.
  if (!made_[i].isInitialized()) {
    QPDFObjectHandle font = QPDFObjectHandle::newDictionary();
    font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
    font.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + std::string(kOverlayFaces[i])));
    font.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
    made_[i] = doc.makeIndirectObject(font);
  }
  return made_[i];
}

bool isIdentityMatrix(const pdf::mat3& m) {
  const pdf::mat3 id;
  return std::abs(m.a - id.a) <= 1e-6 && std::abs(m.b - id.b) <= 1e-6 &&
         std::abs(m.c - id.c) <= 1e-6 && std::abs(m.d - id.d) <= 1e-6 &&
         std::abs(m.e - id.e) <= 1e-6 && std::abs(m.f - id.f) <= 1e-6;
}

std::optional<pdf::mat3> inverseAffine(const pdf::mat3& m) {
  const double det = m.a * m.d - m.c * m.b;
  // The bound is on the determinant, so a uniform scale of 0.0009 (determinant 8.1e-7) already
  // counts as not invertible. A scale of 2 moved by (10, 20) has determinant 4 and gives scale 0.5
  // and offset (-5, -10).
  if (std::abs(det) < 1e-6) return std::nullopt;
  return pdf::mat3{m.d / det,
                   -m.b / det,
                   -m.c / det,
                   m.a / det,
                   (m.c * m.f - m.d * m.e) / det,
                   (m.e * m.b - m.f * m.a) / det};
}

void writeMatrixCM(std::string& out, const pdf::mat3& m) {
  out +=
      fmt::format("{:.8f} {:.8f} {:.8f} {:.8f} {:.8f} {:.8f} cm\n", m.a, m.b, m.c, m.d, m.e, m.f);
}

pageEndState finalPageState(QPDFObjectHandle page) {
  pdf::textState st;
  // The rendering mode is not part of the text walk's state: it is followed
  // here with its own save stack.
  double mode = 0;
  std::vector<double> modes;
  const pdf::fontMap noFonts;
  for (const pdf::contentStream& cs : pdf::pageContentStreams(page)) {
    // st, mode and modes carry over from stream to stream, because a page's content streams run as
    // one program; operands point into tokens, so both last for a single stream.
    std::vector<const pdf::token*> operands;
    const std::vector<pdf::token> tokens = pdf::tokenize(cs.data);
    for (const pdf::token& t : tokens) {
      if (t.kind != pdf::tokenKind::op) {
        operands.push_back(&t);
        continue;
      }
      if (t.val == "q") {
        if (modes.size() < pdf::kMaxSaveDepth) modes.push_back(mode);
      } else if (t.val == "Q") {
        if (!modes.empty()) {
          mode = modes.back();
          modes.pop_back();
        }
      } else if (t.val == "Tr" && operands.size() == 1) {
        mode = pdf::parseFloat(operands[0]->val);
      }
      st.applyOp(t.val, operands, noFonts);
      operands.clear();
    }
  }
  pageEndState out;
  out.ctm = st.ctm;
  // th is a factor, so 1 here matches the 100 Tz that normalizeOverlayForPageCTM writes as its
  // reset.
  out.textStateChanged = st.tc != 0 || st.tw != 0 || st.th != 1 || st.trise != 0 || mode != 0;
  out.openSaves = modes.size();
  return out;
}

pdf::mat3 finalPageCTM(QPDFObjectHandle page) { return finalPageState(page).ctm; }

std::string normalizeOverlayForPageCTM(QPDFObjectHandle page, std::string overlay) {
  const pageEndState end = finalPageState(page);
  const bool identity = isIdentityMatrix(end.ctm);
  if (identity && !end.textStateChanged) return overlay;
  std::optional<pdf::mat3> inverse = inverseAffine(end.ctm);
  if (!inverse) return overlay;
  std::string out = "q\n";
  // cm multiplies onto the matrix in force, so the inverse must come before the overlay's
  // operators. A page that leaves 2 0 0 2 10 20 gets 0.5 0 0 0.5 -5 -10, and the product is the
  // identity.
  if (!identity) writeMatrixCM(out, *inverse);
  if (end.textStateChanged) out += "0 Tc 0 Tw 100 Tz 0 Ts 0 Tr\n";
  out += overlay;
  // Without the line break the closing Q could merge with the overlay's last operator.
  if (overlay.empty() || overlay.back() != '\n') out += '\n';
  out += "Q\n";
  return out;
}

namespace {

// Adds data as a new Flate-compressed stream at the start or the end of the
// page's "Contents".
base::Status addContentStream(QPDF& doc, QPDFObjectHandle page, std::string_view data,
                              bool atStart) {
  // Compressing comes first so that a failure here leaves the page untouched.
  auto compressed = deflate(data);
  if (!compressed) return base::Fail(compressed.error());
  try {
    QPDFObjectHandle stream = doc.newStream();
    stream.replaceStreamData(*compressed, QPDFObjectHandle::newName("/FlateDecode"),
                             QPDFObjectHandle::newNull());
    QPDFObjectHandle contents = page.getKey("/Contents");
    // A fresh array is built instead of changing the old one, which may be an indirect object that
    // other pages use too.
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    if (atStart) array.appendItem(stream);
    if (contents.isArray()) {
      for (QPDFObjectHandle item : contents.aitems()) array.appendItem(item);
    } else if (contents.isStream()) {
      array.appendItem(contents);
    }
    if (!atStart) array.appendItem(stream);
    page.replaceKey("/Contents", array.getArrayNItems() == 1 ? stream : array);
  } catch (const std::exception& e) {
    return base::Fail(e.what());
  }
  return base::Ok();
}

}  // namespace

base::Status appendOverlayToPage(QPDF& doc, QPDFObjectHandle page, std::string_view overlay) {
  return addContentStream(doc, page, overlay, false);
}

base::Status appendOverlayInPageSpace(QPDF& doc, QPDFObjectHandle page, std::string overlay) {
  const pageEndState end = finalPageState(page);
  if (inverseAffine(end.ctm)) {
    return appendOverlayToPage(doc, page, normalizeOverlayForPageCTM(page, std::move(overlay)));
  }
  // No inverse: the page's content is put inside a save of its own, and the
  // overlay restores every save still open before it draws.
  if (auto st = addContentStream(doc, page, "q\n", true); !st) return st;
  std::string out;
  // end was taken before the extra q was added, so the loop runs once more than openSaves: with
  // two saves open it writes three Q, the last closing the added q and bringing back the initial
  // graphics state.
  for (size_t i = 0; i <= end.openSaves; ++i) out += "Q\n";
  out += overlay;
  return appendOverlayToPage(doc, page, out);
}

base::Status ensureHelveticaFont(QPDF& doc, QPDFObjectHandle page, overlayFonts& fonts) {
  try {
    QPDFObjectHandle resources = pdf::ownPageResources(page);
    QPDFObjectHandle fontDict = pdf::ownSubDictionary(resources, "/Font");
    for (size_t i = 0; i < kOverlayFontNames.size(); ++i) {
      const std::string name = "/" + std::string(kOverlayFontNames[i]);
      // A name already present is kept, so a second pass over the page does not replace its fonts.
      if (!fontDict.hasKey(name)) fontDict.replaceKey(name, fonts.get(doc, i));
    }
  } catch (const std::exception& e) {
    return base::Fail(e.what());
  }
  return base::Ok();
}

base::Result<int64_t> applyPageRedactions(QPDF& doc, int page, const std::vector<piiHit>& hits,
                                          const std::vector<pdf::Text>& glyphs,
                                          streamSharing& sharing, overlayFonts& fonts) {
  auto dict = pdf::pageDictionary(doc, page);
  if (!dict) return base::FailWrap("page dict", dict.error());
  if (!dict->isDictionary()) return 0;
  try {
    // The cull must precede buildOverlay, which is handed the status of the hits through ctx.
    const std::map<size_t, cullStatus> culled = cullPagePII(*dict, hits, sharing);
    overlayContext ctx{.culled = &culled,
                       .pageText = glyphs,
                       .fills = collectBackgroundFills(*dict),
                       .crop = cropBoxOf(doc, page)};
    if (auto st = appendOverlayInPageSpace(doc, *dict, buildOverlay(hits, &ctx)); !st)
      return base::FailWrap("append overlay", st.error());
    if (auto st = ensureHelveticaFont(doc, *dict, fonts); !st)
      return base::FailWrap("ensure font", st.error());
  } catch (const std::exception& e) {
    return base::Fail(e.what());
  }
  // This counts the hits passed in, whatever the cull or the overlay made of each.
  return static_cast<int64_t>(hits.size());
}

}  // namespace velisk::rewrite

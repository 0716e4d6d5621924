// Applying the hits of one page to the in-memory document: the hits' glyphs
// are culled from the page's streams, the overlay of covers and replacement
// text is built, brought into the page's coordinate system, appended to the
// page as a new compressed content stream, and the page gets the four
// overlay fonts.
//
//   streamSharing sharing(doc);
//   auto applied = applyPageRedactions(doc, 3, hits[3], glyphs[3], sharing, fonts);
//   if (!applied) return Wrap("page 3 redaction", applied.error());
//
// A page whose content leaves a transformation in force (an unclosed "q"
// after a "cm") gets its overlay wrapped in the inverse transformation; when
// the transformation has no inverse, the page's own content is wrapped in a
// save instead (see appendOverlayInPageSpace). A failure
// after the cull leaves the page's streams changed: discard the document.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.h"
#include "pdf/text.h"
#include "pdf/text_state.h"
#include "rewrite/pdf/hits.h"
#include "rewrite/pdf/sharing.h"

namespace velisk::rewrite {

// The four overlay fonts (Helvetica faces, WinAnsiEncoding) as objects
// shared by every page of one document that needs them.
class overlayFonts {
 public:
  // The font object for resource name i of kOverlayFontNames, made on first use.
  QPDFObjectHandle get(QPDF& doc, size_t i);

 private:
  std::array<QPDFObjectHandle, 4> made_{};
};
inline constexpr std::array<std::string_view, 4> kOverlayFontNames = {"F_velisk", "F_velisk_b",
                                                                      "F_velisk_i", "F_velisk_bi"};

// Culls, covers and redraws one page (1-based); the number of hits given.
// Errors: "page dict: ...", "append overlay: ...", "ensure font: ...".
base::Result<int64_t> applyPageRedactions(QPDF& doc, int page, const std::vector<piiHit>& hits,
                                          const std::vector<pdf::Text>& glyphs,
                                          streamSharing& sharing, overlayFonts& fonts);

// What the page's content leaves in force for whatever is drawn after it.
struct pageEndState {
  pdf::mat3 ctm;
  // Text state a replacement would inherit: character or word spacing,
  // horizontal scaling, rise or a rendering mode other than 0.
  bool textStateChanged = false;
  size_t openSaves = 0;  // "q" without its "Q"
};
pageEndState finalPageState(QPDFObjectHandle page);
// The ctm of finalPageState.
pdf::mat3 finalPageCTM(QPDFObjectHandle page);

// The overlay as it must be appended after the page's content to draw in
// default page space: wrapped in "q", the inverse of the final page
// transformation ("%.8f" x 6 " cm") and, when the page leaves text state
// set, "0 Tc 0 Tw 100 Tz 0 Ts 0 Tr", then "Q"; unchanged when neither is
// needed or the transformation has no inverse.
std::string normalizeOverlayForPageCTM(QPDFObjectHandle page, std::string overlay);

// All six numbers within 1e-6 of the identity's.
bool isIdentityMatrix(const pdf::mat3& m);
// The inverse; nullopt when |a·d − b·c| < 1e-6.
std::optional<pdf::mat3> inverseAffine(const pdf::mat3& m);
// "%.8f %.8f %.8f %.8f %.8f %.8f cm\n".
void writeMatrixCM(std::string& out, const pdf::mat3& m);

// Adds the overlay as a new Flate-compressed stream at the end of the page's
// "Contents". Errors: "encode overlay stream: ..." and the library's own.
base::Status appendOverlayToPage(QPDF& doc, QPDFObjectHandle page, std::string_view overlay);

// Appends the overlay, written in default page space, so that it draws
// there: through normalizeOverlayForPageCTM, or, when the page leaves a
// transformation without an inverse in force, with the page's content put
// inside a "q" ... "Q" of its own (a new first stream, and as many "Q" before
// the overlay as saves are open). Errors as appendOverlayToPage.
base::Status appendOverlayInPageSpace(QPDF& doc, QPDFObjectHandle page, std::string overlay);

// Gives the page the overlay font resources it lacks, under its own
// "Resources" (which keeps whatever it inherited in force).
base::Status ensureHelveticaFont(QPDF& doc, QPDFObjectHandle page, overlayFonts& fonts);

}  // namespace velisk::rewrite

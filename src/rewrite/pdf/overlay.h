// The replacement text of a page, drawn where the personal data stood: on
// its baseline, in its direction and colour, in its own font where that can
// be reused and otherwise in Helvetica, fitted into the room it has before
// the next hit or the surviving text of its line (narrowed down to 72 %,
// then set smaller down to 60 % of its size, then cut with an ellipsis).
//
//   std::string overlay = buildOverlay(hits, &ctx);   // "q\n" covers, text, "Q\n"
//
// The overlay is written in default page space; page.h brings it into the
// page's space and adds the four overlay fonts: "F_velisk" (Helvetica),
// "F_velisk_b" (-Bold), "F_velisk_i" (-Oblique), "F_velisk_bi"
// (-BoldOblique). Text is shown with "1 Tf": size and horizontal scale live
// in the text matrix, widths are Helvetica's (Bold for bold hits).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/text.h"
#include "rewrite/pdf/fills.h"
#include "rewrite/pdf/hits.h"

namespace velisk::rewrite {

// The hits that share one text line.
struct lineGroup {
  double baseline = 0, fontSize = 0;  // of the hit that opened the group
  std::vector<size_t> idxs;           // indices into the page's hits, by x0
  piiHit axis;                        // the hit that opened the group
};

// "q\n", the covers, the replacement text, "Q\n"; no context reads as an
// empty one.
std::string buildOverlay(const std::vector<piiHit>& hits, const overlayContext* ctx);
// "BT\n" ... "ET\n" with every drawable replacement; nothing when none is.
void writeReplacementText(std::string& out, const std::vector<piiHit>& hits,
                          const overlayContext& ctx);

// Hits by line (same direction, baselines within half the larger font
// size), leaving out block replacements and replacements WinAnsi cannot show
// at all.
std::vector<lineGroup> groupHitsByLine(const std::vector<piiHit>& hits);
// Positions along the group's line of the page's glyphs on that line that no
// hit of the group covers, ascending.
std::vector<double> survivorXs(std::span<const pdf::Text> pageText, const std::vector<piiHit>& hits,
                               const lineGroup& group);
// b overlaps a along the line by more than half a unit and shares none of
// its glyphs: the same text drawn again (overprinted bold, a shadow).
bool copyOf(const piiHit& a, const piiHit& b);

struct fitted {
  std::string text;
  double size = 0;
  double scale = 1;  // horizontal
};
// The text fitted into available units (size when not positive).
fitted fitReplacement(std::string text, bool bold, double size, double available);
// The longest start of text that fits with an ellipsis after it, or the
// ellipsis alone.
std::string truncateToWidth(std::string_view text, bool bold, double size, double scale,
                            double available);
// The width of the text's WinAnsi bytes in Helvetica (or Helvetica-Bold) at
// size.
double measureWidth(std::string_view text, bool bold, double size);

}  // namespace velisk::rewrite

// Covers: where personal text cannot be removed, or the replacement is a
// redaction bar, an opaque rectangle is painted over the hit in the colour
// of what the page filled beneath it (a table cell, a banner), so that it
// does not show as a white patch.
//
//   std::vector<bgFill> fills = collectBackgroundFills(page);
//   overlayContext ctx{.culled = &status, .pageText = glyphs, .fills = fills};
//   writeCovers(out, hits, ctx);   // "0.900 0.900 0.900 rg\n99.50 697.00 51.00 11.50 re f\n"
//
// Only rectangles made by "re" and filled count as fills; colours are read
// from g, rg, k, sc and scn (stroke colours and colour spaces are not
// followed, and forms, shadings and images are not looked into).
#pragma once

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/text.h"
#include "pdf/text_state.h"
#include "rewrite/pdf/cull.h"
#include "rewrite/pdf/hits.h"

namespace velisk::rewrite {

// One filled rectangle in page space: the bounding box of the rectangle
// under the transformation in force, and the fill colour when it was painted.
struct bgFill {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::array<double, 3> color{};
};

// What the overlay of one page needs.
struct overlayContext {
  const std::map<size_t, cullStatus>* culled = nullptr;  // by hit index; may be absent
  std::span<const pdf::Text> pageText;                   // every glyph of the page
  std::vector<bgFill> fills;
  std::array<double, 4> crop{};  // x0, y0, x1, y1; all zero when the page has none

  // cullStatus::none when there is no status for the hit.
  cullStatus cullStatusFor(size_t hit) const;
  // The far edge of the crop box along (dx, dy); nullopt without a box.
  std::optional<double> pageEnd(double dx, double dy) const;
};

// The filled rectangles of the page's content streams, in paint order.
std::vector<bgFill> collectBackgroundFills(QPDFObjectHandle page);

// The page's crop box, else its media box (inherited ones included), as
// lower-left corner, width and height; nullopt for a page without either or
// a page that does not exist. Rotation is not applied.
struct pageBox {
  double x = 0, y = 0, w = 0, h = 0;
};
std::optional<pageBox> pageCropBox(QPDF& doc, int page);
// pageCropBox as two corners; zeros when there is none.
std::array<double, 4> cropBoxOf(QPDF& doc, int page);

// The colour for a cover of the hit: that of the last fill that holds the
// hit's box (one unit of slack on every side), else white.
std::array<double, 3> bgColorFor(const std::vector<bgFill>& fills, const piiHit& hit);

// Appends the colour and rectangle of every cover the page needs: block
// replacements always, other hits unless all their glyphs were removed.
void writeCovers(std::string& out, const std::vector<piiHit>& hits, const overlayContext& ctx);
// Appends one cover rectangle in the current colour, from the descent below
// the baseline to the ascent above it, half a unit wider on each side.
void writeCoverRect(std::string& out, const piiHit& hit);

// The grey level (0 black .. 1 white) of a replacement made only of block
// and shade characters (█ ■ ▪ ▬ ● ◼ ◾ 0, ▓ 0.25, ▒ 0.5, ░ 0.75; the darkest
// wins); nullopt for any other text.
std::optional<double> blockFillGray(std::string_view replacement);

// The bounding box (min x, min y, max x, max y) of the rectangle's corners
// under m.
std::array<double, 4> transformRect(double x, double y, double w, double h, const pdf::mat3& m);

// "%.3f %.3f %.3f rg\n".
std::string colorLine(const std::array<double, 3>& rgb);

}  // namespace velisk::rewrite

/*
 * Paints fractional rectangles over PDF pages. Regions are grouped by page, each page's boxes are
 * joined into one operator string in default page space, and that string goes through
 * normalizeOverlayForPageCTM and is appended as a single stream. The document is written once,
 * after the last page, so an error while painting leaves the destination as it was.
 */
#include "rewrite/pdf/regions.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "pdf/document.h"
#include "pdf/page_text.h"
#include "rewrite/pdf/page.h"
#include "rewrite/pdf/winansi.h"

namespace velisk::rewrite {
namespace {

enum class regionStyle { black, gray, white, label };

regionStyle styleOf(const std::string& s) {
  if (s == "gray" || s == "grey") return regionStyle::gray;
  if (s == "white") return regionStyle::white;
  if (s == "label") return regionStyle::label;
  return regionStyle::black;
}

const char* fillOf(regionStyle s) {
  switch (s) {
    case regionStyle::gray:
      return "0.55 0.55 0.55";
    case regionStyle::white:
      return "1 1 1";
    case regionStyle::label:
      return "0.1 0.1 0.1";
    case regionStyle::black:
      break;
  }
  return "0 0 0";
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

bool regionOverlay(std::string& out, const pageBox& box, const RegionRedaction& region) {
  if (region.W <= 0 || region.H <= 0) return false;
  const double x = clamp01(region.X), y = clamp01(region.Y);
  const double w = clamp01(region.W), h = clamp01(region.H);
  const double W = w * box.w, H = h * box.h;
  // A region with positive fractions still has no area on a box without width or height.
  if (W <= 0 || H <= 0) return false;
  const double X = box.x + x * box.w;
  // Region Y counts down from the top, PDF counts up, and Y here is the lower edge. On a box 600
  // by 800 at the origin, fractions Y 0.2 and H 0.05 give H = 40 and Y = 800 - 160 - 40 = 600.
  const double Y = box.y + box.h - y * box.h - H;
  const regionStyle style = styleOf(region.Style);
  out += "q\n";
  out += fmt::format("{} rg\n", fillOf(style));
  out += fmt::format("{:.2f} {:.2f} {:.2f} {:.2f} re f\n", X, Y, W, H);
  if (style == regionStyle::label) {
    const double s = std::clamp(0.5 * H, 5.0, 14.0);
    const std::string text = region.Label.empty() ? "REDACTED" : region.Label;
    const double n = static_cast<double>(text.size());
    // The text width is estimated at half the size per byte, not measured. For 12 bytes at size 14
    // in a box 180 wide at X = 60 that is 84, so tx = 108; a label too long for its box starts 2
    // units inside the left edge.
    const double tx = std::max(X + 2, X + (W - n * s * 0.5) * 0.5);
    const double ty = Y + (H - s) * 0.5 + 0.2 * s;
    out += "BT\n1 1 1 rg\n";
    out += fmt::format("/{} 1 Tf\n", kOverlayFontNames[0]);
    out += fmt::format("{:.4f} 0 0 {:.4f} {:.2f} {:.2f} Tm\n", s, s, tx, ty);
    out += "(" + pdfEscape(toWinAnsi(text)) + ") Tj\nET\n";
  }
  out += "Q\n";
  return true;
}

base::Result<int64_t> ApplyRegionRedactionsToFile(const std::string& source,
                                                  const std::string& dest,
                                                  const std::vector<RegionRedaction>& regions) {
  if (regions.empty()) return 0;
  auto opened = pdf::readContext(source);
  if (!opened) return base::Fail(opened.error());
  QPDF& doc = **opened;
  size_t pageCount = 0;
  try {
    pageCount = doc.getAllPages().size();
  } catch (const std::exception& e) {
    return base::Fail(std::string("page boundaries: ") + e.what());
  }
  std::map<int64_t, std::vector<const RegionRedaction*>> byPage;
  // The pointers keep the given order within a page, so a later region paints over an earlier one.
  for (const RegionRedaction& r : regions) byPage[r.Page].push_back(&r);

  int64_t painted = 0;
  overlayFonts fonts;
  try {
    for (const auto& [page, list] : byPage) {
      // The range is tested on the 64-bit value, before the narrowing to int below.
      if (page < 1 || static_cast<size_t>(page) > pageCount) continue;
      const int n = static_cast<int>(page);
      std::optional<pageBox> box = pageCropBox(doc, n);
      auto dict = pdf::pageDictionary(doc, n);
      if (!box || !dict || !dict->isDictionary()) continue;
      std::string overlay;
      int64_t here = 0;
      bool labelled = false;
      for (const RegionRedaction* r : list) {
        if (!regionOverlay(overlay, *box, *r)) continue;
        ++here;
        labelled = labelled || styleOf(r->Style) == regionStyle::label;
      }
      if (here == 0) continue;
      if (auto st = appendOverlayToPage(doc, *dict, normalizeOverlayForPageCTM(*dict, overlay));
          !st)
        return base::FailWrap(fmt::format("append region overlay (page {})", n), st.error());
      // Plain boxes show no text, so a page without a label keeps its resources as they are.
      if (labelled) {
        if (auto st = ensureHelveticaFont(doc, *dict, fonts); !st)
          return base::FailWrap(fmt::format("ensure font (page {})", n), st.error());
      }
      painted += here;
    }
  } catch (const std::exception& e) {
    return base::Fail(std::string("paint regions: ") + e.what());
  }
  if (painted == 0) return 0;
  if (auto st = pdf::WriteDocument(doc, dest); !st) return base::Fail(st.error());
  return painted;
}

}  // namespace velisk::rewrite

/*
 * Produces the PDF operators that cover hits and draw their replacements. buildOverlay writes the
 * covers first and the text on top. For the text, hits are grouped by line, each is given the room
 * up to the next hit, remaining glyph or page end, and fitReplacement squeezes, shrinks or cuts
 * the replacement to fit. Positions stay in the line's along and across coordinates until the text
 * matrix turns them back into page coordinates.
 */
#include "rewrite/pdf/overlay.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/utf8.h"
#include "pdf/core_metrics.h"
#include "rewrite/pdf/winansi.h"

namespace velisk::rewrite {
namespace {

const char* faceName(bool bold) { return bold ? "Helvetica-Bold" : "Helvetica"; }

const char* overlayFont(bool bold, bool italic) {
  if (bold && italic) return "F_velisk_bi";
  if (bold) return "F_velisk_b";
  if (italic) return "F_velisk_i";
  return "F_velisk";
}

bool sameAxis(const piiHit& a, const piiHit& b) {
  auto [ax, ay] = a.dir();
  auto [bx, by] = b.dir();
  return ax * bx + ay * by >= 0.999999;
}

bool drawable(const piiHit& h) {
  // A hit that fails this joins no group, so survivorXs treats its glyphs as remaining text that a
  // neighbour's replacement must stop before.
  return !blockFillGray(h.replace) && !foldToWinAnsi(h.replace).empty();
}

double sizeOr12(double size) { return size > 0 ? size : 12; }

std::string ellipsis() {
  std::string e = foldToWinAnsi("\u2026");
  return e.empty() ? "..." : e;
}

}  // namespace

double measureWidth(std::string_view text, bool bold, double size) {
  double sum = 0;
  for (unsigned char b : toWinAnsi(text)) sum += pdf::core::CodeWidth(faceName(bold), b);
  // Widths are in thousandths of the font size: a sum of 1500 at size 10 gives 15.
  return sum * size / 1000;
}

std::string truncateToWidth(std::string_view text, bool bold, double size, double scale,
                            double available) {
  const std::string tail = ellipsis();
  std::vector<size_t> cuts{0};  // byte length of each character prefix
  for (size_t i = 0; i < text.size();) {
    i += base::utf8::Decode(text, i).len;
    cuts.push_back(i);
  }
  // Widths add up character by character, so each prefix is measured once.
  std::vector<double> widths{0};
  for (size_t k = 1; k < cuts.size(); ++k)
    widths.push_back(widths.back() +
                     measureWidth(text.substr(cuts[k - 1], cuts[k] - cuts[k - 1]), bold, size));
  const double tailWidth = measureWidth(tail, bold, size);
  // Tries the longest prefix first, so the first fit keeps the most text. The bare ellipsis is
  // returned even where it is too wide itself.
  for (size_t n = cuts.size(); n-- > 0;) {
    if ((widths[n] + tailWidth) * scale <= available)
      return std::string(text.substr(0, cuts[n])) + tail;
  }
  return tail;
}

fitted fitReplacement(std::string text, bool bold, double size, double available) {
  if (available <= 0) available = size;
  const double w = measureWidth(text, bold, size);
  if (available >= w || w <= 0) return {std::move(text), size, 1};
  const double r = available / w;
  if (r >= 0.72) return {std::move(text), size, r};
  // Below 0.72 the squeeze stays there and the size drops, to 0.6 of the original at least. For a
  // width of 100 at size 10, room of 80 only squeezes, 60 gives size 8.33, and 30 stops at size 6,
  // where 43.2 is still too wide and the text is cut.
  const double smaller = std::max(0.6 * size, r * size / 0.72);
  // At the computed size the text fits exactly, so the 0.01 keeps rounding from cutting it.
  if (available + 0.01 >= measureWidth(text, bold, smaller) * 0.72)
    return {std::move(text), smaller, 0.72};
  return {truncateToWidth(text, bold, smaller, 0.72, available), smaller, 0.72};
}

std::vector<lineGroup> groupHitsByLine(const std::vector<piiHit>& hits) {
  std::vector<lineGroup> groups;
  for (size_t i = 0; i < hits.size(); ++i) {
    const piiHit& h = hits[i];
    if (!drawable(h)) continue;
    auto into = std::find_if(groups.begin(), groups.end(), [&](const lineGroup& g) {
      return sameAxis(g.axis, h) &&
             std::abs(g.baseline - h.baseline) <= 0.5 * std::max(g.fontSize, h.fontSize);
    });
    if (into == groups.end()) {
      groups.push_back({h.baseline, h.fontSize, {}, h});
      // push_back may move the groups in memory, so the iterator is taken anew.
      into = groups.end() - 1;
    }
    into->idxs.push_back(i);
  }
  for (lineGroup& g : groups) {
    std::stable_sort(g.idxs.begin(), g.idxs.end(),
                     [&](size_t a, size_t b) { return hits[a].x0 < hits[b].x0; });
  }
  return groups;
}

std::vector<double> survivorXs(std::span<const pdf::Text> pageText, const std::vector<piiHit>& hits,
                               const lineGroup& group) {
  auto [dx, dy] = group.axis.dir();
  const double tolerance = 0.6 * std::max(group.fontSize, 1.0);
  std::vector<double> out;
  for (const pdf::Text& g : pageText) {
    const double across = g.Baseline * dx - g.X * dy;
    if (std::abs(across - group.baseline) > tolerance) continue;
    const double along = g.X * dx + g.Baseline * dy;
    bool covered = std::any_of(group.idxs.begin(), group.idxs.end(), [&](size_t i) {
      return along >= hits[i].x0 - 0.5 && along <= hits[i].x1 + 0.5;
    });
    if (!covered) out.push_back(along);
  }
  // writeReplacementText searches this list with upper_bound, which needs it sorted.
  std::sort(out.begin(), out.end());
  return out;
}

bool copyOf(const piiHit& a, const piiHit& b) {
  // Boxes that overlap without sharing a glyph are text drawn twice in one place. Overlapping hits
  // that share a glyph are not copies.
  if (!(b.x0 < a.x1 - 0.5 && a.x0 < b.x1 - 0.5)) return false;
  for (const pdf::Text& g : b.glyphs) {
    for (const pdf::Text& o : a.glyphs) {
      if (sameGlyph(g, o)) return false;
    }
  }
  return true;
}

void writeReplacementText(std::string& out, const std::vector<piiHit>& hits,
                          const overlayContext& ctx) {
  const std::vector<lineGroup> groups = groupHitsByLine(hits);
  if (groups.empty()) return;
  out += "BT\n";
  std::string lastFont, lastColor;
  for (const lineGroup& g : groups) {
    auto [dx, dy] = g.axis.dir();
    const bool upright = g.axis.upright();
    const std::vector<double> survivors = survivorXs(ctx.pageText, hits, g);
    double prevEnd = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < g.idxs.size(); ++i) {
      const piiHit& h = hits[g.idxs[i]];
      const double size = sizeOr12(h.fontSize);
      double start = h.x0;
      // Text pushed on by a long predecessor starts where that one ended; a copy keeps its own
      // place so that it stays on top of its twin.
      if (prevEnd > h.x0 && !(i > 0 && copyOf(hits[g.idxs[i - 1]], h))) start = prevEnd;

      std::optional<double> limit;
      // Copies are skipped because their start lies within this hit's own box and would leave
      // almost no room.
      for (size_t k = i + 1; k < g.idxs.size(); ++k) {
        if (!copyOf(h, hits[g.idxs[k]])) {
          limit = hits[g.idxs[k]].x0;
          break;
        }
      }
      auto next = std::upper_bound(survivors.begin(), survivors.end(), h.x1 + 0.01);
      if (next != survivors.end() && (!limit || *next < *limit)) limit = *next;
      if (!limit) {
        std::optional<double> end = ctx.pageEnd(dx, dy);
        limit = end ? *end - 36 : h.x1 + 12 * size;
      }

      fitted f =
          fitReplacement(foldToWinAnsi(h.replace), h.bold, size, *limit - start - 0.25 * size);
      const std::string font = h.fontName.empty() ? overlayFont(h.bold, h.italic) : h.fontName;
      // The font is set at size 1, so the matrix in Tm carries the real size and the squeeze.
      if (font != lastFont) out += fmt::format("/{} 1 Tf\n", font);
      lastFont = font;
      std::string color = colorLine(h.color);
      if (color != lastColor) out += color;
      lastColor = std::move(color);
      const double hs = f.scale * f.size;
      if (upright) {
        out += fmt::format("{:.4f} 0 0 {:.4f} {:.2f} {:.2f} Tm\n", hs, f.size, start, h.baseline);
      } else {
        // The last two numbers undo the axis projection: with direction (0, 1), start 200 and
        // baseline -100 give the page point (100, 200).
        out += fmt::format("{:.4f} {:.4f} {:.4f} {:.4f} {:.2f} {:.2f} Tm\n", dx * hs, dy * hs,
                           -dy * f.size, dx * f.size, start * dx - h.baseline * dy,
                           start * dy + h.baseline * dx);
      }
      out += "(" + pdfEscape(toWinAnsi(f.text)) + ") Tj\n";
      // The maximum keeps the farthest end so far, since a copy may end before its twin does.
      prevEnd =
          std::max(prevEnd, start + measureWidth(f.text, h.bold, f.size) * f.scale + 0.25 * size);
    }
  }
  out += "ET\n";
}

std::string buildOverlay(const std::vector<piiHit>& hits, const overlayContext* ctx) {
  const overlayContext empty;
  const overlayContext& c = ctx != nullptr ? *ctx : empty;
  std::string out = "q\n";
  // Later operators paint over earlier ones, so the covers must come before the text. The q and Q
  // around both keep colour changes from reaching what follows.
  writeCovers(out, hits, c);
  writeReplacementText(out, hits, c);
  out += "Q\n";
  return out;
}

}  // namespace velisk::rewrite

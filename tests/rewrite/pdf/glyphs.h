// Glyph records made by hand, laid out the way the reader lays out a line of
// Helvetica text: one record per character, each with its own code byte in
// one string token of stream `obj`, advancing by the standard widths.
//
//   std::vector<pdf::Text> page = Line("Dear Anna", 72, 700, 10);
//   Append(page, Line("Berger wrote", 72, 688, 10));   // the next line
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "pdf/core_metrics.h"
#include "pdf/text.h"

namespace velisk::rewrite::testing {

struct LineStyle {
  int obj = 7;
  size_t tokenStart = 0;  // where the line's string token starts in its stream
  bool bold = false;
  double dirX = 1, dirY = 0;
};

inline std::vector<pdf::Text> Line(std::string_view text, double x, double y, double size,
                                   LineStyle style = {}) {
  std::vector<pdf::Text> out;
  size_t raw = style.tokenStart + 1;
  const size_t end = style.tokenStart + 1 + text.size();
  for (size_t i = 0; i < text.size();) {
    base::utf8::Rune r = base::utf8::Decode(text, i);
    pdf::Text t;
    t.S = std::string(text.substr(i, r.len));
    const char32_t c = r.cp;
    const double w1000 = pdf::coreGlyphWidth(style.bold ? "Helvetica-Bold" : "Helvetica", 0, c);
    t.X = x;
    t.Y = y;
    t.Baseline = y;
    t.W = w1000 * size / 1000;
    t.FontSize = size;
    t.Bold = style.bold;
    t.FontName = "F1";
    t.Ascent = 0.718 * size;
    t.Descent = 0.207 * size;
    t.StreamObj = style.obj;
    t.TokSpan = {style.tokenStart, end + 1};
    t.GlyphSpan = {raw, raw + r.len};
    t.Adv1000 = w1000;
    t.DirX = style.dirX;
    t.DirY = style.dirY;
    out.push_back(std::move(t));
    x += w1000 * size / 1000 * style.dirX;
    y += w1000 * size / 1000 * style.dirY;
    raw += r.len;
    i += r.len;
  }
  return out;
}

inline void Append(std::vector<pdf::Text>& page, std::vector<pdf::Text> more) {
  for (pdf::Text& t : more) page.push_back(std::move(t));
}

}  // namespace velisk::rewrite::testing

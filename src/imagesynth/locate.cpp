/*
 * Turns a region given in fractions into pixels and snaps it to the text found there. linesAround
 * builds an ink mask of the surroundings, groups inked rows into lines and has lineWords split
 * them into words. pickWords and coverWords then fit the region to one line, while spanLines
 * covers the candidates when no single line is known. markLine draws the numbered boxes by which a
 * line can be asked for.
 */
#include "imagesynth/locate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/utf8.h"
#include "image/paint.h"
#include "imagesynth/glyphs.h"

namespace velisk::imagesynth {

namespace {

image::Rect grow(image::Rect r, int by) { return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}; }

image::Rect unite(image::Rect a, image::Rect b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

int brightness(const image::Image& img, int x, int y) {
  const uint8_t* p = img.Pixel(x, y);
  if (img.kind == image::Kind::kGray) return p[0];
  // The weights add up to 1000, so white stays 255 and the sum fits an int.
  return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
}

}  // namespace

image::Rect regionRect(image::Rect bounds, const anonymize::ImageRegion& region) {
  const double W = bounds.Width(), H = bounds.Height();
  // Edges are clamped to the bounds before they become ints: a reply's
  // fractions can be anything a double holds.
  auto edge = [](double v, double max) {
    return static_cast<int>(std::isnan(v) ? 0 : std::clamp(v, 0.0, max));
  };
  int x0 = edge(region.X * W, W), y0 = edge(region.Y * H, H);
  // With a width of 100, X = 0.101 and W = 0.2 give 10 for the left edge and 30.1 + 0.999, cut to
  // 31, for the right one, so partly touched pixels belong to the region.
  int x1 = edge((region.X + region.W) * W + 0.999, W),
      y1 = edge((region.Y + region.H) * H + 0.999, H);
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  const image::Rect r{bounds.x0 + x0, bounds.y0 + y0, bounds.x0 + x1, bounds.y0 + y1};
  return r.Empty() ? image::Rect{} : r;
}

std::pair<InkMask, bool> inkMask(const image::Image& picture, image::Rect area) {
  InkMask m{area.Intersect(picture.bounds()), {}};
  if (m.area.Empty()) return {std::move(m), false};
  const int64_t total = int64_t(m.area.Width()) * m.area.Height();
  m.ink.resize(static_cast<size_t>(total));
  int64_t light = 0, ink = 0;
  size_t k = 0;
  for (int y = m.area.y0; y < m.area.y1; ++y) {
    for (int x = m.area.x0; x < m.area.x1; ++x, ++k) {
      const int v = brightness(picture, x, y);
      if (v >= 200) ++light;
      if (v < 140) m.ink[k] = 1, ++ink;
    }
  }
  // Integer products avoid rounding: of 1000 pixels at least 700 must be light and 1 to 249 ink.
  // Values from 140 to 199 count as neither. Dark or busy areas fail here, since rows of ink mean
  // nothing in them.
  const bool ok = light * 10 >= total * 7 && ink > 0 && ink * 4 < total;
  return {std::move(m), ok};
}

std::pair<TextLine, bool> lineWords(const InkTest& ink, image::Rect area, int first, int end,
                                    int regionHeight) {
  TextLine line;
  const int H = end - first;
  if (H < std::max(regionHeight / 4, 3) || H > 2 * regionHeight) return {line, false};
  // A height of 20 gives a gap of 4: four blank columns still join two words, the fifth ends the
  // word.
  const int gap = std::max(H * 22 / 100, 3);
  bool open = false;
  int start = 0, last = 0;
  // The loop goes one column past the area. That column is not tested for ink, counts as blank and
  // closes a word that reaches the right edge.
  for (int x = area.x0; x <= area.x1; ++x) {
    bool inked = false;
    for (int y = first; x < area.x1 && y < end && !inked; ++y) inked = ink(x, y);
    if (inked) {
      if (!open) open = true, start = x;
      last = x;
      continue;
    }
    if (open && (x == area.x1 || x - last > gap)) {
      line.words.push_back({start, first, last + 1, end});
      open = false;
    }
  }
  if (line.words.empty()) return {line, false};
  line.r = {line.words.front().x0, first, line.words.back().x1, end};
  return {line, true};
}

std::pair<image::Rect, std::vector<TextLine>> linesAround(const image::Image& picture,
                                                          image::Rect rect) {
  const int w = rect.Width(), h = rect.Height();
  // A rect of 100 × 20 pixels is searched 280 pixels to either side and 60 up and down, before
  // clipping.
  const image::Rect area = image::Rect{rect.x0 - 2 * w - 4 * h, rect.y0 - 3 * h,
                                       rect.x1 + 2 * w + 4 * h, rect.y1 + 3 * h}
                               .Intersect(picture.bounds());
  std::vector<TextLine> lines;
  auto [mask, ok] = inkMask(picture, area);
  if (!ok) return {area, lines};
  const InkTest ink = [&mask](int x, int y) { return mask.At(x, y); };
  // Rows are judged by the columns near rect alone, so text further off at other heights does not
  // merge the lines. lineWords then looks for words across the full width of the area.
  const int cx0 = std::max(rect.x0 - h, area.x0), cx1 = std::min(rect.x1 + h, area.x1);
  bool open = false;
  int first = 0, lastInk = 0, blank = 0;
  for (int y = area.y0; y <= area.y1; ++y) {
    int count = 0;
    // Two inked pixels make a row count, which leaves out single specks; counting stops there. The
    // extra row at area.y1 is blank and closes an open line.
    for (int x = cx0; y < area.y1 && x < cx1 && count < 2; ++x) count += mask.At(x, y);
    if (count >= 2) {
      if (!open) open = true, first = y;
      lastInk = y;
      blank = 0;
      continue;
    }
    if (!open) continue;
    // One or two blank rows stay inside a line, as between a letter and its dot; the third ends
    // it. The line's end is taken from lastInk, so the blank rows are not part of it.
    if (++blank == 3 || y == area.y1) {
      open = false;
      blank = 0;
      if (auto [line, good] = lineWords(ink, area, first, lastInk + 1, h); good) {
        lines.push_back(std::move(line));
      }
    }
  }
  return {area, lines};
}

image::Rect pickWords(const TextLine& line, std::string_view text, image::Rect rect) {
  const double n = static_cast<double>(base::utf8::Length(text));
  const double Hl = line.r.Height();
  const double x0 = rect.x0, x1 = rect.x1, Wr = rect.Width();
  const double E = 0.52 * n * Hl;
  double best = -1;
  // This stays the result when no run of words overlaps rect: its own columns over the line's
  // rows.
  image::Rect out{rect.x0, line.r.y0, rect.x1, line.r.y1};
  for (size_t j = 0; j < line.words.size(); ++j) {
    for (size_t k = j; k < line.words.size() && k - j < 12; ++k) {
      const double l = line.words[j].x0, m = line.words[k].x1, S = m - l;
      const double overlap = (std::min(x1, m) - std::max(x0, l)) / std::min(S, Wr);
      // Written as a negation so that NaN, from a rect of zero width, is skipped too.
      if (!(overlap > 0)) continue;
      const double fit = std::min(S, E) / std::max(S, E);
      const double distance = std::min(std::abs(l - x0) / std::max(Wr, 4 * Hl), 1.0);
      // The score reaches 2 at best. For rect columns 100 to 190 and a run from 110 to 190, with
      // the 83.2 expected above, it is 0.5 * (1 - 10/90) + 80/83.2 + 0.5, about 1.91. On a tie the
      // earlier run stays.
      const double score = 0.5 * (1 - distance) + fit + 0.5 * std::min(overlap, 1.0);
      if (score > best) {
        best = score;
        out = {line.words[j].x0, line.r.y0, line.words[k].x1, line.r.y1};
      }
    }
  }
  return grow(out, 2);
}

image::Rect coverWords(const TextLine& line, image::Rect fitted, image::Rect rect) {
  for (const image::Rect& w : line.words) {
    const int inside = std::min(w.x1, rect.x1) - std::max(w.x0, rect.x0);
    // A word 40 pixels wide with 20 of them inside rect is taken in; with 19 it is left as it was.
    // The fit can only widen here, and its rows do not change.
    if (inside * 2 < w.Width()) continue;
    fitted.x0 = std::min(fitted.x0, w.x0 - 2);
    fitted.x1 = std::max(fitted.x1, w.x1 + 2);
  }
  return fitted;
}

image::Rect spanLines(const std::vector<TextLine>& lines, image::Rect rect) {
  const int H = rect.Height();
  image::Rect out = rect;
  for (const TextLine& l : lines) {
    // For rect rows 100 to 120 this takes lines that end below 80 and start above 140.
    if (l.r.y1 > rect.y0 - H && l.r.y0 < rect.y1 + H) {
      out = unite(out, {rect.x0, l.r.y0, rect.x1, l.r.y1});
    }
  }
  return grow(out, 2);
}

void markLine(image::Image& raster, image::Rect box, int number) {
  constexpr image::Color kRed{220, 0, 0, 255};
  auto paint = [&](image::Rect r) { image::Fill(raster, r, kRed); };
  paint({box.x0, box.y0, box.x1, box.y0 + 2});
  paint({box.x0, box.y1 - 2, box.x1, box.y1});
  paint({box.x0, box.y0, box.x0 + 2, box.y1});
  paint({box.x1 - 2, box.y0, box.x1, box.y1});

  const std::string digits = std::to_string(number);
  // Two digits give a label of 18 × 15 pixels, pasted as 36 × 30. It shares the raster's kind so
  // that pixels can be copied channel by channel.
  const int lw = 7 * static_cast<int>(digits.size()) + 4, lh = 15;
  image::Image label = image::Image::New(lw, lh, raster.kind);
  image::Fill(label, label.bounds(), kRed);
  DrawFixed(label, digits, 2, 12, {255, 255, 255, 255});
  image::Image big = image::Image::New(2 * lw, 2 * lh, raster.kind);
  for (int y = 0; y < big.height; ++y) {
    for (int x = 0; x < big.width; ++x) {
      std::copy_n(label.Pixel(x / 2, y / 2), label.channels(), big.Pixel(x, y));
    }
  }
  int left = box.x0 - 2 * lw - 2;
  // Without room on the left the label goes right of the box, pulled back to end at the raster's
  // edge if needed; it may then lie over the box.
  if (left < 0) left = std::min(box.x1 + 2, raster.width - 2 * lw);
  int top = box.y0 + (box.Height() - 2 * lh) / 2;
  top = std::max(top, 0);
  top = std::min(top, raster.height - 2 * lh);
  image::Paste(raster, big, left, top);
}

}  // namespace velisk::imagesynth

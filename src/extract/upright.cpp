/*
 * Reads a picture by OCR and, when the lines suggest it lies on its side, tries both quarter turns
 * and keeps the best-scoring reading. Boxes and polygons of a turned reading go back through
 * unturn, so callers see coordinates of the picture they passed.
 */
#include "extract/upright.h"

#include <algorithm>

#include "image/codec.h"
#include "ocr/engine.h"

namespace velisk::extract {
namespace {

// Recognised characters weighted by their line's confidence.
double weight(const std::vector<ocr::Result>& lines) {
  double sum = 0;
  for (const ocr::Result& l : lines) sum += static_cast<double>(l.Line().size()) * l.Confidence;
  return sum;
}

bool mostlyStanding(const std::vector<ocr::Result>& lines) {
  const auto standing = std::count_if(lines.begin(), lines.end(), [](const ocr::Result& l) {
    return l.BBox.Y2 - l.BBox.Y1 > l.BBox.X2 - l.BBox.X1;
  });
  // A strict majority: 2 of 4 lines is not enough, 3 of 5 is. No lines at all means no second
  // reading.
  return !lines.empty() && 2 * static_cast<size_t>(standing) > lines.size();
}

// A quarter turn changes which corners are top left and bottom right, hence the min and max. With
// w = 100, h = 50 and orientation 6, (10, 20)-(14, 60) maps to (20, 40) and (60, 36), giving (20,
// 36)-(60, 40).
ocr::BBox unturnBox(const ocr::BBox& b, int orientation, int w, int h) {
  const ocr::Point a = unturn({b.X1, b.Y1}, orientation, w, h);
  const ocr::Point c = unturn({b.X2, b.Y2}, orientation, w, h);
  return {std::min(a.X, c.X), std::min(a.Y, c.Y), std::max(a.X, c.X), std::max(a.Y, c.Y)};
}

void unturnQuad(ocr::Quad& q, int orientation, int w, int h) {
  for (ocr::Point& p : q) p = unturn(p, orientation, w, h);
}

std::vector<ocr::Result> unturned(std::vector<ocr::Result> lines, int orientation, int w, int h) {
  for (ocr::Result& l : lines) {
    l.BBox = unturnBox(l.BBox, orientation, w, h);
    unturnQuad(l.Polygon, orientation, w, h);
    for (ocr::Word& word : l.Words) {
      word.BBox = unturnBox(word.BBox, orientation, w, h);
      unturnQuad(word.Polygon, orientation, w, h);
    }
  }
  return lines;
}

}  // namespace

ocr::Point unturn(ocr::Point p, int orientation, int w, int h) {
  // w and h are those of the stored picture, before the turn.
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  // Orientation 6 moves (x, y) to (h - y, x); 8 moves it to (y, w - x).
  if (orientation == 6) return {p.Y, fh - p.X};
  if (orientation == 8) return {fw - p.Y, p.X};
  return p;
}

base::Result<std::vector<ocr::Result>> ReadUpright(const image::Image& picture) {
  auto lines = ocr::Read(picture);
  if (!lines) return base::Fail(lines.error());
  std::vector<ocr::Result> best = **lines;
  if (!mostlyStanding(best)) return best;
  double bestWeight = weight(best);
  for (int orientation : {6, 8}) {
    auto turned = ocr::Read(image::Upright(picture, orientation));
    if (!turned) return base::Fail(turned.error());
    // A tie keeps the earlier reading, so the unturned one wins over an equal turned one.
    if (const double w = weight(**turned); w > bestWeight) {
      bestWeight = w;
      best = unturned(**turned, orientation, picture.width, picture.height);
    }
  }
  return best;
}

}  // namespace velisk::extract

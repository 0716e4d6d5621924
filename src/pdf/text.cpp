/*
 * Projects the step between glyph origins onto the first one's baseline direction, using dot and
 * cross products.
 */
#include "pdf/text.h"

namespace velisk::pdf {

std::pair<double, double> Text::Dir() const {
  if (DirX == 0 && DirY == 0) return {1, 0};
  return {DirX, DirY};
}

std::pair<double, double> Offset(const Text& a, const Text& b) {
  auto [dx, dy] = a.Dir();
  double ex = b.X - a.X, ey = b.Y - a.Y;
  return {ex * dx + ey * dy, ey * dx - ex * dy};
}

}  // namespace velisk::pdf

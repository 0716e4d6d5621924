/*
 * Computes the rectangles and upload size for one text edit, then carries the changed pixels back.
 * Crop and band are in picture coordinates with exclusive right and lower edges, while the edited
 * raster starts at the crop's top-left corner and must already be back at the crop's size.
 * pasteChanged joins the last two steps: maskChanged compares and copyMasked writes.
 */
#include "imagesynth/edit.h"

#include <algorithm>
#include <cstdlib>

namespace velisk::imagesynth {

image::Rect editCrop(image::Rect bounds, image::Rect text, int textChars, int replacementChars) {
  const int h = text.Height(), w = text.Width();
  const int vertical = std::max(3 * h / 2, 12), horizontal = std::max(4 * h, 32);
  // Multiplies before dividing: a text 100 wide going from 8 to 10 characters gets 2 × 100 / 8 =
  // 25 more. The first test avoids dividing by zero.
  const int extra = textChars > 0 && textChars < replacementChars
                        ? (replacementChars - textChars) * w / textChars
                        : 0;
  return image::Rect{text.x0 - horizontal, text.y0 - vertical, text.x1 + horizontal + extra,
                     text.y1 + vertical}
      .Intersect(bounds);
}

image::Rect editBand(image::Rect crop, image::Rect text, bool onLine) {
  const int h = text.Height();
  if (onLine) {
    const int m = std::max(h / 5, 2);
    return image::Rect{text.x0 - h / 2, text.y0 - m, crop.x1, text.y1 + m}.Intersect(crop);
  }
  const int m = std::max(3 * h / 4, 4);
  return image::Rect{crop.x0, text.y0 - m, crop.x1, text.y1 + m}.Intersect(crop);
}

image::Rect clipBand(image::Rect band, image::Rect text, const std::vector<image::Rect>& located) {
  for (const image::Rect& r : located) {
    if (r.Empty() || r == text) continue;
    const int overlap = std::min(band.y1, r.y1) - std::max(band.y0, r.y0);
    // The overlap is measured against the band, not the text. The test for 0 matters for heights
    // below 2, where half the height rounds to 0.
    if (overlap <= 0 || overlap < std::min(text.Height(), r.Height()) / 2) continue;
    // Edges only move inwards, so the nearest neighbour wins in any order. Rectangles that overlap
    // the text sideways move neither edge.
    if (r.x0 >= text.x1 && r.x0 < band.x1) band.x1 = r.x0;
    if (r.x1 <= text.x0 && r.x1 > band.x0) band.x0 = r.x1;
  }
  return band;
}

std::pair<int, int> editSides(int cropWidth, int cropHeight, int textHeight) {
  const double L = std::max(std::max(cropWidth, cropHeight), 1);
  // A 260 × 80 crop with text 20 high: min(4, 3.94, max(2, 2.95)) = 2.95, which gives 768 × 240
  // after rounding.
  const double scale = std::min({4.0, 1024 / L, std::max(40.0 / std::max(textHeight, 1), 768 / L)});
  auto side = [scale](int s) {
    return std::clamp(static_cast<int>(s * scale / 16 + 0.5) * 16, 64, 1024);
  };
  return {side(cropWidth), side(cropHeight)};
}

std::optional<Mask> maskChanged(const image::Image& source, const image::Image& edited,
                                image::Rect crop, image::Rect band) {
  // The last rectangle is the part that edited covers, so the shifted reads below stay inside it.
  const image::Rect area =
      band.Intersect(crop)
          .Intersect(source.bounds())
          .Intersect({crop.x0, crop.y0, crop.x0 + edited.width, crop.y0 + edited.height});
  if (area.Empty()) return std::nullopt;
  std::vector<std::pair<int, int>> changed;
  for (int y = area.y0; y < area.y1; ++y) {
    for (int x = area.x0; x < area.x1; ++x) {
      const uint8_t* a = source.Pixel(x, y);
      const uint8_t* b = edited.Pixel(x - crop.x0, y - crop.y0);
      int d = 0;
      // Reads three channels, so neither raster may be grey. Differences of 20 each sum to 60 and
      // do not count; 61 does.
      for (int k = 0; k < 3; ++k) d += std::abs(int(a[k]) - int(b[k]));
      if (d > 60) changed.emplace_back(x, y);
    }
  }
  if (changed.empty()) return std::nullopt;
  Mask m{area, std::vector<uint8_t>(static_cast<size_t>(area.Width()) * area.Height()), 0};
  for (auto [cx, cy] : changed) {
    for (int y = std::max(cy - 2, area.y0); y <= std::min(cy + 2, area.y1 - 1); ++y) {
      for (int x = std::max(cx - 2, area.x0); x <= std::min(cx + 2, area.x1 - 1); ++x) {
        uint8_t& on = m.on[static_cast<size_t>(y - area.y0) * area.Width() + (x - area.x0)];
        // Squares overlap, so a pixel is counted only when first set: two adjacent changes give
        // 30, not 50.
        if (!on) on = 1, ++m.count;
      }
    }
  }
  return m;
}

void copyMasked(image::Image& target, const image::Image& source, std::pair<int, int> offset,
                const Mask& mask, image::Rect area) {
  // Mask::At does no range check, so the loop must stay inside mask.area.
  const image::Rect r = area.Intersect(mask.area).Intersect(target.bounds());
  const int ch = target.channels();
  for (int y = r.y0; y < r.y1; ++y) {
    for (int x = r.x0; x < r.x1; ++x) {
      const int sx = x - offset.first, sy = y - offset.second;
      if (!mask.At(x, y) || sx < 0 || sy < 0 || sx >= source.width || sy >= source.height) continue;
      // Copies as many bytes as target has channels, so source must have the same layout.
      std::copy_n(source.Pixel(sx, sy), ch, target.Pixel(x, y));
    }
  }
}

int64_t pasteChanged(image::Image& target, const image::Image& source, const image::Image& edited,
                     image::Rect crop, image::Rect band) {
  auto mask = maskChanged(source, edited, crop, band);
  if (!mask) return 0;
  copyMasked(target, edited, {crop.x0, crop.y0}, *mask, mask->area);
  return mask->count;
}

}  // namespace velisk::imagesynth

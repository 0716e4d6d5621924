// The geometry of one crop edit and the pasting of what the image model
// changed: the crop sent around a text, the band where changes are taken,
// the upload size, and the mask of changed pixels.
//
//   image::Rect crop = editCrop(pic.bounds(), text, 8, 10);
//   image::Rect band = clipBand(editBand(crop, text, onLine), text, located);
//   auto [w, h] = editSides(crop.Width(), crop.Height(), text.Height());
//   ... send the crop at w × h, scale the answer back to the crop's size ...
//   int pasted = pasteChanged(output, source, edited, crop, band);   // 0: failed
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "image/image.h"

namespace velisk::imagesynth {

// text grown by max(4h, 32) to the sides and max(3h/2, 12) up and down; the
// right side also by (m - n) × w / n when the replacement (m characters) is
// longer than the text (n). Clipped to bounds.
image::Rect editCrop(image::Rect bounds, image::Rect text, int textChars, int replacementChars);

// Where changes are taken: on a located line from h/2 left of the text to
// the crop's right edge, max(h/5, 2) above and below; otherwise the crop's
// width, max(3h/4, 4) above and below. Clipped to the crop.
image::Rect editBand(image::Rect crop, image::Rect text, bool onLine);

// band narrowed so that it stops at other located rectangles on the same
// row (vertical overlap at least half the smaller height) left or right of
// the text.
image::Rect clipBand(image::Rect band, image::Rect text, const std::vector<image::Rect>& located);

// The upload size of a crop: scaled by min(4, 1024 / L, max(40 / h, 768 / L))
// (L the longer side), each side rounded to a multiple of 16 within 64..1024.
std::pair<int, int> editSides(int cropWidth, int cropHeight, int textHeight);

// Pixels of area to take from a raster.
struct Mask {
  image::Rect area;
  std::vector<uint8_t> on;  // one per pixel of area, row by row
  int64_t count = 0;
  bool At(int x, int y) const {
    return on[static_cast<size_t>(y - area.y0) * area.Width() + (x - area.x0)] != 0;
  }
};

// The pixels of band (inside crop) where edited (crop coordinates) differs
// from source by more than 60 in the sum of the red, green and blue
// differences, each widened to the 5 × 5 square around it within the band;
// nothing when no pixel changed.
std::optional<Mask> maskChanged(const image::Image& source, const image::Image& edited,
                                image::Rect crop, image::Rect band);

// Copies the pixels of source under mask (within area) into target, source
// being placed with its top-left at offset.
void copyMasked(image::Image& target, const image::Image& source, std::pair<int, int> offset,
                const Mask& mask, image::Rect area);

// The changed pixels of edited pasted into target; how many (0: none).
int64_t pasteChanged(image::Image& target, const image::Image& source, const image::Image& edited,
                     image::Rect crop, image::Rect band);

}  // namespace velisk::imagesynth

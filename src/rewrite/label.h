// Text on a painted region: one line in the compiled-in bold sans-serif
// face (DejaVu Sans Bold), at the largest size that fits, centred.
//
//   drawLabel(picture, rect, "REDACTED", {255, 255, 255, 255});
//
// The size starts at 0.7 of the rectangle's height and shrinks by 0.85 until
// the text's advance (rounded to whole pixels) fits 0.9 of its width; below
// 4 pixels, or for a rectangle whose 0.9 width or 0.7 height is under 4
// pixels, nothing is drawn. The text is centred horizontally on its advance
// and vertically on the face's ascent-to-descent box, and blended onto the
// picture with its anti-aliased coverage.
#pragma once

#include <optional>
#include <string_view>

#include "image/image.h"

namespace velisk::rewrite {

// A size at which text fits, and its advance; both in 1/64 pixel.
struct fittedFace {
  int64_t size64 = 0;
  int64_t advance64 = 0;
  int64_t ascent64 = 0, descent64 = 0;  // descent below the baseline, positive
};

std::optional<fittedFace> fitFace(std::string_view text, double max_width, double max_height);

void drawLabel(image::Image& picture, image::Rect rect, std::string_view text, image::Color color);

}  // namespace velisk::rewrite

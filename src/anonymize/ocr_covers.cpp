/*
 * Finds where replacements fall in the text read from an image and turns the touched words into
 * padded rectangles. The replacer's matches are byte ranges in the joined text; each is mapped to
 * its words, whose boxes are merged line by line.
 */
#include "anonymize/ocr_covers.h"

#include <algorithm>

namespace velisk::anonymize {

ImageRegion padded(int64_t width, int64_t height, PixelBox box) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // In a 1000 by 500 image, a box from (10, 20) to (110, 50) is 30 high and gets 6 pixels of
  // padding, which gives X 0.004, Y 0.028, W 0.112 and H 0.084.
  const float pad = std::max(2.0f, (box.Y2 - box.Y1) / 5.0f);
  const float left = std::max(0.0f, box.X1 - pad);
  const float top = std::max(0.0f, box.Y1 - pad);
  const float right = std::min(w, box.X2 + pad);
  const float bottom = std::min(h, box.Y2 + pad);
  const double dw = static_cast<double>(width), dh = static_cast<double>(height);
  return {.X = left / dw, .Y = top / dh, .W = (right - left) / dw, .H = (bottom - top) / dh};
}

base::Result<std::vector<ImageRegion>> coversIn(const OCRText& joined, const Replacer* replacer,
                                                int64_t width, int64_t height) {
  std::vector<ImageRegion> out;
  // Sizes below 1 must stop here, since padded divides by them.
  if (replacer == nullptr || replacer->Pairs().empty() || width < 1 || height < 1) return out;
  auto matches = replacer->Matches(joined.text);
  if (!matches) return base::FailWrap("ocr covers", matches.error());
  for (const Match& m : *matches) {
    bool open = false;
    size_t line = 0;
    PixelBox box;
    // Words are in text order: start at the first one ending after the match starts.
    auto first = std::upper_bound(joined.words.begin(), joined.words.end(), m.Start,
                                  [](int64_t at, const ocrWord& w) { return at < w.end; });
    for (auto it = first; it != joined.words.end() && it->start < m.End; ++it) {
      const ocrWord& w = *it;
      // A match that runs on to the next line closes its box first; one box over both lines would
      // also cover words outside the match.
      if (open && w.line != line) {
        out.push_back(padded(width, height, box));
        open = false;
      }
      if (!open) {
        box = w.box;
        line = w.line;
        open = true;
      } else {
        box = {std::min(box.X1, w.box.X1), std::min(box.Y1, w.box.Y1), std::max(box.X2, w.box.X2),
               std::max(box.Y2, w.box.Y2)};
      }
    }
    if (open) out.push_back(padded(width, height, box));
  }
  return out;
}

}  // namespace velisk::anonymize

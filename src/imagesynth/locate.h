// Finding text lines around a region of a picture from its own pixels: the
// dark-on-light ink mask, lines as runs of inked rows, words as runs of
// inked columns, fitting a region to the words of one line, spanning all
// candidate lines, and the numbered red boxes shown to a vision model.
//
//   image::Rect r = regionRect(pic.bounds(), region);
//   auto [area, lines] = linesAround(pic, r);
//   if (lines.size() == 1) r = pickWords(lines[0], region.Text, r);
//   else if (!lines.empty()) r = spanLines(lines, r);
//
// Rectangles are picture pixels, origin top-left, right and bottom edges
// exclusive. Nothing here fails: unusable areas give no lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "anonymize/image_region.h"
#include "image/image.h"

namespace velisk::imagesynth {

// A region of fractions as pixels: start edges rounded down, far edges up
// (+0.999), corners swapped where reversed, clipped (empty when outside).
image::Rect regionRect(image::Rect bounds, const anonymize::ImageRegion& region);

// Ink pixels of an area: brightness (299 R + 587 G + 114 B) / 1000 below 140.
struct InkMask {
  image::Rect area;
  std::vector<uint8_t> ink;  // one per pixel of area, row by row
  bool At(int x, int y) const {
    return ink[static_cast<size_t>(y - area.y0) * area.Width() + (x - area.x0)] != 0;
  }
};

// The mask and whether it is usable: at least 70% light pixels (200 or
// more), some ink, and ink under 25% of the area. An empty area is not.
std::pair<InkMask, bool> inkMask(const image::Image& picture, image::Rect area);

struct TextLine {
  image::Rect r;                   // first word's left to last word's right, first to last ink row
  std::vector<image::Rect> words;  // left to right, each as tall as the line
};

using InkTest = std::function<bool(int x, int y)>;

// The line of rows [first, end) of area split into words; false when its
// height is below max(regionHeight / 4, 3) or above 2 × regionHeight, or it
// holds no word. Columns closer than max(22% of the height, 3) blank columns
// join one word.
std::pair<TextLine, bool> lineWords(const InkTest& ink, image::Rect area, int first, int end,
                                    int regionHeight);

// The search area around rect (2w + 4h to each side, 3h up and down,
// clipped) and the text lines found in it, top to bottom.
std::pair<image::Rect, std::vector<TextLine>> linesAround(const image::Image& picture,
                                                          image::Rect rect);

// The run of at most 12 consecutive words of line that best fits text
// written near rect (overlap, expected width 0.52 × characters × height,
// distance of the left edges), over the line's rows, grown by 2 pixels.
image::Rect pickWords(const TextLine& line, std::string_view text, image::Rect rect);

// fitted widened over every word of line that lies at least half inside
// rect's columns, so that text the region names is never left outside: the
// expected width of pickWords is short for lines without ascenders and
// descenders, and the word gap splits spaced digits into single glyphs.
image::Rect coverWords(const TextLine& line, image::Rect fitted, image::Rect rect);

// rect united with every line within one rect height above or below it
// (over rect's columns), grown by 2 pixels.
image::Rect spanLines(const std::vector<TextLine>& lines, image::Rect rect);

// A 2-pixel red frame inside box and, left of it (right of it near the left
// edge), a red label with the number in white, enlarged twice.
void markLine(image::Image& raster, image::Rect box, int number);

}  // namespace velisk::imagesynth

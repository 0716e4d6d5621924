// OCR cover regions: where a job's replacements stand inside an image that
// OCR has read, as padded rectangles in fractions of the image.
//
//   auto covers = OCRCovers(lines, &replacer, width, height);
//   // one region per match and OCR line, around exactly the touched words
//
// Lines are OCR results of one image: any record with `Text`, `BBox` (X1,
// Y1, X2, Y2 as floats in pixels, top-left origin) and `Words` (each with
// `Text` and `BBox`). Their words are joined into one text (one space
// between words, a line feed after each line; a line without words counts as
// one word with its white space collapsed) and searched with the replacer's
// own Matches, so covers agree with what the text layer replaces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "anonymize/image_region.h"
#include "anonymize/replacer.h"
#include "anonymize/unicode.h"
#include "base/error.h"

namespace velisk::anonymize {

// A box in image pixels.
struct PixelBox {
  float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

// One word of the joined OCR text: text[start, end), on input line `line`.
struct ocrWord {
  int64_t start = 0;
  int64_t end = 0;
  size_t line = 0;
  PixelBox box;
};

struct OCRText {
  std::string text;
  std::vector<ocrWord> words;
};

// The box grown by max(2, height / 5) pixels on every side (in 32-bit
// floats), kept inside the image, as fractions of width and height.
ImageRegion padded(int64_t width, int64_t height, PixelBox box);

// Covers of the matches in an already joined text; none without a replacer,
// without pairs or for an image smaller than one pixel.
base::Result<std::vector<ImageRegion>> coversIn(const OCRText& joined, const Replacer* replacer,
                                                int64_t width, int64_t height);

template <class Box>
PixelBox pixelBox(const Box& b) {
  return {static_cast<float>(b.X1), static_cast<float>(b.Y1), static_cast<float>(b.X2),
          static_cast<float>(b.Y2)};
}

// The joined text of an image's OCR lines and its words.
template <class Line>
OCRText ocrText(const std::vector<Line>& lines) {
  OCRText out;
  auto add = [&](std::string_view text, size_t line, PixelBox box) {
    int64_t start = static_cast<int64_t>(out.text.size());
    out.text.append(text);
    out.words.push_back({start, static_cast<int64_t>(out.text.size()), line, box});
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    if (l.Words.empty()) {
      add(normWS(l.Text), i, pixelBox(l.BBox));
    } else {
      bool first = true;
      for (const auto& w : l.Words) {
        if (!first) out.text.push_back(' ');
        first = false;
        add(w.Text, i, pixelBox(w.BBox));
      }
    }
    out.text.push_back('\n');
  }
  return out;
}

// Cover regions for the replacer's matches in an image's OCR lines, in
// match order and, within a match, one per line touched.
template <class Line>
base::Result<std::vector<ImageRegion>> OCRCovers(const std::vector<Line>& lines,
                                                 const Replacer* replacer, int64_t width,
                                                 int64_t height) {
  if (replacer == nullptr || replacer->Pairs().empty() || width < 1 || height < 1) {
    return std::vector<ImageRegion>{};
  }
  return coversIn(ocrText(lines), replacer, width, height);
}

// One padded region per line, in order (also for lines without text); none
// when width or height is below 1.
template <class Line>
std::vector<ImageRegion> OCRLineRegions(const std::vector<Line>& lines, int64_t width,
                                        int64_t height) {
  std::vector<ImageRegion> out;
  if (width < 1 || height < 1) return out;
  for (const Line& l : lines) out.push_back(padded(width, height, pixelBox(l.BBox)));
  return out;
}

}  // namespace velisk::anonymize

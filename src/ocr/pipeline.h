// The steps of OCR::Run, each on its own so that it can be checked alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ocr/backend.h"
#include "ocr/crop.h"
#include "ocr/ocr.h"

namespace velisk::ocr {

struct charSpan {
  int Label = 0;
  int Start = 0, End = 0;  // first and last time step, inclusive
};

struct recOut {
  std::string Text;
  float Score = 0;
  int Width = 0;  // the crop's width for the recogniser
  int Time = 0;   // output time steps
  std::vector<charSpan> Spans;
};

// Maps a point of a line's final crop back onto the picture.
struct cropChain {
  int warpH = 0;
  bool rot90 = false;
  Mat3 inv{};
  int trimX = 0, trimY = 0;
  int cropW = 0, cropH = 0;
  bool rotated = false;
  int time = 0;
  double cellW = 0;  // crop pixels per time step: 8 × cropW / recognition width

  Point toImage(double x, double y) const;
};

// True when a comes before b in reading order (corner 0: rows within 10
// pixels read left to right, else top to bottom).
bool readingOrderLess(const Quad& a, const Quad& b);

// Which crops are upside down (score above 0.9), 16 per model call. Each
// crop is resized to height 48 keeping its proportions (recWidth) and its
// first 192 columns go to the model, padded with mid-grey when shorter: the
// direction model reads letters at their true shape, and squeezing a long
// line into 192 × 48 makes it guess.
base::Result<std::vector<bool>> classify(Backend& b, const std::vector<Image>& crops);

// 48 × width / height rounded up, held to 8..1600.
int recWidth(int w, int h);

base::Result<std::vector<recOut>> recognize(Backend& b, const std::vector<Image>& crops,
                                            const std::vector<std::string>& dict);

recOut decodeCTC(const std::vector<int32_t>& labels, const std::vector<float>& probs,
                 const std::vector<std::string>& dict);

std::vector<Word> splitWordsAligned(const std::string& text, const std::vector<charSpan>& spans,
                                    const Image& crop, const cropChain& chain, float score,
                                    const Quad& quad);
std::vector<Word> splitWordsProportional(const std::string& text, float score, const Quad& quad);

// First and last column from x0 to x1 holding a pixel 30 or more away from
// the background in some channel; false when there is none.
bool inkExtent(const Image& crop, int x0, int x1, const std::array<uint8_t, 3>& bg, int& first,
               int& last);

// Unicode white space, the ideographic space included.
bool isSpace(char32_t c);

}  // namespace velisk::ocr

// The model runner of OCR: one operation per model. NewORT (ort_backend.h)
// runs the real models; tests use a scripted one.
//
// Inputs are float32 tensors in planar order (batch, channel, row, column)
// with three channels, filled by ocr/image.h.
#pragma once

#include <cstdint>
#include <vector>

#include "base/error.h"

namespace velisk::ocr {

struct DetectOutput {
  std::vector<float> map;  // text probability per pixel, mapH rows of mapW
  int mapH = 0, mapW = 0;
};

struct RecognizeOutput {
  std::vector<int32_t> labels;  // n × steps best classes, line after line
  std::vector<float> probs;     // their probabilities
  int steps = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // One score per line image of a batch of n [n, 3, 48, 192]: the
  // probability that the line is turned by half.
  virtual base::Result<std::vector<float>> Classify(const std::vector<float>& input, int n) = 0;
  // Releases the models; harmless when called again.
  virtual void Close() = 0;
  // The text-probability map of one image of h × w pixels [1, 3, h, w].
  virtual base::Result<DetectOutput> Detect(const std::vector<float>& input, int h, int w) = 0;
  // Best class and its probability at every time step, for n line images of
  // width w [n, 3, 48, w].
  virtual base::Result<RecognizeOutput> Recognize(const std::vector<float>& input, int n,
                                                  int w) = 0;
};

}  // namespace velisk::ocr

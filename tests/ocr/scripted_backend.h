// A back end whose answers the test scripts: each model call runs a function
// given by the test (or a default that finds nothing), and calls are counted.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "ocr/backend.h"

namespace velisk::ocr {

// Each override bumps its counter and forwards to the function member of the same purpose, so a
// test scripts one model by assigning that member and keeps the other defaults. Only the counters
// are atomic; assign the functions before calls can run at the same time.
class ScriptedBackend : public Backend {
 public:
  std::function<base::Result<DetectOutput>(const std::vector<float>&, int h, int w)> detect =
      [](const std::vector<float>&, int h, int w) {
        // The size_t cast makes the product run in size_t instead of int.
        return base::Result<DetectOutput>(DetectOutput{std::vector<float>(size_t(h) * w), h, w});
      };
  std::function<base::Result<std::vector<float>>(const std::vector<float>&, int n)> classify =
      [](const std::vector<float>&, int n) {
        return base::Result<std::vector<float>>(std::vector<float>(n, 0.0f));
      };
  std::function<base::Result<RecognizeOutput>(const std::vector<float>&, int n, int w)> recognize =
      [](const std::vector<float>&, int n, int w) {
        // One step per 8 pixels of width, never none: w = 320 gives 40, w = 5 gives 1.
        const int steps = std::max(1, w / 8);
        return base::Result<RecognizeOutput>(
            RecognizeOutput{std::vector<int32_t>(size_t(n) * steps, 0),
                            std::vector<float>(size_t(n) * steps, 1), steps});
      };

  std::atomic<int> detects{0}, classifies{0}, recognizes{0}, closes{0};

  base::Result<std::vector<float>> Classify(const std::vector<float>& input, int n) override {
    // Counted before the script runs, so a call that returns an error counts too.
    ++classifies;
    return classify(input, n);
  }
  void Close() override { ++closes; }
  base::Result<DetectOutput> Detect(const std::vector<float>& input, int h, int w) override {
    ++detects;
    return detect(input, h, w);
  }
  base::Result<RecognizeOutput> Recognize(const std::vector<float>& input, int n, int w) override {
    ++recognizes;
    return recognize(input, n, w);
  }
};

}  // namespace velisk::ocr

// In-process seams for the budget and decision tests: an image editor and a
// vision model that answer what the test scripts and record what they got.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "imagesynth/seams.h"

namespace velisk::imagesynth::testing {

struct EditCall {
  bool hasImage = false;
  std::string prompt;
  int width = 0, height = 0;
};

class ScriptedEditor : public ImageEditor {
 public:
  // Answers in order; the last one repeats.
  std::deque<base::Result<std::string>> answers;
  std::function<base::Result<std::string>(const EditCall&, const std::string& image)> answer;

  base::Result<std::string> EditImage(const base::Context&, const std::optional<std::string>& image,
                                      const std::string& prompt, int width, int height) override {
    std::lock_guard lock(mu_);
    calls_.push_back({image.has_value(), prompt, width, height});
    if (answer) return answer(calls_.back(), image.value_or(""));
    if (answers.empty()) return base::Fail("no answer scripted");
    auto r = answers.front();
    if (answers.size() > 1) answers.pop_front();
    return r;
  }
  std::vector<EditCall> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<EditCall> calls_;
};

class ScriptedVision : public VisionModel {
 public:
  std::function<base::Result<std::string>(const chat::ChatRequest&)> answer;

  base::Result<std::string> Chat(const base::Context&, chat::ChatRequest req,
                                 const chat::DeltaFunc&) override {
    std::lock_guard lock(mu_);
    requests_.push_back(req);
    return answer ? answer(req)
                  : base::Result<std::string>("{\"visible\": [], \"misspelled\": []}");
  }
  std::vector<chat::ChatRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<chat::ChatRequest> requests_;
};

// The name of the reply schema a request asks for.
inline std::string SchemaName(const chat::ChatRequest& req) {
  return req.response_format ? req.response_format->json_schema.value("name", "") : "";
}

}  // namespace velisk::imagesynth::testing

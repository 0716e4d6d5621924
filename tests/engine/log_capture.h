// Collects the log lines at info and above written while it lives: what a
// release build writes.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"

namespace velisk::engine {

class LogCapture {
 public:
  LogCapture() {
    base::log::SetSinkForTest([this](base::log::Level level, std::string_view line) {
      if (level < base::log::Level::kInfo) return;
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { base::log::SetSinkForTest(nullptr); }

  std::string All() {
    std::lock_guard lock(mu_);
    std::string out;
    for (const auto& l : lines_) out += l + "\n";
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace velisk::engine

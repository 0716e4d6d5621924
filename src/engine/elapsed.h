// Durations as the engine's logs and records show them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace velisk::engine {

using SteadyTime = std::chrono::steady_clock::time_point;

// Whole milliseconds since start.
inline int64_t msSince(SteadyTime start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// The log form of the time since start: "12.345ms".
inline std::string elapsedSince(SteadyTime start) {
  return fmt::format(
      "{:.3f}ms",
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace velisk::engine

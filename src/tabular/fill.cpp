/*
 * Builds the text that hides a redacted cell by repeating one character, looked up by preset id, a
 * bounded number of times.
 */
#include "tabular/fill.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velisk::tabular {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kFills = {{
    {"asterisk", "*"},
    {"x", "x"},
    {"hash", "#"},
    {"bullet", "•"},
    {"black_square", "■"},
    {"full_block", "█"},
    {"light_shade", "░"},
    {"medium_shade", "▒"},
    {"dark_shade", "▓"},
    {"black_rect", "▬"},
    {"blank", " "},
}};

constexpr int64_t kMaxFill = 256;

}  // namespace

std::string fillForPreset(std::string_view preset, int64_t n) {
  std::string_view fill = "*";
  for (auto [id, text] : kFills) {
    if (id == preset) fill = text;
  }
  // A count of zero or less still gives one fill, so the result is never empty; 1000 gives 256.
  n = std::clamp<int64_t>(n, 1, kMaxFill);
  std::string out;
  out.reserve(static_cast<size_t>(n) * fill.size());
  // Every fill is one code point.
  for (int64_t i = 0; i < n; ++i) out += fill;
  return out;
}

}  // namespace velisk::tabular

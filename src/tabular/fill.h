// Redaction fills of the column method "redact".
//
//   fillForPreset("bullet", 5)  -> "•••••"
//   fillForPreset("nope", 3)    -> "***"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velisk::tabular {

// The preset's fill ("*" for an unknown or empty id) repeated to exactly n
// code points, n clamped to 1..256.
std::string fillForPreset(std::string_view preset, int64_t n);

}  // namespace velisk::tabular

// Small builders of findings for the lite tests.
#pragma once

#include <string>

#include "lite/core/finding.h"

namespace velisk::lite::testing {

// Stores offsets and score unchecked, so tests can build empty or reversed ranges, and a given
// text may differ in length from its range.
inline Finding F(std::string type, int64_t start, int64_t end, double score,
                 std::string source = "regex:t", std::string text = "") {
  Finding f;
  f.Type = std::move(type);
  f.Start = start;
  f.End = end;
  f.Score = score;
  f.Source = std::move(source);
  // Without a text, 5 to 10 gives five x's; 14 to 12 gives none, as -2 cast to size_t would be a
  // huge length.
  f.Text = text.empty() ? std::string(static_cast<size_t>(end > start ? end - start : 0), 'x')
                        : std::move(text);
  return f;
}

}  // namespace velisk::lite::testing

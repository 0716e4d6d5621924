// Score adjustments by context: findings whose recognizer named context
// words rise when one stands before them on their line (the window of
// core/context_window.h); single common words found by weak sources fall.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lite/core/context_window.h"
#include "lite/core/finding.h"
#include "lite/core/recognizer.h"

namespace velisk::lite {

// Fewer than 4 code points, every one a letter or a digit.
bool shortTrigger(std::string_view word);

// The folded context windows of one text kept from one boostByContext call
// to the next, up to a budget of bytes: the lists of different sources hold
// findings at the same places, each of which needs its window only once.
class contextWindows {
 public:
  // The room is taken at once, so the windows are never moved as they come;
  // only the pages they fill are touched.
  explicit contextWindows(size_t budget) : budget_(std::min<size_t>(budget, UINT32_MAX)) {
    arena_.reserve(budget_);
  }
  // Starts a call, whose positions come in ascending order.
  void begin();
  // The folded window before pos in the scan's text; raw and folded are
  // reused buffers. The view lasts until the next call.
  std::string_view at(const Scan& scan, int64_t pos, std::string& raw, std::string& folded);

 private:
  struct kept {
    int64_t pos;
    uint32_t from, size;  // in arena_
  };
  std::vector<kept> kept_, added_;  // by position; added_ in this call
  size_t next_ = 0;                 // the first of kept_ not before the last position asked
  std::string arena_;
  size_t budget_;
};

// Raises in place the scores of findings with a trigger in their context,
// taking their windows from (and keeping them in) windows when given.
void boostByContext(const Scan& scan, std::vector<Finding>& findings,
                    contextWindows* windows = nullptr);
void boostByContext(std::string_view text, std::vector<Finding>& findings);

// Whether a word is an everyday word of address and office texts, or of the
// languages of the locales.
bool commonWord(std::string_view word, const std::vector<std::string>& locales);
// Multiplies by 0.45 the scores of single-word NAME and ORG findings from
// weak sources that are common words.
void demoteCommonWords(std::vector<Finding>& findings, const std::vector<std::string>& locales);

}  // namespace velisk::lite

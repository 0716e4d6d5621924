// A set of non-empty byte spans that is emptied and filled again many times,
// as each call of a recognizer notes the spans it has taken: open addressing
// over a power of two of slots, kept from one filling to the next, of which
// Clear empties only those used.
//
//   SpanSet taken;
//   taken.Insert(4, 9);  // true: new
//   taken.Insert(4, 9);  // false: there already
//   taken.Clear();       // empty again, its room kept
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velisk::lite {

class SpanSet {
 public:
  // Whether [start, end), end > start, was not in the set; it is from then on.
  bool Insert(size_t start, size_t end) {
    if (2 * (used_.size() + 1) > slots_.size()) grow();
    for (size_t i = slot(start, end);; i = (i + 1) & (slots_.size() - 1)) {
      span& s = slots_[i];
      if (s.end == 0) {
        s = {start, end};
        used_.push_back(i);
        return true;
      }
      if (s.start == start && s.end == end) return false;
    }
  }
  void Clear() {
    for (size_t i : used_) slots_[i] = {};
    used_.clear();
  }

 private:
  struct span {
    size_t start = 0, end = 0;  // end 0: an empty slot
  };
  size_t slot(size_t start, size_t end) const {
    const uint64_t h = (start * 0x9E3779B97F4A7C15u + end) * 0xBF58476D1CE4E5B9u;
    return static_cast<size_t>(h >> (64 - std::countr_zero(slots_.size())));
  }
  void grow() {
    std::vector<span> held;
    for (size_t i : used_) held.push_back(slots_[i]);
    slots_.assign(std::max<size_t>(64, 2 * slots_.size()), {});
    used_.clear();
    for (const span& s : held) Insert(s.start, s.end);
  }

  std::vector<span> slots_;
  std::vector<size_t> used_;  // the slots that hold a span
};

}  // namespace velisk::lite

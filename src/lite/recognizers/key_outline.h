// A refusal for words looked up in lower case in fixed lists, asked of the
// word as written, before it is lowered: no member has the word's size (for
// an ASCII word) with its first and last letters, in either case.
//
//   const KeyOutline kHeads({kHeadList});  // "banco", "hospital"
//   kHeads.mayHold("BANCO");  // true: five bytes from b to o
//   kHeads.mayHold("Acme");   // false: no member of four bytes from a to e
//
// It never refuses a word whose lower case (runes::Lower) is a member. A
// word that opens or ends beyond ASCII is never refused, as its lower case
// may open or end otherwise; nor is the size of a word beyond ASCII, which
// lowering may change, asked.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "lite/recognizers/key_set.h"
#include "lite/text/ascii.h"
#include "lite/text/short_bytes.h"

namespace velisk::lite {

class KeyOutline {
 public:
  explicit KeyOutline(std::initializer_list<std::span<const std::string_view>> lists) {
    for (std::span<const std::string_view> list : lists) {
      for (std::string_view w : list) {
        if (w.empty()) {
          has_empty_ = true;
          continue;
        }
        const size_t i = Index(w);
        sized_[std::min(w.size(), kSizes - 1)][i >> 6] |= uint64_t{1} << (i & 63);
        any_[i >> 6] |= uint64_t{1} << (i & 63);
      }
    }
  }

  bool mayHold(std::string_view w) const {
    if (w.empty()) return has_empty_;
    if (static_cast<unsigned char>(w[0] | w.back()) >= 0x80) return true;
    const size_t i = Index(w);
    const uint64_t* bits = Ascii(w) ? sized_[std::min(w.size(), kSizes - 1)] : any_;
    return (bits[i >> 6] >> (i & 63) & 1) != 0;
  }

 private:
  static constexpr size_t kSizes = 32;  // the last counts every longer word
  static constexpr size_t kWords = (27 * 27 + 63) / 64;
  static size_t Index(std::string_view w) {
    return kLetterCodes[static_cast<unsigned char>(w[0])] * 27u +
           kLetterCodes[static_cast<unsigned char>(w.back())];
  }
  // isAscii, with one or two loads for a word of up to sixteen bytes.
  static bool Ascii(std::string_view w) {
    constexpr uint64_t kHigh = kEachByte * 0x80;
    if (w.size() < 8) return (shortBytes(w) & kHigh) == 0;
    if (w.size() <= 16) {
      return ((loadBytes64(w.data()) | loadBytes64(w.data() + w.size() - 8)) & kHigh) == 0;
    }
    return isAscii(w);
  }

  uint64_t sized_[kSizes][kWords] = {};
  uint64_t any_[kWords] = {};
  bool has_empty_ = false;
};

}  // namespace velisk::lite

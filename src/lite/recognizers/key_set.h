// A fixed set of words for look-ups that mostly miss, as the rule tables of
// the address and org families get one per token: a word whose length or
// first byte no member has is refused before it is hashed.
//
//   const KeySet kTypes = {"calle", "rue", "via"};
//   kTypes.contains("rue");  // true
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <unordered_set>

namespace velisk::lite {

class KeySet {
 public:
  KeySet(std::initializer_list<std::string_view> words) : words_(words) {
    for (std::string_view w : words_) {
      if (w.size() < 64) {
        lengths_ |= uint64_t{1} << w.size();
      } else {
        long_ = true;
      }
      if (!w.empty()) Mark(static_cast<unsigned char>(w[0]));
    }
  }

  bool contains(std::string_view w) const {
    if (w.size() < 64 ? (lengths_ >> w.size() & 1) == 0 : !long_) return false;
    if (!w.empty() && !Marked(static_cast<unsigned char>(w[0]))) return false;
    return words_.contains(w);
  }

 private:
  void Mark(unsigned char c) { first_[c >> 6] |= uint64_t{1} << (c & 63); }
  bool Marked(unsigned char c) const { return (first_[c >> 6] >> (c & 63) & 1) != 0; }

  std::unordered_set<std::string_view> words_;
  uint64_t lengths_ = 0;  // bit n: a member of n bytes
  bool long_ = false;     // a member of 64 bytes or more
  uint64_t first_[4] = {};
};

}  // namespace velisk::lite

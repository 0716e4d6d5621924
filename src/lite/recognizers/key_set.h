// Fixed word tables for look-ups that mostly miss, as the rule tables of
// the address and org families get one per token.
//
// KeySet: a word whose length with its first byte, or with its last byte,
// no member has is refused before it is hashed; the rest is looked up in a
// small open-addressing table.
//
//   const KeySet kTypes = {"calle", "rue", "via"};
//   kTypes.contains("rue");  // true
//
// Endings: word endings tried in order; a word is compared only with the
// members that end in its last two bytes.
//
//   const Endings kEnds = {"straße", "str", "weg"};
//   kEnds.first("Hauptstr");  // "str"
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "lite/text/short_bytes.h"

namespace velisk::lite {

class KeySet {
 public:
  KeySet(std::initializer_list<std::string_view> words) {
    for (std::string_view w : words) {
      if (!Find(w)) Insert(w);
    }
  }

  bool contains(std::string_view w) const {
    if (w.size() < kShort) {
      if (w.empty()) return has_empty_;
      const auto c = static_cast<unsigned char>(w[0]);
      const auto z = static_cast<unsigned char>(w.back());
      if ((first_[w.size()][c >> 6] >> (c & 63) & 1) == 0 ||
          (last_[w.size()][z >> 6] >> (z & 63) & 1) == 0) {
        return false;
      }
    } else if (!long_) {
      return false;
    }
    return Find(w);
  }

 private:
  static constexpr size_t kShort = 32;  // lengths with their own first-byte mask

  // Mixes the first and last eight bytes (all the bytes of a shorter word)
  // and the length.
  static uint64_t Hash(std::string_view w) {
    const size_t n = w.size();
    uint64_t a, b = 0;
    if (n >= 8) {
      a = loadBytes64(w.data());
      b = loadBytes64(w.data() + n - 8);
    } else {
      a = shortBytes(w);
    }
    uint64_t h = (a * 0x9E3779B97F4A7C15ULL) ^ (b * 0xC2B2AE3D27D4EB4FULL) ^ n;
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ULL;
    return h ^ (h >> 29);
  }

  // Kept out of line, so that contains() and its refusal inline at callers.
  [[gnu::noinline]] bool Find(std::string_view w) const {
    if (slots_.empty()) return false;
    const size_t mask = slots_.size() - 1;
    for (size_t i = Hash(w) & mask;; i = (i + 1) & mask) {
      const uint32_t k = slots_[i];
      if (k == 0) return false;
      const std::string_view m = words_[k - 1];
      if (m.size() == w.size() && std::memcmp(m.data(), w.data(), w.size()) == 0) return true;
    }
  }

  void Insert(std::string_view w) {
    words_.push_back(w);
    if (w.empty()) {
      has_empty_ = true;
    } else if (w.size() < kShort) {
      const auto c = static_cast<unsigned char>(w[0]);
      const auto z = static_cast<unsigned char>(w.back());
      first_[w.size()][c >> 6] |= uint64_t{1} << (c & 63);
      last_[w.size()][z >> 6] |= uint64_t{1} << (z & 63);
    } else {
      long_ = true;
    }
    if (words_.size() * 2 > slots_.size()) {  // keep the table at most half full
      slots_.assign(std::max<size_t>(16, slots_.size() * 2), 0);
      for (size_t k = 0; k < words_.size(); ++k) Place(static_cast<uint32_t>(k + 1));
    } else {
      Place(static_cast<uint32_t>(words_.size()));
    }
  }

  void Place(uint32_t k) {
    const size_t mask = slots_.size() - 1;
    size_t i = Hash(words_[k - 1]) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = k;
  }

  std::vector<std::string_view> words_;
  std::vector<uint32_t> slots_;     // 1 + index into words_, 0 for a free slot
  uint64_t first_[kShort][4] = {};  // per length: the first bytes of its members
  uint64_t last_[kShort][4] = {};   // per length: the last bytes of its members
  bool has_empty_ = false;
  bool long_ = false;  // a member of kShort bytes or more
};

class Endings {
 public:
  Endings(std::initializer_list<std::string_view> endings) : list_(endings) {
    for (std::string_view e : list_) {
      if (e.size() < 2) {
        short_ = true;
      } else {
        buckets_[Pair(e)].push_back(e);
      }
    }
    if (!list_.empty()) {
      shortest_ = std::min_element(list_.begin(), list_.end(), [](auto a, auto b) {
                    return a.size() < b.size();
                  })->size();
    }
  }

  // The first ending of the list that w ends with; empty when none does.
  std::string_view first(std::string_view w) const {
    // Only the endings of w's bucket can end w, and they keep the list's order.
    const std::vector<std::string_view>& tried = short_         ? list_
                                                 : w.size() < 2 ? none_
                                                                : buckets_[Pair(w)];
    for (std::string_view e : tried) {
      if (w.ends_with(e)) return e;
    }
    return {};
  }
  // The length of the shortest ending; 0 for none.
  size_t shortest() const { return shortest_; }

 private:
  static unsigned Pair(std::string_view w) {
    return (static_cast<unsigned char>(w[w.size() - 2]) * 7u +
            static_cast<unsigned char>(w.back())) &
           63u;
  }

  std::vector<std::string_view> list_;
  std::array<std::vector<std::string_view>, 64> buckets_;  // the endings e of each Pair(e)
  std::vector<std::string_view> none_;
  bool short_ = false;  // an ending of fewer than two bytes: no refusal
  size_t shortest_ = 0;
};

}  // namespace velisk::lite

// Fixed word tables for look-ups that mostly miss, as the rule tables of
// the address and org families get one per token.
//
// KeySet: a word whose length with its first byte, or with its last byte,
// no member has is refused before it is hashed; the rest is looked up in a
// small open-addressing table.
//
//   const KeySet kTypes = {"calle", "rue", "via"};
//   kTypes.contains("rue");  // true
//   kTypes.mayHold(3, 'r', 'e');  // true: a member of three bytes runs r..e
//
// Endings: word endings tried in order; a word is compared only with the
// members that end in its last two bytes.
//
//   const Endings kEnds = {"straße", "str", "weg"};
//   kEnds.first("Hauptstr");  // "str"
//
// KeyTags: the words of some lists, each list with tag bits of its own, by
// size, first two bytes and last byte in one look-up, for a refusal of a
// word as written, before it is lowered.
//
//   const KeyTags kTags({{kTypeList, 1}, {kDotList, 2}});
//   kTags.tags(3, 'R', 'u', 'E') & 1;  // nonzero: a type of three bytes may be "rue"
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "lite/recognizers/ascii_lower.h"
#include "lite/text/short_bytes.h"

namespace velisk::lite {

class KeySet {
 public:
  KeySet(std::initializer_list<std::string_view> words) {
    for (std::string_view w : words) {
      if (!Find(w)) Insert(w);
    }
  }

  // The words of several lists, so that a set may be the union of others.
  explicit KeySet(std::initializer_list<std::span<const std::string_view>> lists) {
    for (std::span<const std::string_view> list : lists) {
      for (std::string_view w : list) {
        if (!Find(w)) Insert(w);
      }
    }
  }

  // False when no member has this size with this first and last byte, so
  // that a word is turned away before it is lowered for contains().
  bool mayHold(size_t size, unsigned char first, unsigned char last) const {
    if (size >= kShort) return long_;
    if (size == 0) return has_empty_;
    return (first_[size][first >> 6] >> (first & 63) & 1) != 0 &&
           (last_[size][last >> 6] >> (last & 63) & 1) != 0;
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

// Per byte: its ASCII letter's place in the alphabet in either case, 26 for
// any other byte; the letter codes the case-blind refusals index by.
inline constexpr std::array<uint8_t, 256> kLetterCodes = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const int l = c | 0x20;
    t[c] = static_cast<uint8_t>(l >= 'a' && l <= 'z' ? l - 'a' : 26);
  }
  return t;
}();

// KeyPrefixes: the first two bytes of the words of some lists, by length,
// with ASCII letters in either case and every other byte alike, for a
// refusal before a word is lowered and looked up.
//
//   const KeyPrefixes kHeads({kTypeList});
//   kHeads.mayHold(3, 'R', 'u');  // true when a member of three bytes opens "ru"
class KeyPrefixes {
 public:
  explicit KeyPrefixes(std::initializer_list<std::span<const std::string_view>> lists) {
    for (std::span<const std::string_view> list : lists) {
      for (std::string_view w : list) {
        if (!w.empty()) Set(w.size(), w[0], w.size() > 1 ? w[1] : '\0');
      }
    }
  }

  // False when no member has this size and opens with a, b (b is '\0' for a
  // single byte).
  bool mayHold(size_t size, char a, char b) const {
    const size_t i = Index(a, b);
    return (bits_[std::min(size, kLengths - 1)][i >> 6] >> (i & 63) & 1) != 0;
  }
  // The same for a member of any size.
  bool mayOpen(char a, char b) const {
    const size_t i = Index(a, b);
    return (any_[i >> 6] >> (i & 63) & 1) != 0;
  }

 private:
  static constexpr size_t kLengths = 32;  // the last counts every longer word
  static size_t Index(char a, char b) {
    return kLetterCodes[static_cast<unsigned char>(a)] * 27u +
           kLetterCodes[static_cast<unsigned char>(b)];
  }
  void Set(size_t size, char a, char b) {
    const size_t i = Index(a, b);
    bits_[std::min(size, kLengths - 1)][i >> 6] |= uint64_t{1} << (i & 63);
    any_[i >> 6] |= uint64_t{1} << (i & 63);
  }

  uint64_t bits_[kLengths][(27 * 27 + 63) / 64] = {};
  uint64_t any_[(27 * 27 + 63) / 64] = {};
};

class Endings {
 public:
  Endings(std::initializer_list<std::string_view> endings)
      : Endings(std::span<const std::string_view>(endings.begin(), endings.size())) {}
  explicit Endings(std::span<const std::string_view> endings)
      : list_(endings.begin(), endings.end()) {
    for (std::string_view e : list_) {
      if (e.size() < 2) {
        short_ = true;
      } else {
        buckets_[Pair(e)].push_back(e);
      }
      if (e.size() < 3) {
        short3_ = true;
      } else {
        const size_t i = Triple(e[e.size() - 3], e[e.size() - 2], e.back());
        triples_[i >> 6] |= uint64_t{1} << (i & 63);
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
  // False when no ending ends in these two bytes, so that first() finds
  // none for a word that ends in them.
  bool mayEnd(char secondLast, char last) const {
    if (short_) return true;
    const char pair[2] = {secondLast, last};
    for (std::string_view e : buckets_[Pair({pair, 2})]) {
      if (e.ends_with(std::string_view(pair, 2))) return true;
    }
    return false;
  }
  // False when runes::Lower(w) ends in no ending, asked of w as written
  // before it is lowered: its last bytes are compared without regard to
  // case while they are ASCII, and a byte beyond ASCII may stand for any.
  bool mayEndAsWritten(std::string_view w) const {
    if (short_) return true;
    if (w.size() < 2) return false;  // no longer when lowered: one byte is one character
    const char a = w[w.size() - 2], z = w.back();
    if (static_cast<unsigned char>(a | z) >= 0x80) return true;
    const char pair[2] = {asciiLower(a), asciiLower(z)};
    for (std::string_view e : buckets_[Pair({pair, 2})]) {
      if (MayEndAsWritten(w, e)) return true;
    }
    return false;
  }
  // False when no ending ends in these three bytes, with ASCII letters read
  // in either case, so that first() finds none for a word whose lower case
  // ends in them. An ending of fewer than three bytes refuses nothing.
  bool mayEndIn(char thirdLast, char secondLast, char last) const {
    if (short3_) return true;
    const size_t i = Triple(thirdLast, secondLast, last);
    return (triples_[i >> 6] >> (i & 63) & 1) != 0;
  }
  // The length of the shortest ending; 0 for none.
  size_t shortest() const { return shortest_; }

 private:
  // The last three bytes, case bits set, hashed into kTripleBits bits.
  static constexpr unsigned kTripleBits = 12;
  static size_t Triple(char a, char b, char c) {
    const uint32_t key = (static_cast<uint32_t>(static_cast<unsigned char>(a)) << 16 |
                          static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
                          static_cast<unsigned char>(c)) |
                         0x202020u;
    return (key * 0x9E3779B1u) >> (32 - kTripleBits);
  }

  static unsigned Pair(std::string_view w) {
    return (static_cast<unsigned char>(w[w.size() - 2]) * 7u +
            static_cast<unsigned char>(w.back())) &
           63u;
  }

  // An ASCII character lowers to one byte, so the ASCII bytes that end w
  // end its lower case, lowered.
  static bool MayEndAsWritten(std::string_view w, std::string_view e) {
    for (size_t i = 1; i <= e.size(); ++i) {
      if (i > w.size()) return false;
      const char c = w[w.size() - i];
      if (static_cast<unsigned char>(c) >= 0x80) return true;
      if (asciiLower(c) != e[e.size() - i]) return false;
    }
    return true;
  }

  std::vector<std::string_view> list_;
  std::array<std::vector<std::string_view>, 64> buckets_;  // the endings e of each Pair(e)
  std::vector<std::string_view> none_;
  bool short_ = false;   // an ending of fewer than two bytes: no refusal
  bool short3_ = false;  // one of fewer than three: no refusal by three
  uint64_t triples_[(size_t{1} << kTripleBits) / 64] = {};  // the Triple of each ending
  size_t shortest_ = 0;
};

class KeyTags {
 public:
  struct List {
    std::span<const std::string_view> words;
    uint8_t tags;
  };

  explicit KeyTags(std::initializer_list<List> lists) {
    for (const List& list : lists) {
      for (std::string_view w : list.words) {
        if (!w.empty())
          slots_[Slot(w.size(), w[0], w.size() > 1 ? w[1] : '\0', w.back())] |= list.tags;
      }
    }
  }

  // The tags of the lists that may have a member of this size (sizes from
  // 31 on alike) that opens with a, b (b is '\0' for a single byte) and
  // ends with last, ASCII letters in either case. Keys are hashed, so the
  // tags of another list may come too: a word is never refused by its own.
  uint8_t tags(size_t size, char a, char b, char last) const {
    return slots_[Slot(size, a, b, last)];
  }

 private:
  static constexpr unsigned kSlotBits = 13;
  static size_t Slot(size_t size, char a, char b, char last) {
    const uint32_t key = (static_cast<uint32_t>(std::min<size_t>(size, 31)) << 24 |
                          static_cast<uint32_t>(static_cast<unsigned char>(a)) << 16 |
                          static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
                          static_cast<unsigned char>(last)) |
                         0x202020u;
    return (key * 0x9E3779B1u) >> (32 - kSlotBits);
  }

  std::array<uint8_t, size_t{1} << kSlotBits> slots_{};
};

}  // namespace velisk::lite

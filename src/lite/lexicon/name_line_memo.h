// What the name model found in one line of a text, kept across calls by
// each thread: the names, as offsets from the line's start, and whether the
// line left a run open. The caller's key holds every byte the line's names
// depend on, and its context what else they do (tables, flags, the state
// the line starts in), so a line met before costs one probe.
//
//   nameLineMemo& memo = nameLineMemo::ofThisThread();
//   memo.begin(model.memoId, citiesOwner);  // once per text
//   const uint64_t h = nameLineMemo::hashOf(key, context);
//   if (const nameLineMemo::found* f = memo.find(key, context, h)) ...
//   memo.add(key, context, h, openAfter);
//   for (...) memo.addName({start, end, score});  // the line's names, in order
//
// What find returns stays valid until the next add or begin. A memo holds
// at most kMaxLines lines and kMaxBytes of their bytes; begin forgets every
// line once it filled up.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "lite/lexicon/tiny_hash.h"

namespace velisk::lite {

class nameLineMemo {
 public:
  static constexpr size_t kMaxLines = size_t{3} << 14;
  static constexpr size_t kMaxBytes = size_t{1} << 21;

  // A name of a line: [start, end) from the line's start (it may start
  // before), and its score.
  struct name {
    int32_t start;
    int32_t end;
    double score;
  };
  struct found {
    std::span<const name> names;
    bool openAfter;
  };

  // The memo of the calling thread.
  static nameLineMemo& ofThisThread();

  // Starts a text of model (never 0) whose city answers come from
  // citiesOwner (null: no city list). Lines of another model or owner are
  // forgotten; an owner stands for answers that never change while it lives.
  void begin(uint64_t model, const std::shared_ptr<const void>& citiesOwner);
  // The hash of key under context, for find and add; and that of a key of
  // prefix followed by the bytes that h, a hashOf, is of.
  static uint64_t hashOf(std::string_view key, uint16_t context) {
    return (tinyHash(key) ^ context * 0x9E3779B97F4A7C15ULL) | 1;
  }
  static uint64_t hashAfter(std::string_view prefix, uint64_t h, uint16_t context) {
    return (hashOf(prefix, context) ^ h * 0xBF58476D1CE4E5B9ULL) | 1;
  }
  // The kept result of key under context (h: its hash), or null. In line:
  // every line asks.
  const found* find(std::string_view key, uint16_t context, uint64_t h);
  // Keeps the result of a key not kept yet, whose names follow through
  // addName; both do nothing when the memo is full or the key too long.
  void add(std::string_view key, uint16_t context, uint64_t h, bool openAfter);
  void addName(const name& n);
  // Marks h, a line's hashOf alone, as that of a line kept with bytes
  // before it; whether h may be marked (false only where it is not).
  void markBefore(uint64_t h) { before_[h >> 6 & (kBeforeWords - 1)] |= uint64_t{1} << (h & 63); }
  bool markedBefore(uint64_t h) const {
    return before_[h >> 6 & (kBeforeWords - 1)] >> (h & 63) & 1;
  }

  size_t size() const { return used_; }

 private:
  // Zeroed by value: an empty slot.
  struct slot {
    uint64_t hash;  // of the line and context; 0 marks an empty slot
    uint32_t at;    // the line's bytes in bytes_
    uint32_t len;
    uint32_t namesAt;  // its names in names_
    uint32_t names;
    uint16_t context;
    bool openAfter;
  };
  void grow();
  void reset();

  static constexpr size_t kBeforeWords = 1024;

  std::vector<slot> slots_;
  std::array<uint64_t, kBeforeWords> before_{};  // markBefore's bits
  std::unique_ptr<char[]> bytes_;                // kMaxBytes, taken as lines come
  size_t bytesUsed_ = 0;
  std::vector<name> names_;
  size_t used_ = 0;
  bool full_ = false;
  uint64_t model_ = 0;
  std::weak_ptr<const void> citiesOwner_;
  found last_{};
  slot* added_ = nullptr;  // the slot of the last add, while names follow
};

inline const nameLineMemo::found* nameLineMemo::find(std::string_view key, uint16_t context,
                                                     uint64_t h) {
  if (used_ == 0) return nullptr;
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask; slots_[i].hash != 0; i = (i + 1) & mask) {
    const slot& s = slots_[i];
    if (s.hash == h && s.len == key.size() && s.context == context &&
        std::memcmp(bytes_.get() + s.at, key.data(), key.size()) == 0) {
      last_ = {std::span<const name>(names_.data() + s.namesAt, s.names), s.openAfter};
      return &last_;
    }
  }
  return nullptr;
}

}  // namespace velisk::lite

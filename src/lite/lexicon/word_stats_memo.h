// What the name model reads from its tables for one word, kept across calls
// by each thread: separate documents share most of their words, and every
// table look-up of a word not met before is a run of cache misses.
//
//   wordStats s = wordStatsMemo::ofThisThread().get(model.memoId, tag, key,
//                                                   [&] { return read(key); });
//
// Entries are told apart by an owner (the model's memoId), a small tag (the
// table and the case flag they were read with) and the key. A memo holds at
// most capacity() / 2 entries of keys up to kMaxKey bytes; when it is full,
// or another owner asks, it drops every entry at once. Longer keys are read
// each time and never kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velisk::lite {

struct wordStats {
  bool named = false;  // in the name table: given and family hold its counts
  double given = 0, family = 0;
  double text = 0, lowerShare = -1, tokens = 0;
  double nameTerm = 0;  // the score's log of the name counts over the name mass
  // Where the model's textLogs hold log((0.5 + text) / tokens), and that
  // with a city's 20 just after it; -1 where they do not.
  int32_t textLog = -1;
};

class wordStatsMemo {
 public:
  static constexpr size_t kMaxKey = 255;

  // slots is rounded up to a power of two (at least 16); nothing is
  // allocated before the first entry.
  explicit wordStatsMemo(size_t slots = 1 << 15);

  // The memo of the calling thread.
  static wordStatsMemo& ofThisThread();

  // The stats kept for (owner, tag, key), or read() kept and returned.
  template <typename Read>
  wordStats get(uint64_t owner, uint8_t tag, std::string_view key, Read&& read) {
    if (key.size() > kMaxKey) return read();
    if (owner != owner_) reset(owner);
    const uint64_t h = hashOf(tag, key);
    size_t i = h & mask_;
    if (!slots_.empty()) {
      for (; slots_[i].hash != 0; i = (i + 1) & mask_) {
        const Slot& s = slots_[i];
        if (s.hash == h && s.tag == tag && keyOf(s) == key) return s.stats;
      }
    }
    const wordStats stats = read();
    put(h, tag, key, stats);
    return stats;
  }

  size_t size() const { return used_; }
  size_t capacity() const { return mask_ + 1; }

 private:
  struct Slot {
    uint64_t hash = 0;  // 0: empty
    uint32_t keyAt = 0;
    uint8_t keyLen = 0;
    uint8_t tag = 0;
    wordStats stats;
  };

  static uint64_t hashOf(uint8_t tag, std::string_view key);
  std::string_view keyOf(const Slot& s) const {
    return std::string_view(keys_).substr(s.keyAt, s.keyLen);
  }
  void reset(uint64_t owner);
  void put(uint64_t h, uint8_t tag, std::string_view key, const wordStats& stats);

  std::vector<Slot> slots_;
  std::string keys_;  // every kept key, one after another
  size_t mask_;
  size_t used_ = 0;
  uint64_t owner_ = 0;
};

}  // namespace velisk::lite

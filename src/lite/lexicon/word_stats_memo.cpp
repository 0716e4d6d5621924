/*
 * Stores table readings in an open-addressed array, with the key text appended to one shared
 * string. A put comes after a failed search in get, so it looks for a free slot without checking
 * for duplicates.
 */
#include "lite/lexicon/word_stats_memo.h"

#include <bit>

#include "lite/lexicon/tiny_hash.h"

namespace velisk::lite {

wordStatsMemo::wordStatsMemo(size_t slots)
    : mask_(std::bit_ceil(std::max<size_t>(slots, 16)) - 1) {}

wordStatsMemo& wordStatsMemo::ofThisThread() {
  thread_local wordStatsMemo memo;
  return memo;
}

uint64_t wordStatsMemo::hashOf(uint8_t tag, std::string_view key) {
  const uint64_t h = tinyHash(key) ^ (uint64_t{tag} * 0x9e3779b97f4a7c15ULL);
  return h | 1;  // never the empty mark
}

void wordStatsMemo::reset(uint64_t owner) {
  owner_ = owner;
  if (used_ == 0) return;
  for (Slot& s : slots_) s.hash = 0;
  keys_.clear();
  used_ = 0;
}

void wordStatsMemo::put(uint64_t h, uint8_t tag, std::string_view key, const wordStats& stats) {
  if (slots_.empty()) {
    slots_.resize(mask_ + 1);
    keys_.reserve((mask_ + 1) * 4);
  }
  // Staying at most half full keeps probes short and finite: with 16 slots, the ninth put first
  // drops the eight kept.
  if (used_ >= (mask_ + 1) / 2) reset(owner_);
  size_t i = h & mask_;
  while (slots_[i].hash != 0) i = (i + 1) & mask_;
  Slot& s = slots_[i];
  s.hash = h;
  // An offset stays right when the string grows and moves, where a pointer would not.
  s.keyAt = static_cast<uint32_t>(keys_.size());
  s.keyLen = static_cast<uint8_t>(key.size());
  s.tag = tag;
  s.stats = stats;
  keys_.append(key);
  ++used_;
}

}  // namespace velisk::lite

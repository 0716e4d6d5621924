/*
 * Stores per-line name results in an open-addressing table whose slots point into two append-only
 * stores, one for line bytes and one for names. Single lines are never evicted: once a limit is
 * hit the memo stops taking lines, and the next begin empties it.
 */
#include "lite/lexicon/name_line_memo.h"

#include <cstring>

namespace velisk::lite {

namespace {
// A first room that most single texts fit in.
constexpr size_t kFirstSlots = 1 << 13;
}  // namespace

nameLineMemo& nameLineMemo::ofThisThread() {
  thread_local nameLineMemo memo;
  return memo;
}

void nameLineMemo::reset() {
  // A table never used stays empty; one that grew goes back to the first size.
  slots_.assign(slots_.empty() ? 0 : kFirstSlots, slot{});
  bytesUsed_ = 0;
  names_.clear();
  used_ = 0;
  full_ = false;
  before_.fill(0);
  added_ = nullptr;
}

void nameLineMemo::begin(uint64_t model, const std::shared_ptr<const void>& citiesOwner) {
  // An owner's control block outlives it while citiesOwner_ holds it, so no
  // later owner compares the same.
  const bool same = model == model_ && !citiesOwner_.owner_before(citiesOwner) &&
                    !citiesOwner.owner_before(citiesOwner_);
  if (!same || full_) reset();
  model_ = model;
  citiesOwner_ = citiesOwner;
}

void nameLineMemo::grow() {
  std::vector<slot> old(slots_.empty() ? kFirstSlots : 2 * slots_.size());
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const slot& s : old) {
    if (s.hash == 0) continue;
    // Each slot is placed anew, since its home index depends on the table size.
    size_t i = s.hash & mask;
    while (slots_[i].hash != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void nameLineMemo::add(std::string_view key, uint16_t context, uint64_t h, bool openAfter) {
  added_ = nullptr;
  if (full_) return;
  // Subtracting from the limit cannot wrap, as bytesUsed_ never exceeds kMaxBytes.
  if (used_ >= kMaxLines || kMaxBytes - bytesUsed_ < key.size()) {
    full_ = true;
    return;
  }
  // At most three quarters full, so probing always meets an empty slot: 8192 slots hold 6144
  // lines, and the next add doubles them.
  if (used_ + 1 > slots_.size() / 4 * 3) grow();
  // Untouched, the room costs no memory.
  if (!bytes_) bytes_ = std::make_unique_for_overwrite<char[]>(kMaxBytes);
  const size_t mask = slots_.size() - 1;
  size_t i = h & mask;
  while (slots_[i].hash != 0) i = (i + 1) & mask;
  slot& s = slots_[i];
  s.hash = h;
  s.at = static_cast<uint32_t>(bytesUsed_);
  s.len = static_cast<uint32_t>(key.size());
  s.namesAt = static_cast<uint32_t>(names_.size());
  s.names = 0;
  s.context = context;
  s.openAfter = openAfter;
  std::memcpy(bytes_.get() + bytesUsed_, key.data(), key.size());
  bytesUsed_ += key.size();
  ++used_;
  // Valid until the table next grows, which only add does, after clearing it.
  added_ = &s;
}

void nameLineMemo::addName(const name& n) {
  if (added_ == nullptr) return;
  names_.push_back(n);
  ++added_->names;
}

}  // namespace velisk::lite

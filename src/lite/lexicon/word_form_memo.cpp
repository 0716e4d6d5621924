/*
 * Keeps word forms in two open-addressed tables that share one mask: one probed by surface, the
 * other leading from a key to the first form kept with it. The text of both sits in one buffer
 * that is allocated once, so views into it hold until a reset. A text starts with begin, which
 * empties the memo if the owner changed or an earlier add ran out of room; add itself never
 * evicts.
 */
#include "lite/lexicon/word_form_memo.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

namespace velisk::lite {

namespace {
// Room for a form's surface and key: most are short.
constexpr size_t kBytesPerForm = 24;
}  // namespace

wordFormMemo::wordFormMemo(size_t slots) : mask_(std::bit_ceil(std::max<size_t>(slots, 16)) - 1) {}

wordFormMemo& wordFormMemo::ofThisThread() {
  thread_local wordFormMemo memo;
  return memo;
}

// The city flag, the word sets and the scores stay the form's own, as they are not among what is
// copied here.
void wordForm::takeTablesOf(const wordForm& other) {
  constexpr uint8_t kTableFlags = kCalendarKnown | kCalendar | kNamesKnown | kNamed;
  flags = static_cast<uint8_t>((flags & ~kTableFlags) | (other.flags & kTableFlags));
  given = other.given;
  family = other.family;
  nameTerm = other.nameTerm;
  tablesKnown = other.tablesKnown;
  tablesFound = other.tablesFound;
  std::copy(std::begin(other.lower), std::end(other.lower), lower);
  std::copy(std::begin(other.capital), std::end(other.capital), capital);
}

void wordFormMemo::reset() {
  if (used_ != 0) {
    // A zero hash ends a probe, so clearing it is enough; stale fields are overwritten when add
    // reuses the slot.
    for (wordForm& s : slots_) s.hash = 0;
    std::fill(byKey_.begin(), byKey_.end(), keySlot{});
  }
  used_ = 0;
  bytesUsed_ = 0;
  full_ = false;
}

uint32_t wordFormMemo::begin(uint64_t owner) {
  if (owner != owner_ || full_) reset();
  owner_ = owner;
  if (++call_ == 0) {
    // The call numbers wrapped: an old city test could pass for a new one.
    for (wordForm& s : slots_) s.cityCall = 0;
    call_ = 1;
    // Forgetting the owner keeps citiesOf from handing out a number from before the wrap.
    citiesOwner_.reset();
  }
  return call_;
}

uint32_t wordFormMemo::citiesOf(const std::shared_ptr<const void>& owner) {
  // A live owner or one gone: its control block outlives it while this
  // holds it, so no later owner compares the same.
  const bool same =
      owner != nullptr && !citiesOwner_.owner_before(owner) && !owner.owner_before(citiesOwner_);
  if (!same) {
    citiesOwner_ = owner;
    citiesCall_ = call_;
  }
  return citiesCall_;
}

wordForm* wordFormMemo::add(std::string_view surface, std::string_view key) {
  if (surface.size() > 255 || key.size() > 255) return nullptr;
  if (slots_.empty()) {
    slots_.resize(mask_ + 1);
    byKey_.resize(mask_ + 1);
    // For 16 slots this gives 12 forms and 288 bytes; the quarter left empty guarantees that every
    // probe ends.
    bytesCap_ = maxForms() * kBytesPerForm;
    bytes_ = std::make_unique_for_overwrite<char[]>(bytesCap_);
  }
  if (used_ >= maxForms() || bytesCap_ - bytesUsed_ < surface.size() + key.size()) {
    full_ = true;
    return nullptr;
  }
  const auto [h, head] = probeOf(surface);
  size_t i = h & mask_;
  while (slots_[i].hash != 0) i = (i + 1) & mask_;
  char* at = bytes_.get() + bytesUsed_;
  std::memcpy(at, surface.data(), surface.size());
  std::memcpy(at + surface.size(), key.data(), key.size());
  bytesUsed_ += surface.size() + key.size();
  wordForm& s = slots_[i];
  s = wordForm{};
  s.hash = h;
  s.head = head;
  s.surfaceLen = static_cast<uint8_t>(surface.size());
  s.keyLen = static_cast<uint8_t>(key.size());
  // The surface lies directly before the key, which is how surface() finds it from key_ alone.
  s.key_ = at + surface.size();
  ++used_;
  const uint32_t kh = static_cast<uint32_t>(tinyHash(key)) | 1;
  size_t k = kh & mask_;
  for (; byKey_[k].hash != 0; k = (k + 1) & mask_) {
    const wordForm& other = slots_[byKey_[k].form];
    if (byKey_[k].hash == kh && sameBytes(other.key(), key)) {
      // The earlier form stays the key's entry, and this one gets a copy of what was read so far.
      s.takeTablesOf(other);
      return &s;
    }
  }
  byKey_[k] = {kh, static_cast<uint32_t>(i)};
  return &s;
}

}  // namespace velisk::lite

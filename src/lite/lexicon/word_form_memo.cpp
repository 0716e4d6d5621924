#include "lite/lexicon/word_form_memo.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

namespace {

// Bytes [i, i + n) of s (n at most 8) as a little-endian number, read a
// byte at a time: a short word costs no call.
uint64_t chunkAt(std::string_view s, size_t i, size_t n) {
  uint64_t chunk = 0;
  for (size_t k = 0; k < n; ++k) chunk |= uint64_t{static_cast<unsigned char>(s[i + k])} << (8 * k);
  return chunk;
}

bool sameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k] != b[k]) return false;
  return true;
}

}  // namespace

// Words are short: eight bytes at a time, each mixed by one multiplication.
uint32_t wordFormMemo::hashOf(std::string_view surface) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;
  uint64_t h = surface.size() * kMul;
  size_t i = 0;
  for (; i + 8 <= surface.size(); i += 8) {
    uint64_t chunk;
    std::memcpy(&chunk, surface.data() + i, 8);
    h = (h ^ chunk) * kMul;
    h ^= h >> 29;
  }
  if (i < surface.size()) {
    h = (h ^ chunkAt(surface, i, surface.size() - i)) * kMul;
    h ^= h >> 29;
  }
  return static_cast<uint32_t>(h ^ (h >> 32)) | 1;  // never the empty mark
}

void wordFormMemo::reset() {
  if (used_ != 0)
    for (wordForm& s : slots_) s.hash = 0;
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
  }
  return call_;
}

wordForm* wordFormMemo::find(std::string_view surface) const {
  if (used_ == 0) return nullptr;
  const uint32_t h = hashOf(surface);
  for (size_t i = h & mask_; slots_[i].hash != 0; i = (i + 1) & mask_) {
    const wordForm& s = slots_[i];
    if (s.hash == h && sameBytes(s.surface(), surface)) return const_cast<wordForm*>(&s);
  }
  return nullptr;
}

wordForm* wordFormMemo::add(std::string_view surface, std::string_view key) {
  if (surface.size() > 255 || key.size() > 255) return nullptr;
  if (slots_.empty()) {
    slots_.resize(mask_ + 1);
    bytesCap_ = maxForms() * kBytesPerForm;
    bytes_ = std::make_unique_for_overwrite<char[]>(bytesCap_);
  }
  if (used_ >= maxForms() || bytesCap_ - bytesUsed_ < surface.size() + key.size()) {
    full_ = true;
    return nullptr;
  }
  const uint32_t h = hashOf(surface);
  size_t i = h & mask_;
  while (slots_[i].hash != 0) i = (i + 1) & mask_;
  char* at = bytes_.get() + bytesUsed_;
  std::memcpy(at, surface.data(), surface.size());
  std::memcpy(at + surface.size(), key.data(), key.size());
  bytesUsed_ += surface.size() + key.size();
  wordForm& s = slots_[i];
  s = wordForm{};
  s.hash = h;
  s.surfaceLen = static_cast<uint8_t>(surface.size());
  s.keyLen = static_cast<uint8_t>(key.size());
  s.key_ = at + surface.size();
  ++used_;
  return &s;
}

}  // namespace velisk::lite

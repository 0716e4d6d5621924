// A hash and an equality test for short strings (words and table keys), for
// the open-addressing tables of the name model and the language guess. Both
// read eight bytes at a time and call nothing for a short word.
//
//   const uint64_t h = tinyHash(word);      // every bit depends on every byte
//   if (slot.hash == h && sameBytes(slot.key, word)) ...
#pragma once

#include <cstdint>
#include <string_view>

#include "lite/text/short_bytes.h"

namespace velisk::lite {

namespace tinyHashDetail {

// The last eight bytes of s when there are that many (they may overlap bytes
// read before), else all of them. Every byte past the last whole step of
// eight is read at least once, so at a given length the word tells such
// tails apart.
inline uint64_t tail(std::string_view s) {
  return s.size() >= 8 ? loadBytes64(s.data() + s.size() - 8) : shortBytes(s);
}

}  // namespace tinyHashDetail

namespace tinyHashDetail {

constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;

inline uint64_t finish(uint64_t h) {
  h *= 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 32);
}

}  // namespace tinyHashDetail

inline uint64_t tinyHash(std::string_view s) {
  using tinyHashDetail::kMul;
  uint64_t h = (s.size() + 1) * kMul;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    h = (h ^ loadBytes64(s.data() + i)) * kMul;
    h ^= h >> 29;
  }
  if (i < s.size()) {
    h = (h ^ tinyHashDetail::tail(s)) * kMul;
    h ^= h >> 29;
  }
  return tinyHashDetail::finish(h);
}

// tinyHash of a string of n bytes (under eight) whose shortBytes is bytes,
// for a caller that keeps that word.
inline uint64_t tinyHashOfShort(size_t n, uint64_t bytes) {
  using tinyHashDetail::kMul;
  uint64_t h = (n + 1) * kMul;
  if (n != 0) {
    h = (h ^ bytes) * kMul;
    h ^= h >> 29;
  }
  return tinyHashDetail::finish(h);
}

// a == b, eight bytes at a time.
inline bool sameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const size_t n = a.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8)
    if (loadBytes64(a.data() + i) != loadBytes64(b.data() + i)) return false;
  if (i == n) return true;
  return tinyHashDetail::tail(a) == tinyHashDetail::tail(b);
}

}  // namespace velisk::lite

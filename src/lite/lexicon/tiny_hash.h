// A hash and an equality test for short strings (words and table keys), for
// the open-addressing tables of the name model and the language guess. Both
// read eight bytes at a time and call nothing for a short word.
//
//   const uint64_t h = tinyHash(word);      // every bit depends on every byte
//   if (slot.hash == h && sameBytes(slot.key, word)) ...
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace velisk::lite {

namespace tinyHashDetail {

inline uint64_t load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline uint64_t load32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The bytes of s from i on, at most eight, as one word: the last eight when
// there are that many (they may overlap bytes read before); else two 4-byte
// reads, which overlap below eight bytes; else the first, middle and last
// byte, which repeat a byte for one or two. Every byte is read at least
// once, so at a given length the word tells the tails apart.
inline uint64_t tail(std::string_view s, size_t i) {
  const size_t n = s.size();
  const char* p = s.data();
  if (n >= 8) return load64(p + n - 8);
  const size_t left = n - i;
  if (left >= 4) return load32(p + i) << 32 | load32(p + n - 4);
  if (left == 0) return 0;
  const auto b = [&](size_t k) { return uint64_t{static_cast<unsigned char>(p[k])}; };
  return b(i) << 16 | b(i + left / 2) << 8 | b(n - 1);
}

}  // namespace tinyHashDetail

inline uint64_t tinyHash(std::string_view s) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;
  uint64_t h = (s.size() + 1) * kMul;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    h = (h ^ tinyHashDetail::load64(s.data() + i)) * kMul;
    h ^= h >> 29;
  }
  if (i < s.size()) {
    h = (h ^ tinyHashDetail::tail(s, i)) * kMul;
    h ^= h >> 29;
  }
  h *= 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 32);
}

// a == b, eight bytes at a time.
inline bool sameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const size_t n = a.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8)
    if (tinyHashDetail::load64(a.data() + i) != tinyHashDetail::load64(b.data() + i)) return false;
  if (i == n) return true;
  return tinyHashDetail::tail(a, i) == tinyHashDetail::tail(b, i);
}

}  // namespace velisk::lite

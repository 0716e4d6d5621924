// Unaligned loads for hashing and comparing short strings, and the bytes of
// a string under eight bytes as one word, with no call into libc:
//
//   const uint64_t head = loadBytes64(s.data());       // s.size() >= 8
//   const uint64_t all = shortBytes(s.substr(0, 5));   // any size below 8
//
// At one length, shortBytes gives two strings the same word only when they
// are equal, so it serves equality tests as well as hashes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace velisk::lite {

inline uint64_t loadBytes64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline uint64_t loadBytes32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The bytes of s (fewer than eight) as one word: from four bytes on, its
// first four and its last four, which overlap below eight; below four, its
// first, middle and last byte, which repeat a byte for one or two; 0 for
// none. Every byte is read at least once.
inline uint64_t shortBytes(std::string_view s) {
  const size_t n = s.size();
  const char* p = s.data();
  if (n >= 4) return loadBytes32(p) << 32 | loadBytes32(p + n - 4);
  if (n == 0) return 0;
  const auto b = [&](size_t k) { return uint64_t{static_cast<unsigned char>(p[k])}; };
  return b(0) << 16 | b(n / 2) << 8 | b(n - 1);
}

}  // namespace velisk::lite

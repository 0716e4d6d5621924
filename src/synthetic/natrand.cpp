/*
 * Supplies repeatable random numbers: the constructor mixes a hashed key with the seed into one
 * state word, next() advances it, and draw, perm and natDigits all consume that same stream.
 */
#include "synthetic/natrand.h"

#include <limits>
#include <utility>

namespace velisk::synthetic {

uint64_t fnv1a64(std::string_view s) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// XOR is reversible, so two seeds never share a state under the same key.
natRand::natRand(int64_t seed, std::string_view key)
    : state_((fnv1a64(key) & ~(uint64_t{1} << 63)) ^ static_cast<uint64_t>(seed)) {}

uint64_t natRand::next() {
  state_ += 0x9E3779B97F4A7C15ull;
  uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int natRand::draw(int n) {
  if (n <= 0) return 0;
  const uint64_t bound = static_cast<uint64_t>(n);
  // For n = 10 the limit ends in 610 and the six raw values up to 615 are drawn again.
  const uint64_t limit =
      std::numeric_limits<uint64_t>::max() - std::numeric_limits<uint64_t>::max() % bound;
  uint64_t v;
  do {
    v = next();
  } while (v >= limit);
  return static_cast<int>(v % bound);
}

std::vector<int> natRand::perm(int n) {
  std::vector<int> p;
  for (int i = 0; i < n; ++i) p.push_back(i);
  for (int i = n - 1; i > 0; --i)
    std::swap(p[static_cast<size_t>(i)], p[static_cast<size_t>(draw(i + 1))]);
  return p;
}

std::string natDigits(natRand& r, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>('0' + r.draw(10));
  return out;
}

}  // namespace velisk::synthetic

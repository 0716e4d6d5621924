// The keyed random source behind national-identifier look-alikes and the
// seeded synthesis controls: a pure function of the generator's seed and a
// key, so one identifier (or entity id) gets the same draws everywhere in a
// run and other draws after a reseed.
//
//   natRand r(seed, "12345678Z");
//   int d = r.draw(10);               // uniform in [0, 10)
//   std::vector<int> p = r.perm(10);  // a uniform permutation of 0..9
//
// The generator is fixed so that runs repeat across builds:
// - state = (FNV-1a 64 of the key's bytes with its top bit cleared) XOR seed;
// - next() is SplitMix64: state += 0x9E3779B97F4A7C15, then
//   z = state; z = (z ^ z>>30) * 0xBF58476D1CE4E5B9; z = (z ^ z>>27) *
//   0x94D049BB133111EB; z ^ z>>31;
// - draw(n) rejects values at or above the largest multiple of n below 2^64
//   and answers next() mod n (no bias);
// - perm(n) is Fisher-Yates from the top: for i = n-1 down to 1, swap i
//   with draw(i+1), starting from 0..n-1 in order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velisk::synthetic {

// FNV-1a 64-bit over the bytes of s.
uint64_t fnv1a64(std::string_view s);

class natRand {
 public:
  natRand(int64_t seed, std::string_view key);

  uint64_t next();
  // Uniform in [0, n); 0 when n <= 0.
  int draw(int n);
  std::vector<int> perm(int n);

 private:
  uint64_t state_;
};

// n decimal digits, each draw(10).
std::string natDigits(natRand& r, int n);

}  // namespace velisk::synthetic

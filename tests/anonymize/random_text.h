// Random texts for the property tests: 1 to max_units pieces, each drawn
// from a fixed list.
#pragma once

#include <random>
#include <span>
#include <string>

namespace velisk::anonymize {

inline std::string randomUnits(std::mt19937& rng, std::span<const char* const> units,
                               size_t max_units) {
  std::string s;
  for (size_t i = 0, n = 1 + rng() % max_units; i < n; ++i) s += units[rng() % units.size()];
  return s;
}

}  // namespace velisk::anonymize

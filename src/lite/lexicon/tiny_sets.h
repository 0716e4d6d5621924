// Word sets of the name model and of language identification (lower case),
// and a table of the sets a key is in.
//
//   static const keyMasks masks(keysOf({{&tinyParticles, 1}, {&nobleTitles, 2}}));
//   if (masks.of(key) & 2) ...   // one hash, mostly one probe
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velisk::lite {

using WordSet = std::unordered_set<std::string_view>;

extern const WordSet tinyHonorifics;
extern const WordSet tinyParticles;
extern const WordSet nobleTitles;
extern const WordSet tinyConjunctions;
extern const WordSet tinyClosedWords;
extern const WordSet tinyGreetings;
extern const WordSet tinyWeekdays;
extern const WordSet tinyInstitutionWords;
extern const WordSet tinyForeignCommon;
extern const WordSet outsideTitles;
extern const WordSet honorificParticles;
extern const WordSet afrikaansWords;
extern const WordSet dutchWords;

inline bool inSet(const WordSet& set, std::string_view key) { return set.contains(key); }

// The masks of some keys, in an open-addressed table read with tinyHash:
// one hash and mostly one probe for a key met for the first time. The keys
// must outlive the table.
class keyMasks {
 public:
  // Each key with the bits it gets; a key listed twice gets both.
  explicit keyMasks(const std::vector<std::pair<std::string_view, uint8_t>>& keys);

  // The bits of key, 0 for a key not listed.
  uint8_t of(std::string_view key) const;

 private:
  struct slot {
    std::string_view key;
    uint8_t bits = 0;
    bool used = false;
  };

  std::vector<slot> slots_;
};

// The keys of each set with its bits, for keyMasks.
std::vector<std::pair<std::string_view, uint8_t>> keysOf(
    std::initializer_list<std::pair<const WordSet*, uint8_t>> sets);

}  // namespace velisk::lite

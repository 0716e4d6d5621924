// Word sets of the name model and of language identification (lower case).
#pragma once

#include <string_view>
#include <unordered_set>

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

}  // namespace velisk::lite

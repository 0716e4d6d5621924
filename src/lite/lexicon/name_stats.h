// Name statistics for tabular files: whether a column holds person names
// and which locale a list of names belongs to, without running the whole
// detector.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lite/lexicon/tiny.h"

namespace velisk::lite {

struct NameWordCounts {
  int given = 0;   // frequent given names
  int family = 0;  // frequent family names
  int words = 0;   // words of more than one code point
};

// Over the process-wide model and language index.
NameWordCounts NameWords(std::string_view text);
bool KnownNameWord(std::string_view word);
std::string NamesLocale(const std::vector<std::string>& names);
bool NamesPlace(std::string_view locale);
std::vector<std::string> TextLocales(std::string_view text);

// The same over a given model (null: no model).
NameWordCounts nameWordsIn(const tinyModel* m, std::string_view text);
bool knownNameWordIn(const tinyModel* m, std::string_view word);
std::string namesLocaleIn(const tinyModel* m, const std::vector<std::string>& names);

}  // namespace velisk::lite

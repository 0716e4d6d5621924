// Month names of the ten detector languages and the two values derived from
// them: folded name -> month number, and a regular-expression alternation of
// every stored name, longest first.
//
// Both are built once on first use and read-only afterwards, so any number of
// threads may read them.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace velisk::lite {

// Folded name (accents removed, lower case) -> month 1..12. 120 keys.
const std::unordered_map<std::string, int>& monthNumbers();

// The distinct names as stored (unfolded), longest first, joined with "|".
// None of them holds a pattern metacharacter, so they are spliced unescaped.
const std::string& monthAlternation();

// The month number of a folded word, 0 when it is no month name.
int monthNumberOf(std::string_view folded);

// The builders behind the two values above; each call builds afresh.
std::unordered_map<std::string, int> buildMonthNumbers();
std::string buildMonthAlternation();

}  // namespace velisk::lite

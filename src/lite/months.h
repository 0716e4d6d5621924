// Month names of English, Spanish, Catalan, Basque, Galician, Portuguese,
// French, Italian, German and Swedish, with their abbreviations.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velisk::lite {

// The stored forms of each month, January first.
extern const std::vector<std::vector<std::string_view>> months;

// Folded name (foldLower) -> month number 1-12.
std::unordered_map<std::string, int> buildMonthNumbers();
// The distinct stored names, longest first, joined with "|".
std::string buildMonthAlternation();

extern const std::unordered_map<std::string, int> monthNumbers;
extern const std::string monthAlternation;

// Month number of a folded name; 0 when it is none.
int monthNumber(std::string_view folded);

}  // namespace velisk::lite

/*
 * Checks the month lexicon from two sides: lookup of a number by folded key, and the stored
 * spellings joined with bars into one alternation. The alternation may hold an accented and a
 * plain spelling of the same name, while lookup answers only to the folded key, so the two counts
 * asserted here differ.
 */
#include "lite/lexicon/month_names.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace velisk::lite {
namespace {

TEST(MonthNames, FoldedKeysReachTheirMonths) {
  const auto& numbers = monthNumbers();
  EXPECT_EQ(numbers.size(), 120u);
  const std::pair<const char*, int> cases[] = {
      {"fevrier", 2}, {"fevr", 2},      {"xuno", 6},      {"marc", 3}, {"marz", 3},
      {"aout", 8},    {"decembre", 12}, {"urtarrila", 1}, {"maj", 5},  {"okt", 10},
  };
  for (const auto& [key, month] : cases) {
    EXPECT_EQ(monthNumberOf(key), month) << key;
  }
  EXPECT_EQ(monthNumberOf("février"), 0) << "keys are folded; callers fold first";
  EXPECT_EQ(monthNumberOf("monday"), 0);
  EXPECT_EQ(monthNumberOf(""), 0);
}

TEST(MonthNames, AlternationListsEveryStoredNameOnceLongestFirst) {
  const std::string& alt = monthAlternation();
  std::vector<std::string> names;
  // The last name has no bar after it, so the loop stores the rest of the string before it breaks.
  for (size_t start = 0;;) {
    size_t bar = alt.find('|', start);
    names.push_back(alt.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  EXPECT_EQ(names.size(), 126u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  // Sizes are in bytes, so "février" counts 8 and "fevrier" 7.
  for (size_t i = 1; i < names.size(); ++i) {
    EXPECT_GE(names[i - 1].size(), names[i].size()) << names[i - 1] << " before " << names[i];
  }
  for (const char* stored : {"février", "fevrier", "xuño", "märz", "août", "setembre"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), stored), names.end()) << stored;
  }
}

}  // namespace
}  // namespace velisk::lite

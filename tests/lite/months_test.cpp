/*
 * Checks month names and thirteen-digit ID numbers against fixed cases. The stored names are
 * followed through the folded lookup and the alternation string, and the ID check gets a sweep of
 * changed digits on top of its cases.
 */
#include "lite/months.h"

#include <gtest/gtest.h>

#include <set>

#include "lite/fold.h"
#include "lite/za_id.h"

namespace velisk::lite {
namespace {

TEST(Months, NumbersOfFoldedNames) {
  // Six fewer than the 126 stored names counted below, since some spellings fold to the same key.
  EXPECT_EQ(monthNumbers.size(), 120u);
  struct Case {
    const char* name;
    int month;
  } cases[] = {
      {"février", 2}, {"fevrier", 2}, {"xuño", 6}, {"març", 3}, {"marzo", 3}, {"août", 8},
      {"aout", 8},    {"dezember", 12}, {"maj", 5}, {"set", 9}, {"urria", 10}, {"monday", 0},
      {"", 0},        {"janu", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(monthNumber(foldLower(c.name)), c.month) << c.name;
  // No folded name belongs to two months.
  for (size_t m = 0; m < months.size(); ++m)
    for (auto n : months[m]) EXPECT_EQ(monthNumber(foldLower(n)), static_cast<int>(m + 1)) << n;
}

// Longest first matters to a leftmost-first regex, which would otherwise stop at a short name that
// begins a longer one. Lengths are in bytes, so "xuño" counts as 5.
TEST(Months, AlternationListsEachStoredNameOnceLongestFirst) {
  std::vector<std::string> names;
  size_t start = 0;
  // The last name sets start to size + 1, which ends the loop; <= lets an empty name after a
  // trailing bar be counted.
  while (start <= monthAlternation.size()) {
    size_t bar = monthAlternation.find('|', start);
    if (bar == std::string::npos) bar = monthAlternation.size();
    names.push_back(monthAlternation.substr(start, bar - start));
    start = bar + 1;
  }
  EXPECT_EQ(names.size(), 126u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  for (size_t i = 1; i < names.size(); ++i) EXPECT_GE(names[i - 1].size(), names[i].size()) << names[i];
  EXPECT_EQ(names.front(), "septiembre");
  EXPECT_TRUE(std::set<std::string>(names.begin(), names.end()).contains("xuño"));
}

TEST(ZaID, Check) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"8001015009087", true},
      {"800101 5009 087", true},        // only the digits count
      {"0002290000088", true},          // 29 February 2000
      {"8001015009088", false},         // check digit
      {"8013015009087", false},         // month 13
      {"8001005009087", false},         // day 0
      {"8002305009082", false},         // 30 February
      {"8001015003087", false},         // citizenship 3
      {"0000000000000", false},         // one digit repeated
      {"800101500908", false},          // twelve digits
      {"80010150090870", false},        // fourteen digits
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(zaIDValid(c.text), c.valid) << c.text;
  // Any single changed digit breaks a valid number.
  std::string good = "8001015009087";
  for (size_t i = 0; i < good.size(); ++i) {
    std::string s = good;
    // Each digit moves up by one and 9 wraps to 0, so the text keeps thirteen digits.
    s[i] = static_cast<char>('0' + (s[i] - '0' + 1) % 10);
    EXPECT_FALSE(zaIDValid(s)) << s;
  }
}

}  // namespace
}  // namespace velisk::lite

#include "lite/recognizers/key_outline.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lite/recognizers/key_set.h"
#include "lite/text/runes.h"

namespace velisk::lite {
namespace {

TEST(KeyOutline, RefusesBySizeAndEndLettersInEitherCase) {
  constexpr std::string_view kWords[] = {"banco", "praxis", "école", "società", "SARL"};
  const KeyOutline outline({kWords});
  const struct {
    std::string_view word;
    bool may;
  } cases[] = {
      {"Banco", true},      {"BANCO", true},
      {"bANCo", true},      {"Bingo", true},  // five bytes from b to o
      {"Banc", false},      {"Bancos", false},
      {"Acme", false},      {"Sarl", true},
      {"Praxis", true},     {"Prax\u00eds", true},   // beyond ASCII: any size
      {"Pr\u00e1s", true},  {"Pr\u00e1t", false},    // ... but the same letters
      {"\u00c9cole", true}, {"Societ\u00c0", true},  // opens or ends beyond ASCII
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(outline.mayHold(c.word), c.may) << c.word;
  EXPECT_TRUE(KeyOutline({std::vector<std::string_view>{""}}).mayHold(""));
}

TEST(KeyOutline, AsWrittenRefusalsNeverTurnAwayALowerCaseMember) {
  // KeyOutline::mayHold and Endings::mayEndAsWritten against contains and
  // first of runes::Lower(word), on random words of a small alphabet with
  // characters whose lower case has another size (İ, the Kelvin sign, Ⱥ),
  // Latin-1 capitals and stray bytes.
  constexpr std::string_view kWords[] = {"bank",     "banken",  "ka",   "é",   "aös",
                                         "kob",      "s",       "nano", "ike", "bin",
                                         "b\u2c65n", "b\u00f6", "kab",  "k.",  "\u2c65nk"};
  const KeySet set({kWords});
  const KeyOutline outline({kWords});
  const Endings ends = {"ken", "nk", "\u00f6s", "\u2c65n", "in", "ko"};
  const std::vector<std::string> pieces = {
      "A",      "a",      "B",      "b",      "N",      "n",    "K",   "k",      "E",
      "e",      "O",      "o",      "S",      "s",      ".",    "1",   "\u0130", "\u212a",
      "\u023a", "\u00c9", "\u00e9", "\u00d6", "\u00f6", "\xff", "\xc3"};
  std::mt19937 rng(5);
  bool members = false, refused = false, endings = false, unended = false;
  for (int i = 0; i < 100000; ++i) {
    std::string w;
    for (size_t k = 0, n = 1 + rng() % 6; k < n; ++k) w += pieces[rng() % pieces.size()];
    const std::string lower = runes::Lower(w);
    if (set.contains(lower)) {
      members = true;
      ASSERT_TRUE(outline.mayHold(w)) << w;
    }
    refused |= !outline.mayHold(w);
    if (!ends.first(lower).empty()) {
      endings = true;
      ASSERT_TRUE(ends.mayEndAsWritten(w)) << w;
    }
    unended |= !ends.mayEndAsWritten(w);
  }
  EXPECT_TRUE(members && refused && endings && unended);
  EXPECT_FALSE(ends.mayEndAsWritten("IBAN"));  // "an" ends only "ⱥn", beyond ASCII
  EXPECT_TRUE(ends.mayEndAsWritten("BANKEN"));
  EXPECT_FALSE(ends.mayEndAsWritten("N"));
  EXPECT_TRUE(Endings({"s"}).mayEndAsWritten("x"));  // one byte: no refusal
}

}  // namespace
}  // namespace velisk::lite

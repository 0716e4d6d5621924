/*
 * Checks which cell texts stand for a missing value rather than data. IsPlaceholder gives the
 * verdict; foldPlaceholder, which drops case, accents and punctuation, and titleWord, which spots
 * a single capitalised word, are checked on their own.
 */
#include "tabular/placeholder.h"

#include <gtest/gtest.h>

#include <string>

#include "lite/lexicon/name_stats.h"

namespace velisk::tabular {
namespace {

TEST(IsPlaceholder, Table) {
  struct Case {
    std::string text;
    bool want;
  };
  // Spelling matters where a short mark could be initials or a code: s/n counts but SN does not,
  // and k.A. counts but K.A. does not. A run of dashes still passes at 200 bytes, while
  // placeholder words are refused at 41.
  const Case cases[] = {
      {"", false},
      {"   ", false},
      {"-", true},
      {"--", true},
      {"/", true},
      {"?", true},
      {"…", true},
      {std::string(200, '-'), true},
      {"n/a", true},
      {"N/A", true},
      {"n.a.", true},
      {"NA", true},
      {"nd", true},
      {" N. A. ", true},
      {"SN", false},
      {"nc", false},
      {"s/n", true},
      {"n/c", true},
      {"k.A.", true},
      {"k. A.", true},
      {"k.A", true},
      {"K.A.", false},
      {"keine Angabe", true},
      {"Sin datos", true},
      {"NON RENSEIGNÉ", true},
      {"no", true},
      {"NONE", true},
      {"xxx", true},
      {"no-aplica", true},
      {"Not applicable!", true},
      {"unknown", true},
      {"UNKNOWN", true},
      {"0", false},
      {"N/A 2", false},
      {"unknown person", false},
      {"Ana", false},
      // 41 bytes of placeholder words.
      {"not applicable not applicable not applica", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlaceholder(c.text), c.want) << '"' << c.text << '"';
}

TEST(IsPlaceholder, CapitalisedWordsYieldToKnownNames) {
  // A capitalised word may be somebody's name, so the expected verdict is taken from the name
  // lexicon instead of being fixed here.
  for (const char* w : {"Unknown", "None", "Blank"}) {
    EXPECT_EQ(IsPlaceholder(w), !lite::KnownNameWord(w)) << w;
  }
}

TEST(FoldPlaceholder, GluesSingleLettersAndJoinsWords) {
  EXPECT_EQ(foldPlaceholder("N. A."), "na");
  EXPECT_EQ(foldPlaceholder("s/d"), "sd");
  EXPECT_EQ(foldPlaceholder("Não  se-aplica"), "nao se aplica");
  EXPECT_EQ(foldPlaceholder("Entfällt"), "entfallt");
}

TEST(TitleWord, OneCapitalisedWord) {
  EXPECT_TRUE(titleWord("None"));
  EXPECT_TRUE(titleWord("Ñandú"));
  EXPECT_FALSE(titleWord("N"));
  EXPECT_FALSE(titleWord("NONE"));
  EXPECT_FALSE(titleWord("none"));
  EXPECT_FALSE(titleWord("Mc-Kay"));
}

}  // namespace
}  // namespace velisk::tabular

#include "lite/recognizers/key_set.h"

#include <gtest/gtest.h>

#include <string>

namespace velisk::lite {
namespace {

TEST(KeySet, AnswersAsTheSetOfItsWords) {
  const std::string longWord(70, 'x');
  const KeySet set = {"calle", "rue", "straße", "", "c/", longWord};
  const struct {
    std::string_view word;
    bool in;
  } cases[] = {
      {"calle", true},
      {"rue", true},
      {"straße", true},
      {"", true},
      {"c/", true},
      {longWord, true},
      {"calla", false},  // a member's length and first byte
      {"ru", false},
      {"rues", false},
      {"xue", false},
      {"c", false},
      {std::string_view(longWord).substr(1), false},
      {"stra\xc3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(set.contains(c.word), c.in) << c.word;
  const KeySet none = {"ab"};
  EXPECT_FALSE(none.contains(""));
  EXPECT_FALSE(none.contains(std::string(100, 'a')));
}

TEST(Endings, FirstEndingOfTheListInOrder) {
  const Endings ends = {"straße", "str", "weg", "gränden", "gränd"};
  const struct {
    std::string_view word;
    std::string_view first;
  } cases[] = {
      {"hauptstraße", "straße"},
      {"hauptstr", "str"},
      {"str", "str"},
      {"feldweg", "weg"},
      {"gränden", "gränden"},
      {"storgränd", "gränd"},
      {"weh", ""},
      {"w", ""},
      {"", ""},
      {"straß", ""},
      {"wegs", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ends.first(c.word), c.first) << c.word;
  // An ending of one byte refuses nothing by its last two bytes.
  const Endings one = {"weg", "s"};
  EXPECT_EQ(one.first("ras"), "s");
  EXPECT_EQ(one.first("s"), "s");
  EXPECT_EQ(one.first("x"), "");
  // The shortest ending, wherever it stands in the list, in bytes.
  EXPECT_EQ(ends.shortest(), 3u);
  EXPECT_EQ(one.shortest(), 1u);
  EXPECT_EQ(Endings({"gränd", "väg"}).shortest(), 4u);
  EXPECT_EQ(Endings({}).shortest(), 0u);
}

}  // namespace
}  // namespace velisk::lite

#include "lite/recognizers/key_set.h"

#include <gtest/gtest.h>

#include <random>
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

TEST(KeyRefusals, NeverTurnAwayAMember) {
  // mayHold, KeyPrefixes, KeyTags, mayEnd and mayEndIn against contains and
  // first on random words of a small alphabet, so that members and near
  // misses are common.
  constexpr std::string_view kWords[] = {"calle", "rue", "c/", "r", "p.o", "pº", "straße", "via"};
  constexpr std::string_view kOthers[] = {"weg", "rua", "p", "ll"};
  const KeySet set({kWords});
  const KeySet others({kOthers});
  const KeyPrefixes heads({kWords});
  const KeyTags tags({{kWords, 1}, {kOthers, 2}, {kWords, 4}});
  const Endings ends = {"str", "weg", "straße", "laan"};
  const std::string bytes = "aArRcCeEuUlLsStTwWgGp./\xc3\x9f\xc2\xba";
  std::mt19937 rng(3);
  bool members = false;
  for (int i = 0; i < 50000; ++i) {
    std::string w;
    for (size_t k = 0, n = 1 + rng() % 7; k < n; ++k) w += bytes[rng() % bytes.size()];
    std::string lower = w;
    for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    const bool in = set.contains(lower);
    members |= in;
    const auto first = static_cast<unsigned char>(lower[0]);
    const auto last = static_cast<unsigned char>(lower.back());
    if (in) {
      ASSERT_TRUE(set.mayHold(lower.size(), first, last)) << w;
    }
    // As written and lowered, the second byte '\0' for one byte.
    for (const std::string& v : {w, lower}) {
      const uint8_t got = tags.tags(v.size(), v[0], v.size() > 1 ? v[1] : '\0', v.back());
      if (in) {
        ASSERT_EQ(got & 5, 5) << v;
      }
      if (others.contains(lower)) {
        ASSERT_TRUE(got & 2) << v;
      }
    }
    bool head = false;  // a member of w's size that opens as w does, in any case
    for (std::string_view m : kWords) {
      head |= m.size() == w.size() && m[0] == lower[0] && (m.size() == 1 || m[1] == lower[1]);
    }
    if (head) {
      ASSERT_TRUE(heads.mayHold(w.size(), w[0], w.size() > 1 ? w[1] : '\0')) << w;
      ASSERT_TRUE(heads.mayOpen(w[0], w.size() > 1 ? w[1] : '\0')) << w;
    }
    if (lower.size() >= 2 && !ends.first(lower).empty()) {
      ASSERT_TRUE(ends.mayEnd(lower[lower.size() - 2], lower.back())) << w;
      const size_t n = w.size();
      ASSERT_TRUE(n >= 3 && ends.mayEndIn(w[n - 3], w[n - 2], w[n - 1])) << w;
      ASSERT_TRUE(ends.mayEndIn(lower[n - 3], lower[n - 2], lower[n - 1])) << w;
    }
  }
  EXPECT_TRUE(members);
  EXPECT_FALSE(set.mayHold(3, 'x', 'e'));
  EXPECT_FALSE(heads.mayHold(4, 'R', 'u'));  // "rue" has three bytes
  EXPECT_TRUE(heads.mayHold(3, 'R', 'U'));
  EXPECT_FALSE(heads.mayOpen('v', 'a'));
  EXPECT_FALSE(ends.mayEnd('e', 'h'));
  EXPECT_TRUE(Endings({"s"}).mayEnd('x', 'y'));                 // one byte: no refusal
  EXPECT_TRUE(Endings({"ab", "weg"}).mayEndIn('x', 'y', 'z'));  // two bytes: none by three
  // The look-ups are hashed, so that only refusals are exact where no
  // member is near: a key of one list gets another's tags rarely.
  int refused = 0, endsRefused = 0;
  for (char a = 'a'; a <= 'z'; ++a) {
    for (char b = 'a'; b <= 'z'; ++b) {
      refused += tags.tags(4, a, b, 'x') == 0;
      endsRefused += !ends.mayEndIn(a, b, 'x');
    }
  }
  EXPECT_GT(refused, 26 * 26 * 9 / 10);
  EXPECT_GT(endsRefused, 26 * 26 * 9 / 10);
}

}  // namespace
}  // namespace velisk::lite

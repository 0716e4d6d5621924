/*
 * Tests name counting, name lookup and locale guessing against a tiny model. The fixture fills
 * in-memory tables, builds the model from them, and the tests hand the free functions either that
 * model or a null pointer. The last test needs no model and so stands outside the fixture.
 */
#include "lite/lexicon/name_stats.h"

#include <gtest/gtest.h>

#include "tiny_fixture.h"

namespace velisk::lite {
namespace {

using namespace testing;

class NameStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each row holds a word's count as a given name, then as a family name. Two rows are there to
    // be refused: haus, which is also listed as a German word below, and li, whose counts are only
    // 5 and 5.
    set_.Add("names.vlb",
             countRows({{"maría", 5000, 10},
                        {"garcía", 0, 3000},
                        {"guadalupe", 900, 0},
                        {"joão", 3000, 0},
                        {"silva", 0, 3000},
                        {"john", 5000, 0},
                        {"smith", 0, 4000},
                        {"haus", 400, 400},
                        {"li", 5, 5}}),
             2, {{"total_given", kTotalGiven}, {"total_family", kTotalFamily}});
    set_.Add("words_deu.vlb", wordRows({{"haus", 10, 200000}}), 2, {{"tokens", kTokens}});
    // Builds a row of one byte per country, in the order of the countries list. A smaller byte
    // ties the name more closely to its country: guadalupe has 60 under MX against 120 under ES,
    // while garcía leans slightly to ES with 60 against 70.
    auto row = [](const char* key, std::initializer_list<int> v) { return tools::VlbEntry{key, bytes(v)}; };
    // Countries: ES MX AR PT BR GB US FR DE IT.
    set_.Add("regions.vlb",
             {row("guadalupe", {120, 60, 255, 200, 200, 200, 200, 200, 200, 200}),
              row("maría", {60, 70, 255, 120, 120, 200, 200, 200, 200, 200}),
              row("garcía", {60, 70, 255, 150, 150, 200, 200, 200, 200, 200}),
              row("joão", {200, 200, 255, 60, 70, 200, 200, 200, 200, 200}),
              row("silva", {150, 150, 255, 60, 70, 200, 200, 200, 200, 200}),
              row("john", {200, 200, 255, 200, 200, 60, 60, 200, 200, 200}),
              row("smith", {200, 200, 255, 200, 200, 60, 60, 200, 200, 200})},
             10, {{"countries", {"ES", "MX", "AR", "PT", "BR", "GB", "US", "FR", "DE", "IT"}}});
    auto m = buildTinyModel(set_.Source());
    // A failed assertion leaves SetUp here, before the empty optional is dereferenced, and gtest
    // then skips the test body.
    ASSERT_TRUE(m.has_value());
    model_ = std::move(*m);
  }

  // Declared before model_, so it is destroyed after it.
  TableSet set_;
  tinyModel model_;
};

TEST_F(NameStatsTest, NameWords) {
  struct Case {
    const char* text;
    int given, family, words;
  } cases[] = {
      {"María García", 1, 1, 2},
      {"J. García", 0, 1, 1},    // an initial with its period is no word
      {"Haus Smith", 0, 1, 2},   // a capitalised German noun is no name
      {"Li", 0, 0, 1},           // below the frequency floor
      {"x María", 1, 0, 1},      // one letter counts as no word
      {"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto n = nameWordsIn(&model_, c.text);
    EXPECT_EQ(n.given, c.given) << c.text;
    EXPECT_EQ(n.family, c.family) << c.text;
    EXPECT_EQ(n.words, c.words) << c.text;
  }
  // Without a model the words are still counted, but none can be a given or family name.
  auto none = nameWordsIn(nullptr, "María García");
  EXPECT_EQ(none.given + none.family, 0);
  EXPECT_EQ(none.words, 2);
}

TEST_F(NameStatsTest, KnownNameWord) {
  EXPECT_TRUE(knownNameWordIn(&model_, "  María "));
  EXPECT_TRUE(knownNameWordIn(&model_, "GARCÍA"));
  EXPECT_FALSE(knownNameWordIn(&model_, "Li"));
  EXPECT_FALSE(knownNameWordIn(nullptr, "María"));
  // The number passed equals the sum of the row's two counts: 400 + 400 for haus, 0 + 3000 for
  // garcía.
  EXPECT_FALSE(model_.moreNameThanText("haus", 800));
  EXPECT_TRUE(model_.moreNameThanText("garcía", 3000));
}

TEST_F(NameStatsTest, NamesLocale) {
  const std::string es = "María García", mx = "Guadalupe García", pt = "João Silva", en = "John Smith";
  // Three of five names is 60%, enough for a language; two of six each is a third, so nothing
  // wins. The Mexican names count towards Spanish too: at two of five they are too few for the
  // region, and the answer falls back to plain "es".
  struct Case {
    const char* what;
    std::vector<std::string> names;
    const char* want;
  } cases[] = {
      {"two names never place", {es, es}, ""},
      {"three of five", {es, es, es, pt, pt}, "es"},
      {"tie below half", {es, es, pt, pt, en, en}, ""},
      {"60% Mexican", {mx, mx, mx, es, es}, "es_MX"},
      {"40% Mexican", {mx, mx, es, es, es}, "es"},
      {"unplaced names are skipped", {es, es, es, "Zzz", "Qqq"}, "es"},
  };
  for (const auto& c : cases) EXPECT_EQ(namesLocaleIn(&model_, c.names), c.want) << c.what;
  EXPECT_EQ(model_.nameLanguage(en), "en");
  EXPECT_EQ(model_.nameLanguage("Zzz"), "");
  EXPECT_EQ(namesLocaleIn(nullptr, {es, es, es}), "");
}

TEST(NameStats, NamesPlace) {
  // Both separators are accepted before a region, and a region does not rescue a language that is
  // refused, as af_ZA shows.
  for (const char* yes : {"eu", "gl", "ca", "en_US", "pt-BR", "es", "de"}) EXPECT_TRUE(NamesPlace(yes)) << yes;
  for (const char* no : {"sv", "af_ZA", "nl", ""}) EXPECT_FALSE(NamesPlace(no)) << no;
}

}  // namespace
}  // namespace velisk::lite

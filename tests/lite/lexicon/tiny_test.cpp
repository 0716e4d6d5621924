#include "lite/lexicon/tiny.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <tuple>

#include "base/utf8.h"
#include "lite/lexicon/month_names.h"
#include "lite/lexicon/tiny_sets.h"
#include "lite/lexicon/tiny_text.h"
#include "lite/lexicon/word_form_memo.h"
#include "lite/text/fold.h"
#include "tiny_fixture.h"

namespace velisk::lite {
namespace {

using namespace testing;

// got has the offsets and scores of want.
void expectSameFindings(const std::vector<Finding>& got, const std::vector<Finding>& want,
                        const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].Start, want[i].Start) << what;
    EXPECT_EQ(got[i].End, want[i].End) << what;
    EXPECT_EQ(got[i].Score, want[i].Score) << what;
  }
}

class TinyModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    addNameModelTables(set_);
    addRegionTable(set_);
    auto m = buildTinyModel(set_.Source());
    ASSERT_TRUE(m.has_value());
    model_ = std::move(*m);
  }

  tinyWord score(const char* key, std::string_view lang, bool midCap = false, bool sentInit = false,
                 const CityList* cities = nullptr) {
    tinyWord w;
    w.key = key;
    w.midCap = midCap;
    w.sentInit = sentInit;
    model_.wordScore(w, lang, cities, key);
    return w;
  }

  std::vector<Finding> find(std::string_view text, std::string_view lang = "spa",
                            std::vector<std::string> langs = {"spa"}) {
    return model_.recognizeIn(text, lang, langs, nullptr);
  }

  TableSet set_;
  tinyModel model_;
};

TEST_F(TinyModelTest, Loads) {
  EXPECT_DOUBLE_EQ(model_.nameMass, kTotalGiven + kTotalFamily);
  EXPECT_EQ(model_.words.size(), 3u);
  EXPECT_EQ(model_.words[0].first, "spa");  // lookup order follows tinyLangs
  EXPECT_EQ(model_.countries.size(), 10u);
}

TEST_F(TinyModelTest, UnknownWordWithoutLanguage) {
  tinyWord w = score("zzyzx", "");
  EXPECT_EQ(w.given + w.family + w.text, 0);
  EXPECT_EQ(w.lowerShare, -1);
  EXPECT_NEAR(w.score, std::log(0.1 / (kTotalGiven + kTotalFamily)) - std::log(0.5 / 10'000'000),
              1e-9);
}

TEST_F(TinyModelTest, TextMassByLanguageAndPosition) {
  // German counts half of the capitalised occurrences.
  tinyWord de = score("haus", "deu");
  EXPECT_NEAR(de.text, stored(10) + 0.5 * stored(20000), 1e-6);
  // Elsewhere a word inside a line counts a fifth of its lower-case uses.
  tinyWord mid = score("rosa", "spa", true);
  tinyWord start = score("rosa", "spa", false);
  EXPECT_NEAR(mid.text, 0.2 * stored(5000), 1e-6);
  EXPECT_NEAR(start.text, stored(5000), 1e-6);
  EXPECT_GT(mid.score, start.score);
  EXPECT_NEAR(start.lowerShare, stored(5000) / (stored(5000) + stored(500) + 1), 1e-9);
  // Without a language the largest mass wins, with its table's token count.
  tinyWord any = score("rosa", "");
  EXPECT_NEAR(any.text, stored(5000), 1e-6);
  // A language without a table falls back to the others too.
  EXPECT_NEAR(score("rosa", "ita").text, stored(5000), 1e-6);
  // A sentence start costs one.
  EXPECT_NEAR(score("maría", "spa", false, true).score, score("maría", "spa").score - 1, 1e-9);
}

TEST_F(TinyModelTest, CityListAddsTextMass) {
  CityList cities = [](std::string_view w) { return w == "Rosa"; };
  tinyWord plain = score("rosa", "spa");
  tinyWord city = score("rosa", "spa", false, false, &cities);
  EXPECT_NEAR(city.text, plain.text + 20, 1e-9);
  EXPECT_LT(city.score, plain.score);
  // The list is asked for the word in title case and NFC, whatever its case
  // and composition in the text.
  CityList accented = [](std::string_view w) { return w == "\u00c1vila" || w == "Rosa"; };
  for (const char* surface : {"ROSA", "rosa", "\u00e1vila", "A\u0301VILA", "a\u0301vila"}) {
    tinyWord w;
    w.key = "zzyzx";
    model_.wordScore(w, "spa", &accented, surface);
    EXPECT_EQ(w.text, 20) << surface;
  }
}

// The score's log terms are read from a table the model works out once:
// for every byte a word table may hold for a key (or none), in each table
// and without one, in capitals mid-sentence or not, with a city or not,
// they must be the log that scoreOf works out without the table.
TEST_F(TinyModelTest, TabulatedLogTermsAsTheLog) {
  const std::string key = "zzyzx";
  std::mt19937 rng(20261218);
  const size_t tables = model_.words.size();
  int tabulated = 0, worked = 0;
  for (size_t table = 0; table <= tables; ++table) {
    for (int v = 0; v < 256; ++v) {
      for (const uint16_t found : {uint16_t{0}, uint16_t{0xFFFF}, static_cast<uint16_t>(rng())}) {
        for (const bool midCap : {false, true}) {
          wordForm f;
          f.key_ = key.data();
          f.keyLen = static_cast<uint32_t>(key.size());
          f.flags = wordForm::kNamesKnown;
          f.nameTerm = -12.5;
          f.tablesKnown = 0xFFFF;
          f.tablesFound = found;
          for (size_t j = 0; j < tables; ++j) {
            f.lower[j] = static_cast<uint8_t>(j == table || rng() % 2 ? v : rng());
            f.capital[j] = static_cast<uint8_t>(rng());
          }
          const wordStats s = model_.formStats(f, table, midCap);
          wordStats logged = s;
          logged.textLog = -1;
          (s.textLog >= 0 ? tabulated : worked) += 1;
          for (const bool city : {false, true}) {
            EXPECT_EQ(model_.scoreOf(s, city).score, model_.scoreOf(logged, city).score)
                << "table " << table << " byte " << v << " found " << found
                << (midCap ? " mid" : "") << (city ? " city" : "");
          }
        }
      }
    }
  }
  // Else the German table's own masses, worked out each time, are not met.
  EXPECT_GT(tabulated, 4000);
  EXPECT_GT(worked, 500);
}

// Every thread keeps what the tables gave a word: the kept answers must be
// the tables' own for each language and case flag, and another model's
// tables must never answer from them.
TEST_F(TinyModelTest, KeptStatisticsAnswerAsTheTables) {
  ASSERT_NE(model_.memoId, 0u);
  tinyModel unkept = model_;
  unkept.memoId = 0;

  TableSet other;
  other.Add("names.vlb", countRows({{"rosa", 40000, 3}, {"casa", 2, 2}}), 2,
            {{"total_given", kTotalGiven}, {"total_family", kTotalFamily}});
  other.Add("words_spa.vlb", wordRows({{"rosa", 7, 7000}}), 2, {{"tokens", kTokens}});
  auto otherModel = buildTinyModel(other.Source());
  ASSERT_TRUE(otherModel.has_value());
  ASSERT_NE(otherModel->memoId, model_.memoId);
  tinyModel otherUnkept = *otherModel;
  otherUnkept.memoId = 0;

  auto same = [](const tinyModel& kept, const tinyModel& fresh, const char* key,
                 std::string_view lang, bool midCap) {
    tinyWord a, b;
    a.key = b.key = key;
    a.midCap = b.midCap = midCap;
    kept.wordScore(a, lang, nullptr, key);
    fresh.wordScore(b, lang, nullptr, key);
    const std::string what = std::string(key) + "/" + std::string(lang) + (midCap ? "/mid" : "");
    EXPECT_EQ(a.given, b.given) << what;
    EXPECT_EQ(a.family, b.family) << what;
    EXPECT_EQ(a.text, b.text) << what;
    EXPECT_EQ(a.lowerShare, b.lowerShare) << what;
    EXPECT_EQ(a.score, b.score) << what;
  };
  // Each model twice in a row (the second pass answers from what was kept),
  // then the first again after the other.
  const std::pair<const tinyModel*, const tinyModel*> passes[] = {{&model_, &unkept},
                                                                  {&model_, &unkept},
                                                                  {&*otherModel, &otherUnkept},
                                                                  {&*otherModel, &otherUnkept},
                                                                  {&model_, &unkept}};
  for (const auto& [kept, fresh] : passes) {
    for (const char* key : {"rosa", "maría", "garcía", "haus", "casa", "zzyzx"}) {
      for (std::string_view lang : {"spa", "deu", "eng", "", "ita"}) {
        for (bool midCap : {false, true}) same(*kept, *fresh, key, lang, midCap);
      }
    }
  }
}

// The recognizer keeps each word form's facts across calls in the thread's
// memo: its findings must be those of a model that keeps nothing, whatever
// came before (other texts, another model, another city list, a memo that
// filled up).
TEST_F(TinyModelTest, KeptFormsFindAsFreshOnes) {
  tinyModel fresh = model_;
  fresh.memoId = 0;
  TableSet other;
  other.Add("names.vlb", countRows({{"rosa", 40000, 3}, {"juan", 2, 2}, {"soto", 9000, 9000}}), 2,
            {{"total_given", kTotalGiven}, {"total_family", kTotalFamily}});
  other.Add("words_spa.vlb", wordRows({{"rosa", 7, 7000}, {"ana", 90000, 10}}), 2,
            {{"tokens", kTokens}});
  auto otherModel = buildTinyModel(other.Source());
  ASSERT_TRUE(otherModel.has_value());
  tinyModel otherFresh = *otherModel;
  otherFresh.memoId = 0;

  // More distinct forms than the memo keeps, so that it fills up mid-text.
  std::string crowd;
  for (size_t i = 0; i < wordFormMemo().maxForms() + 500; ++i)
    crowd += (i % 1000 == 0 ? "vino Juan García ayer. Xa" : "Xa") +
             std::to_string(i * 7919 % 100000) + " ";
  for (char& ch : crowd)
    if (ch >= '0' && ch <= '9') ch = static_cast<char>('a' + (ch - '0'));
  // The crowd comes first, so that a model's last text leaves the memo
  // holding forms when the other model asks.
  const std::string texts[] = {
      crowd,
      "Ayer vi a María García en la tienda.\nel expediente de Soto, Ana consta",
      "Ayer el Sr. Juan García vino. Vino la Sra. de la Fuente ayer.",
      "seen on 5 May John Smith today\nHola Juan,\ngracias",
      "vino Juan ayer; vino Rosa ayer. We met Иван Петров at the office.",
      "ROSA GARCÍA y Ana Soto, Juan; J. Smith. Guadalupe SILVA firmó",
  };
  const CityList rosa = [](std::string_view w) { return w == "Rosa"; };
  const CityList juan = [](std::string_view w) { return w == "Juan" || w == "Soto"; };
  const CityList* lists[] = {nullptr, &rosa, &juan, &rosa};

  bool citiesMatter = false;
  const std::pair<const tinyModel*, const tinyModel*> passes[] = {
      {&model_, &fresh}, {&model_, &fresh}, {&*otherModel, &otherFresh}, {&model_, &fresh}};
  for (const auto& [kept, unkept] : passes) {
    for (const std::string& text : texts) {
      for (std::string_view lang : {"spa", "deu", "eng", ""}) {
        std::vector<std::string> langs;
        if (!lang.empty()) langs.emplace_back(lang);
        std::vector<Finding> without;
        for (const CityList* cities : lists) {
          const std::vector<Finding> want = unkept->recognizeIn(text, lang, langs, cities);
          const std::string what =
              text.substr(0, 40) + "/" + std::string(lang) + (cities ? "/cities" : "");
          expectSameFindings(kept->recognizeIn(text, lang, langs, cities), want, what);
          if (cities == nullptr) without = want;
          citiesMatter = citiesMatter || want.size() != without.size();
        }
      }
    }
  }
  EXPECT_TRUE(citiesMatter);  // else the city lists above test nothing
}

// Seeded texts of the tables' words in every case and place (sentence
// starts, line heads, after honorifics and commas, in capitals), each read
// under a language and city list drawn anew, so that a form met before is
// scored again under another table, case flag or city answer: the kept
// model must find what a model that keeps nothing finds.
TEST_F(TinyModelTest, KeptFormsFindAsFreshOnesOnSeededTexts) {
  tinyModel fresh = model_;
  fresh.memoId = 0;
  const std::vector<std::string> words = {
      "María", "maría", "MARÍA", "García", "garcía",    "Juan",   "JUAN",     "Rosa",
      "rosa",  "Ana",   "Soto",  "Fuente", "de",        "la",     "y",        "Sr.",
      "Sra.",  "Dr",    "Hola",  "May",    "may",       "Haus",   "haus",     "Casa",
      "casa",  "John",  "Smith", "J.",     "Иван",      "Петров", "Tribunal", "el",
      "vino",  "ayer",  "d'Ana", "5",      "Guadalupe", "SILVA",  "João"};
  const std::vector<std::string> gaps = {" ", " ", " ", ", ", ". ", "\n", " - ", "-", ": "};
  const CityList rosa = [](std::string_view w) { return w == "Rosa" || w == "Soto"; };
  const CityList juan = [](std::string_view w) { return w == "Juan" || w == "Casa"; };
  const CityList* lists[] = {nullptr, &rosa, &juan};
  const std::string_view langs[] = {"spa", "deu", "eng", "", "ita"};
  std::mt19937 rng(20240611);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const size_t n = 3 + rng() % 14;
    for (size_t i = 0; i < n; ++i) {
      text += words[rng() % words.size()];
      text += gaps[rng() % gaps.size()];
    }
    const std::string_view lang = langs[rng() % std::size(langs)];
    const CityList* cities = lists[rng() % std::size(lists)];
    std::vector<std::string> active;
    if (!lang.empty()) active.emplace_back(lang);
    const std::vector<Finding> want = fresh.recognizeIn(text, lang, active, cities);
    const std::vector<Finding> got = model_.recognizeIn(text, lang, active, cities);
    expectSameFindings(got, want, text + " / " + std::string(lang) + (cities ? " / cities" : ""));
  }
}

// The recognizer keeps each line's names across calls: seeded texts of a
// few lines, each met again after other lines (an honorific or a run left
// open at the end of the one before, a line feed inside an honorific),
// in texts of more or less Latin script and under other languages and city
// owners, must find what a model that keeps nothing finds.
TEST_F(TinyModelTest, KeptLinesFindAsFreshOnes) {
  tinyModel fresh = model_;
  fresh.memoId = 0;
  const std::vector<std::string> lines = {
      "María García vino ayer",
      "de la Fuente firmó",
      "Juan",
      "Soto, Ana consta",
      "ayer el Sr.",
      "Sehr geehrter",
      "Herr Smith",
      "Sig.",
      "ra Rosa García",
      "  Juan García",
      "Иван Петров и Анна",
      "Мария Иванова",
      "王 Иван",
      "d'Ana Soto y Rosa",
      "ROSA GARCÍA, JUAN",
      "Hola Juan,",
      "5 May John Smith",
      "el expediente",
      "",
      "J. Smith; Guadalupe SILVA",
  };
  const CityList rosa = [](std::string_view w) { return w == "Rosa" || w == "Soto"; };
  const auto rosaOwner = std::make_shared<int>(0), juanOwner = std::make_shared<int>(0);
  const CityList juan = [](std::string_view w) { return w == "Juan" || w == "Smith"; };
  const std::tuple<const CityList*, std::shared_ptr<const void>> lists[] = {
      {nullptr, nullptr}, {&rosa, rosaOwner}, {&juan, juanOwner}, {&rosa, nullptr}};
  const std::string_view langs[] = {"spa", "deu", "eng", ""};
  // Some texts are mostly of other scripts, where the same line reads
  // otherwise.
  std::vector<std::string> foreign;
  for (const std::string& l : lines)
    if (!l.empty() && static_cast<unsigned char>(l[0]) >= 0x80) foreign.push_back(l);
  std::mt19937 rng(20261217);
  size_t found = 0, beforeLine = 0;
  for (int round = 0; round < 1500; ++round) {
    const std::vector<std::string>& pool = rng() % 4 == 0 ? foreign : lines;
    std::string text;
    for (size_t n = 1 + rng() % 6; n > 0; --n) {
      text += pool[rng() % pool.size()];
      if (n > 1 || rng() % 2 == 0) text += '\n';
    }
    const std::string_view lang = langs[rng() % std::size(langs)];
    const auto& [cities, owner] = lists[rng() % std::size(lists)];
    std::vector<std::string> active;
    if (!lang.empty()) active.emplace_back(lang);
    const std::vector<Finding> want = fresh.recognizeIn(text, lang, active, cities);
    const std::vector<Finding> got = model_.recognizeIn(text, lang, active, cities, owner);
    expectSameFindings(got, want, text + " / " + std::string(lang) + (cities ? " / cities" : ""));
    for (const Finding& f : want) {
      const size_t lineStart = text.rfind('\n', static_cast<size_t>(f.End) - 1);
      beforeLine += lineStart != std::string::npos && f.Start <= static_cast<int64_t>(lineStart);
    }
    found += want.size();
  }
  // Else the texts hold too few names, or none that starts a line before.
  EXPECT_GT(found, 1000u);
  EXPECT_GT(beforeLine, 10u);
}

// The recognizer leaves out plain lower-case words that cannot stand in a
// name, keeping only the run each one closes: seeded lines of such words
// among names, particles, initials, commas and line feeds (lower-case lines
// too, where longer plain words are scored) must find what a walk that
// keeps every token finds.
TEST_F(TinyModelTest, QuickWalkFindsAsEveryToken) {
  const std::vector<std::string> words = {
      "María", "García", "Juan", "Soto", "ANA",  "Rosa", "John", "SMITH", "J.",  "d'Ana", "De",
      "La",    "Von",    "Sr.",  "de",   "la",   "y",    "von",  "da",    "sr",  "dr",    "a",
      "el",    "en",     "x",    "vino", "juan", "rosa", "casa", "may",   "ana", "l'ab",  "zz."};
  const std::vector<std::string> gaps = {" ", " ", " ", " ", ", ", ". ", "\n", " - ", "-"};
  std::mt19937 rng(20241217);
  size_t found = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const size_t n = 1 + rng() % 16;
    // Mostly lower-case words in some texts, so that lines read as lower case.
    const bool lowerLine = rng() % 2 == 0;
    for (size_t i = 0; i < n; ++i) {
      const size_t k = rng() % words.size();
      text += lowerLine && k < 14 && rng() % 3 != 0 ? words[14 + rng() % 19] : words[k];
      if (i + 1 < n || rng() % 2 == 0) text += gaps[rng() % gaps.size()];
    }
    const std::string_view lang = rng() % 2 == 0 ? "spa" : "";
    std::vector<std::string> langs;
    if (!lang.empty()) langs.emplace_back(lang);
    const std::vector<Finding> want =
        model_.recognizeIn(text, lang, langs, nullptr, nullptr, false);
    const std::vector<Finding> got = model_.recognizeIn(text, lang, langs, nullptr);
    ASSERT_EQ(got.size(), want.size()) << text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Start, want[i].Start) << text;
      EXPECT_EQ(got[i].End, want[i].End) << text;
      EXPECT_EQ(got[i].Score, want[i].Score) << text;
    }
    found += want.size();
  }
  EXPECT_GT(found, 1000u);  // else the texts hold too few names to tell
}

// With an owner, a word's city answer is asked once for every text that
// passes that owner, and the findings are those of a model that keeps
// nothing; another owner is asked again.
TEST_F(TinyModelTest, CityAnswersKeptForTheirOwner) {
  tinyModel fresh = model_;
  fresh.memoId = 0;
  int asked = 0;
  const CityList cities = [&](std::string_view w) {
    ++asked;
    return w == "Rosa";
  };
  const std::string text = "Ayer vi a Rosa García y a Juan Soto en la tienda.";
  const std::vector<std::string> langs = {"spa"};
  const std::vector<Finding> want = fresh.recognizeIn(text, "spa", langs, &cities);
  auto owner = std::make_shared<int>(0), other = std::make_shared<int>(0);
  auto expectWant = [&](const std::vector<Finding>& got) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Start, want[i].Start);
      EXPECT_EQ(got[i].End, want[i].End);
      EXPECT_EQ(got[i].Score, want[i].Score);
    }
  };
  asked = 0;
  expectWant(model_.recognizeIn(text, "spa", langs, &cities, owner));
  const int once = asked;
  EXPECT_GT(once, 0);
  expectWant(model_.recognizeIn(text, "spa", langs, &cities, owner));
  EXPECT_EQ(asked, once);
  expectWant(model_.recognizeIn(text, "spa", langs, &cities, other));
  EXPECT_EQ(asked, 2 * once);
  expectWant(model_.recognizeIn(text, "spa", langs, &cities));
  EXPECT_EQ(asked, 3 * once);
}

// A particle or title written in lower case between two names joins them,
// whichever it is: lower-case words that could not are passed over without
// a look at the word sets.
TEST_F(TinyModelTest, EveryParticleAndTitleJoinsAName) {
  for (const WordSet* set : {&tinyParticles, &nobleTitles}) {
    for (std::string_view joiner : *set) {
      if (inSet(tinyConjunctions, joiner)) continue;  // "y" may part two names
      const std::string text = "ayer vino Juan " + std::string(joiner) + " Fuente a casa";
      const std::vector<Finding> found = find(text);
      ASSERT_EQ(found.size(), 1u) << text;
      EXPECT_EQ(found[0].Text, "Juan " + std::string(joiner) + " Fuente") << text;
    }
  }
}

TEST_F(TinyModelTest, CaseFormsAndCommonWords) {
  EXPECT_TRUE(model_.lowerIn("casa", {"spa"}));
  EXPECT_FALSE(model_.lowerIn("haus", {"deu"}));  // capitalised more often
  EXPECT_FALSE(model_.lowerIn("casa", {"deu"}));
  EXPECT_TRUE(model_.unitCommonWord("rosa", "spa", {"spa"}));
  EXPECT_FALSE(model_.unitCommonWord("María", "spa", {"spa"}));
  EXPECT_TRUE(model_.unitCommonWord("Casa", "spa", {}));  // no name, text mass above 200
  EXPECT_EQ(model_.unitCaseForms("García", "spa", {"spa"}), std::make_pair(true, true));
  EXPECT_EQ(model_.unitCaseForms("Casa", "spa", {"spa"}), std::make_pair(false, false));
  EXPECT_TRUE(unitSkipped("¡Hola!"));
  EXPECT_TRUE(unitSkipped("December,"));
  EXPECT_FALSE(unitSkipped("María"));
}

TEST(TinyModelLoad, RequiredTablesAndFields) {
  TableSet set;
  EXPECT_FALSE(buildTinyModel(set.Source()).has_value());
  // A name table without its totals is taken as missing, never as zero.
  set.Add("names.vlb", countRows({{"ana", 10, 0}}), 2, {{"total_given", 10}});
  EXPECT_FALSE(buildTinyModel(set.Source()).has_value());
  set.Add("names.vlb", countRows({{"ana", 10, 0}}), 2,
          {{"total_given", 10}, {"total_family", "many"}});
  EXPECT_FALSE(buildTinyModel(set.Source()).has_value());
  set.Add("names.vlb", {{"ana", "\x08"}}, 1, {{"total_given", 10}, {"total_family", 5}});
  EXPECT_FALSE(buildTinyModel(set.Source()).has_value());  // one value byte only

  set.Add("names.vlb", countRows({{"ana", 10, 0}}), 2, {{"total_given", 10}, {"total_family", 5}});
  set.Add("words_spa.vlb", wordRows({{"casa", 10, 0}}), 2, {{"lang", "spa"}});  // no token count
  set.Add("words_eng.vlb", wordRows({{"house", 10, 0}}), 2, {{"tokens", 100}});
  set.Add("regions.vlb", {{"ana", "\x01\x02"}}, 2,
          {{"countries", {"ES", "MX", "AR"}}});  // too narrow
  auto m = buildTinyModel(set.Source());
  ASSERT_TRUE(m.has_value());
  EXPECT_DOUBLE_EQ(m->nameMass, 15);
  ASSERT_EQ(m->words.size(), 1u);
  EXPECT_EQ(m->words[0].first, "eng");
  EXPECT_FALSE(m->regions.has_value());
  EXPECT_TRUE(m->countries.empty());
}

TEST(TinyHelpers, CalendarWords) {
  struct Case {
    const char* key;
    bool calendar;
  } cases[] = {{"may", true},     {"mai", true},    {"maj", true},       {"jan", false},
               {"dic", false},    {"monday", true}, {"sonnabend", true}, {"febrero", true},
               {"février", true}, {"juny", true},   {"maria", false}};
  for (const auto& c : cases) EXPECT_EQ(calendarWord(c.key), c.calendar) << c.key;
  // Keys looked up as they are answer as their folding does: every month
  // name, in capitals, with a letter more or less, and words near them.
  std::vector<std::string> keys = {"marzo", "Marzo",  "MÄRZ",        "märz",     "août",   "aout",
                                   "xuño",  "o'neil", "septiembre.", "dicembre", "maggio", "agost1",
                                   "mär",   "MÄR",    "MAY",         "Mai"};
  for (const auto& [name, number] : monthNumbers()) {
    keys.push_back(name);
    keys.push_back(name + "s");
    keys.push_back(name.substr(0, name.size() - 1));
    keys.push_back(toUpper(name));
  }
  for (const std::string& key : keys) {
    const bool folded = base::utf8::Length(key) >= 4 || key == "may" || key == "mai" || key == "maj"
                            ? monthNumberOf(foldLower(key)) > 0
                            : false;
    EXPECT_EQ(calendarWord(key), inSet(tinyWeekdays, key) || folded) << key;
  }
}

TEST(TinyHelpers, LineHeadAndNumbers) {
  std::string_view t = "- Ana\nNombre: Ana\nvino Ana\n« Ana";
  EXPECT_TRUE(lineHead(t, 2));
  EXPECT_TRUE(lineHead(t, 14));
  EXPECT_FALSE(lineHead(t, 23));
  EXPECT_TRUE(lineHead(t, 29));
  EXPECT_TRUE(lineHead("Ana", 0));

  std::string_view d = "on 12 May, 2020 and Mayo x May y";
  EXPECT_TRUE(touchesNumber(d, 6, 9));  // "12 May"
  EXPECT_TRUE(touchesNumber("May, 2020", 0, 3));
  EXPECT_FALSE(touchesNumber(d, 30, 33));                // letters on both sides
  EXPECT_FALSE(touchesNumber("a 1 - - - May", 10, 13));  // more than three separators
}

TEST(TinyHelpers, LineProfiles) {
  auto lines = tinyLines("JOHN SMITH\nThe Big House\nthe cat saw a dog\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].caps);
  EXPECT_TRUE(lines[1].heading);
  EXPECT_FALSE(lines[1].caps);
  EXPECT_TRUE(lines[2].lowercase);
  EXPECT_EQ(lines[3].start, lines[3].end);
  EXPECT_EQ(tinyLines("").size(), 1u);
  EXPECT_NEAR(latinShare("abc"), 1.0, 1e-12);
  EXPECT_NEAR(latinShare("ab Ив"), 0.5, 1e-12);
  EXPECT_NEAR(latinShare("123"), 1.0, 1e-12);
}

TEST(TinyHelpers, Tokens) {
  std::string_view t = "D'Arcy l’Hôtel J. O'Neil 12 x.y";
  std::vector<std::string> got;
  for (auto [s, e] : tinyTokens(t)) got.emplace_back(t.substr(s, e - s));
  EXPECT_EQ(got, (std::vector<std::string>{"D'Arcy", "l’Hôtel", "J.", "O'Neil", "x.", "y"}));
}

TEST(TinyHelpers, Honorifics) {
  struct Case {
    const char* text;
    int64_t pos;
    int64_t want;
  } cases[] = {
      {"Sr. García", 4, 0},          {"la Sra. de la Fuente", 14, 3},
      {"Herr Müller", 5, 0},         {"sehr geehrte Frau Ott", 18, 0},
      {"vino García", 5, -1},        {"Me. Dupont", 4, 0},
      {"Mrs.Smith", 4, -1},  // no blank between
      {"Frau von der Heide", 13, 0}, {"Herr Gutenberg de Heide", 18, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(honorificStart(c.text, c.pos), c.want) << c.text;
  // The quick test reads the honorifics from the expression itself: it must
  // have understood them to turn any text away.
  EXPECT_FALSE(honorificTailPossible("vino ", 5));
  EXPECT_FALSE(honorificTailPossible("Sig ", 4));  // "Sig" needs its period
  EXPECT_TRUE(honorificTailPossible("Sig. ", 5));
  EXPECT_TRUE(titleOutsideName("Me. Dupont", 0));
  EXPECT_TRUE(titleOutsideName("Regter Botha", 0));
  EXPECT_FALSE(titleOutsideName("Sr. García", 0));
}

// The quick test before the honorific expression never turns away a text
// the expression matches.
TEST(TinyHelpers, HonorificQuickTestAsThePlainExpression) {
  const std::vector<std::string_view> pieces = {"Sr",      "SRA",      "srta",
                                                "Dña",     "DOÑA",     "don",
                                                "d",       "dª",       "Dr",
                                                "dra",     "Mr",       "MRS",
                                                "ms",      "Miss",     "mx",
                                                "Mme",     "mlle",     "M",
                                                "herr",    "Herrn",    "FRAU",
                                                "fru",     "dott",     "ssa",
                                                "Prof",    "signora",  "Signor",
                                                "senhor",  "senhora",  "senyor",
                                                "senyora", "Monsieur", "madame",
                                                "sgt",     "cpl",      "insp",
                                                "sehr",    "geehrter", "geehrte",
                                                "mnr",     "mev",      "mej",
                                                "ds",      "adv",      "regter",
                                                "Me",      "me",       "Sig",
                                                "sigg",    "ra",       "Det",
                                                "de",      "la",       "van",
                                                "der",     "von",      "del",
                                                "García",  "Ott",      "name",
                                                "home",    "x",        "mſ",
                                                "ſra",     "\u212Amr", "é",
                                                "Ñ",       "12",       ".",
                                                ". ",      " ",        "  ",
                                                "\t",      "\n",       "\v",
                                                "\f",      "\r",       ",",
                                                "(",       "-",        "'",
                                                "\xC3",    "Sig.ra",   "Sig. ra",
                                                "Sigra",   "dott.ssa", "sehr geehrter Herr",
                                                "\u00a0",  "¿",        "«",
                                                "ó",       "ñ",        "\u00aa",
                                                "D\u00aa", "\u017f",   "\u212a",
                                                "\x80",    "también",  "Grüße"};
  std::mt19937 rng(23);
  int matched = 0;
  for (int n = 0; n < 8000; ++n) {
    std::string text;
    const int parts = 1 + static_cast<int>(rng() % 9);
    for (int i = 0; i < parts; ++i) {
      // Each ASCII letter in either case.
      for (char c : pieces[rng() % pieces.size()])
        text += asciiLetter(static_cast<unsigned char>(c)) && rng() % 4 == 0
                    ? static_cast<char>(c ^ 0x20)
                    : c;
      if (rng() % 3 == 0) text += rng() % 2 ? "." : " ";
    }
    for (size_t pos = 0; pos <= text.size(); ++pos) {
      const int64_t want = honorificStart(text, static_cast<int64_t>(pos), false);
      ASSERT_EQ(honorificStart(text, static_cast<int64_t>(pos)), want)
          << "text \"" << text << "\" at " << pos;
      matched += want >= 0;
    }
  }
  EXPECT_GT(matched, 2000);  // the texts hold honorifics enough to test
}

struct Expect {
  std::string text;
  double score;
};

std::vector<Expect> simplify(const std::vector<Finding>& f) {
  std::vector<Expect> out;
  for (const auto& x : f) out.push_back({x.Text, x.Score});
  return out;
}

void expectFindings(const std::vector<Finding>& got, const std::vector<Expect>& want,
                    const std::string& what) {
  auto g = simplify(got);
  ASSERT_EQ(g.size(), want.size()) << what << (g.empty() ? "" : ": first " + g[0].text);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(g[i].text, want[i].text) << what;
    EXPECT_DOUBLE_EQ(g[i].score, want[i].score) << what;
  }
}

TEST_F(TinyModelTest, RecognizerCases) {
  struct Case {
    const char* what;
    const char* text;
    std::string lang;
    std::vector<Expect> want;
  } cases[] = {
      {"two known names", "Ayer vi a María García en la tienda.", "spa", {{"María García", 0.8}}},
      {"inverted", "el expediente de Soto, Ana consta", "spa", {{"Soto, Ana", 0.7}}},
      {"honorific", "Ayer el Sr. García vino.", "spa", {{"Sr. García", 0.7}}},
      {"title outside", "Ayer Me. García vino.", "spa", {{"García", 0.7}}},
      {"two names after honorific", "Ayer el Sr. Juan García vino.", "spa", {{"Juan García", 0.8}}},
      {"particles after honorific",
       "Vino la Sra. de la Fuente ayer.",
       "spa",
       {{"Sra. de la Fuente", 0.7}}},
      {"institution", "ante el Tribunal García ayer", "spa", {}},
      {"month after day, English", "seen on 5 May John Smith today", "eng", {{"John Smith", 0.8}}},
      {"month after day, Spanish",
       "seen on 5 May John Smith today",
       "spa",
       {{"May John Smith", 0.8}}},
      {"greeting at line head", "Hola Juan,\ngracias", "spa", {{"Juan", 0.7}}},
      {"strong lone name", "vino Juan ayer", "spa", {{"Juan", 0.4}}},
      {"Cyrillic pair", "We met Иван Петров at the office.", "eng", {{"Иван Петров", 0.65}}},
      {"long Han word", "We met 王小明先生好 at the office.", "eng", {}},
      {"initial and family name", "firmado por J. Smith ayer", "spa", {{"J. Smith", 0.7}}},
      {"lone common name word", "vino Rosa ayer", "spa", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> langs = {c.lang};
    expectFindings(model_.recognizeIn(c.text, c.lang, langs, nullptr), c.want, c.what);
  }
}

// An elided article that ends the text leaves an empty word: nothing past
// the text is read (the text sits at the end of its own allocation, where
// the address sanitizer sees a read past it), and what follows the view
// changes nothing.
TEST_F(TinyModelTest, ElidedArticleEndingTheText) {
  for (std::string_view tail : {"l\u2019", "d\u2019", "L'", "l\u2019."}) {
    const std::string text = std::string("Je vois ") + std::string(tail);
    auto exact = std::make_unique<char[]>(text.size());
    std::copy(text.begin(), text.end(), exact.get());
    const std::string longer = text + "Xavier Dupont";
    const std::vector<Finding> alone = find({exact.get(), text.size()}, "fra", {"fra"});
    EXPECT_EQ(find(std::string_view(longer).substr(0, text.size()), "fra", {"fra"}).size(),
              alone.size())
        << tail;
  }
}

// The thread keeps a line's buffers from text to text: a text's names must
// be those a thread that read nothing before finds, after texts whose runs
// stay open to their end and after a line too long for the buffers to be
// kept.
TEST_F(TinyModelTest, KeptLineRoomFindsAsANewThread) {
  std::string longLine;
  for (int i = 0; i < 1500; ++i) longLine += "vino Juan Garc\u00eda ";
  const std::string texts[] = {
      "Ayer vi a Mar\u00eda Garc\u00eda",
      "la Sra. de la Fuente\nde la Fuente vino",
      longLine,
      "Hola Juan,\ngracias. ROSA GARC\u00cdA y Ana Soto, Juan; J. Smith",
      "Ayer vi a Mar\u00eda Garc\u00eda",
  };
  auto spans = [](const std::vector<Finding>& found) {
    std::vector<std::tuple<int64_t, int64_t, double>> out;
    for (const Finding& f : found) out.emplace_back(f.Start, f.End, f.Score);
    return out;
  };
  for (const std::string& text : texts) {
    std::vector<Finding> fresh;
    std::thread([&] { fresh = find(text); }).join();
    EXPECT_EQ(spans(find(text)), spans(fresh)) << text.substr(0, 40);
  }
}

TEST_F(TinyModelTest, FindingFields) {
  std::string_view text = "Ayer vi a María García.";
  auto f = find(text);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].Type, "NAME");
  EXPECT_EQ(f[0].Source, "tiny:name");
  EXPECT_EQ(text.substr(f[0].Start, f[0].End - f[0].Start), "María García");
  EXPECT_TRUE(f[0].Locale.empty());
}

TEST_F(TinyModelTest, SentenceStartWeakensALoneWord) {
  // "Rosa" mid-sentence is a capitalised word; after a full stop it is weak.
  tinyWord mid = score("rosa", "spa", true);
  tinyWord first = score("rosa", "spa", false, true);
  EXPECT_LT(first.score, mid.score);
  EXPECT_TRUE(find("Fin. Rosa.").empty());
}

TEST_F(TinyModelTest, NameRegions) {
  struct Case {
    const char* name;
    const char* locale;
    const char* want;
  } cases[] = {
      {"Guadalupe García", "es", "es_MX"},
      {"María García", "es", "es"},  // the default country keeps its prior
      {"Guadalupe", "pt", ""},       // points outside Portuguese countries
      {"Guadalupe", "es_MX", ""},    // only default-country locales are refined
      {"Guadalupe", "es_ES", ""},    // not one of the region locales
      {"João Silva", "pt", ""},      // equal priors, equal evidence
      {"John", "fr", ""},            // no regions for French
      {"Zzz", "es", ""},             // no word found
      {"John", "es", ""},            // points outside Spanish countries
  };
  for (const auto& c : cases)
    EXPECT_EQ(model_.nameRegion(c.name, c.locale), c.want) << c.name << " " << c.locale;
}

}  // namespace
}  // namespace velisk::lite

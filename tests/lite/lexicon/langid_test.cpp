#include "lite/lexicon/langid.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <stdexcept>

#include "base/utf8.h"
#include "lite/lexicon/tiny.h"
#include "lite/lexicon/tiny_text.h"
#include "tiny_fixture.h"

namespace velisk::lite {
namespace {

using namespace testing;

std::vector<tools::VlbEntry> probs(std::initializer_list<std::pair<const char*, int>> rows) {
  std::vector<tools::VlbEntry> out;
  for (auto [k, v] : rows) out.push_back({k, std::string(1, static_cast<char>(v))});
  return out;
}

base::OrderedJson meta(const char* lang, int unk) {
  return {{"kind", "langid"}, {"lang", lang}, {"unk", unk}};
}

// Tiny identification tables: each language knows a handful of words.
class LangIdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_.Add("langid_spa.vlb",
             probs({{"el", 30},
                    {"la", 30},
                    {"de", 25},
                    {"que", 30},
                    {"es", 35},
                    {"una", 35},
                    {"casa", 60},
                    {"perro", 70},
                    {"grande", 60},
                    {"y", 30},
                    {"en", 30}}),
             1, meta("spa", 180));
    set_.Add("langid_cat.vlb",
             probs({{"el", 32},
                    {"la", 30},
                    {"de", 25},
                    {"que", 32},
                    {"és", 35},
                    {"una", 36},
                    {"casa", 62},
                    {"gos", 70},
                    {"gran", 60},
                    {"i", 30},
                    {"amb", 40}}),
             1, meta("cat", 180));
    set_.Add("langid_nld.vlb",
             probs({{"de", 25},
                    {"het", 30},
                    {"een", 30},
                    {"is", 35},
                    {"huis", 60},
                    {"groot", 60},
                    {"en", 30},
                    {"die", 40},
                    {"hond", 60}}),
             1, meta("nld", 180));
    set_.Add("langid_dan.vlb",
             probs({{"det", 30},
                    {"er", 30},
                    {"et", 30},
                    {"hus", 60},
                    {"stort", 60},
                    {"og", 30},
                    {"hund", 60}}),
             1, meta("dan", 180));
    set_.Add("langid_eng.vlb", probs({{"the", 25}, {"house", 60}, {"is", 35}, {"big", 60}}), 1,
             {{"kind", "langid"}});  // no "unk": left out
    auto idx = buildLangIndex(set_.Source());
    ASSERT_TRUE(idx.has_value());
    index_ = std::move(*idx);
  }

  std::vector<std::string> detect(std::string_view text) {
    return LanguageDetector(&index_).Detect(text);
  }
  std::vector<std::string> fake(std::string_view text) {
    return LanguageDetector(&index_).FakeLocales(text);
  }

  TableSet set_;
  langIndex index_;
};

TEST_F(LangIdTest, IndexInLanguageOrder) {
  EXPECT_EQ(index_.langs, (std::vector<std::string>{"spa", "cat", "nld", "dan"}));
  ASSERT_TRUE(index_.rows.contains("casa"));
  EXPECT_EQ(index_.rows.at("casa")[2], index_.unk[2]);  // Dutch lacks it: its unknown value
  EXPECT_NEAR(index_.unk[0], vlbLogprob(180), 1e-12);
}

TEST_F(LangIdTest, TooLittleEvidence) {
  EXPECT_TRUE(index_.detectLanguages("la casa").empty());                      // two known words
  EXPECT_TRUE(index_.detectLanguages("la casa xx yy zz qq ww vv").empty());    // 2 of 8 known
  EXPECT_FALSE(index_.detectLanguages("la casa grande xx yy zz qq").empty());  // 3 of 7 known
  EXPECT_TRUE(LanguageDetector(nullptr).Detect("la casa grande es una casa").empty());
}

TEST_F(LangIdTest, LocalesOfTheGuesses) {
  // Catalan, with Spanish far behind.
  EXPECT_EQ(detect("el gos és gran i la casa és gran amb una"),
            (std::vector<std::string>{"ca", "es"}));
  // Spanish, and Catalan only while its own sentences give it weight.
  EXPECT_EQ(detect("el perro es grande y la casa es grande."),
            (std::vector<std::string>{"es", "es_MX"}));
  EXPECT_EQ(detect("el perro es grande y la casa es grande. la casa es una casa grande y el perro "
                   "es grande. "
                   "el gos és gran."),
            (std::vector<std::string>{"es", "es_MX", "ca"}));
}

// A language alone in an index gives its own locales, in order: three, two
// of which one is another language's, one, or none.
TEST(LangIdLocales, OfEachLanguage) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"eng", {"en", "en_GB", "en_US"}},
      {"glg", {"gl", "es"}},
      {"por", {"pt_PT", "pt_BR"}},
      {"deu", {"de"}},
      {"dan", {}},
  };
  for (const auto& [lang, locales] : cases) {
    TableSet set;
    set.Add("langid_" + std::string(lang) + ".vlb", probs({{"aa", 30}, {"bb", 30}, {"cc", 30}}), 1,
            meta(lang, 180));
    const auto idx = buildLangIndex(set.Source());
    ASSERT_TRUE(idx.has_value()) << lang;
    EXPECT_EQ(LanguageDetector(&*idx).Detect("aa bb cc aa bb"), locales) << lang;
  }
}

// Two-letter codes only, as written; a locale list gives each language
// once, in order, and the default list none.
TEST(LangIdLocales, ThreeLetterCodes) {
  const std::pair<std::string_view, std::string_view> codes[] = {
      {"en", "eng"}, {"sv", "swe"}, {"pt", "por"}, {"e", ""},   {"eng", ""},
      {"", ""},      {"EN", ""},    {"xx", ""},    {"en_", ""}, {"n", ""},
  };
  for (auto [two, three] : codes) EXPECT_EQ(lang3Code(two), three) << two;
  EXPECT_EQ(localeLangs3({"es_MX", "ca", "es", "eu_ES", "x", "sv"}),
            (std::vector<std::string>{"spa", "cat", "eus", "swe"}));
  EXPECT_TRUE(localeLangs3({"xx", "yy"}).empty());
  EXPECT_TRUE(localeLangs3(defaultLocales).empty());
}

TEST_F(LangIdTest, SentencesWithoutVotes) {
  // Sentences of three known words cast no vote: the best language gets the
  // whole known-word count and the others nothing.
  auto g = index_.detectLanguages("el perro grande. la casa grande.");
  ASSERT_FALSE(g.empty());
  EXPECT_EQ(g[0].Lang, "spa");
  EXPECT_EQ(g[0].Confidence, 1);
  for (size_t i = 1; i < g.size(); ++i) EXPECT_EQ(g[i].Confidence, 0) << g[i].Lang;
}

TEST_F(LangIdTest, DutchDanishAndAfrikaans) {
  const char* dutch = "het huis is groot en de hond is groot en een huis";
  EXPECT_EQ(LanguageDetector(&index_).Lang(dutch), "nld");
  EXPECT_TRUE(detect(dutch).empty());
  EXPECT_TRUE(fake(dutch).empty());
  // Afrikaans read as Dutch: known Dutch-looking words, Afrikaans evidence.
  const char* afrikaans =
      "die huis is groot en die hond is groot. ek sal jy baie vra, 'n groot huis vir hulle.";
  EXPECT_EQ(LanguageDetector(&index_).Lang(afrikaans), "nld");
  EXPECT_EQ(fake(afrikaans), (std::vector<std::string>{"af_ZA"}));
  const char* danish = "det er et stort hus og det er en stort hund";
  EXPECT_TRUE(detect(danish).empty());
  EXPECT_EQ(fake(danish), (std::vector<std::string>{"da"}));
}

TEST(LangIdText, SentencesAndWords) {
  EXPECT_EQ(langSentences("Hola. Adiós!\nSí; no 3.5 ok?"),
            (std::vector<std::string>{"Hola", " Adiós", "Sí", " no 3.5 ok"}));
  EXPECT_EQ(langWords("L'Hôtel-de-Ville, rock'n'roll-- it’s 3 Über"),
            (std::vector<std::string>{"l'hôtel-de-ville", "rock'n'roll", "it’s", "über"}));
  // Capitals of the whole ASCII range, words past 32 bytes, and words whose
  // only non-ASCII part is a closing ’.
  EXPECT_EQ(langWords("ZAGREB Az QUIZ dogs’ JAZZ’ "
                      "Pneumonoultramicroscopic-Silicovolcanoconiosis-Z"),
            (std::vector<std::string>{"zagreb", "az", "quiz", "dogs", "jazz",
                                      "pneumonoultramicroscopic-silicovolcanoconiosis-z"}));
  EXPECT_TRUE(buildLangIndex(TableSet().Source()) == std::nullopt);
}

TEST(LangIdRegions, LangRoot) {
  EXPECT_EQ(langRoot("pt-BR"), "pt");
  EXPECT_EQ(langRoot("ES_mx"), "es");
  EXPECT_EQ(langRoot("sv"), "sv");
  EXPECT_EQ(langRoot(""), "");
}

Finding finding(std::string type, std::string source, std::string text, std::string locale = "") {
  Finding f;
  f.Type = std::move(type);
  f.Source = std::move(source);
  f.Text = std::move(text);
  f.Locale = std::move(locale);
  return f;
}

TEST(LangIdRegions, RegionOfFindings) {
  struct Case {
    Finding f;
    const char* want;
  } cases[] = {
      {finding("ID", "regex:br_cpf", "x", "it"), "it"},
      {finding("ID", "regex:br_cpf", "x"), "pt_BR"},
      {finding("ID", "regex:pt_cc", "x"), "pt_PT"},
      {finding("ID", "regex:pt_cc_x", "x"), ""},
      {finding("ID", "regex:mx_curp", "x"), "es_MX"},
      {finding("ID", "regex:uk_nino", "x"), "en_GB"},
      {finding("ID", "regex:us_ssn", "x"), "en_US"},
      {finding("PHONE", "phone", "+55 11 91234-5678"), "pt_BR"},
      {finding("PHONE", "phone", "+1 212 555 0100"), "en_US"},
      {finding("PHONE", "phone", " 0034 912 345 678"), "es"},
      {finding("PHONE", "phone", "912 345 678"), ""},
      {finding("ADDRESS", "address", "Rua A, 01310-100 São Paulo"), "pt_BR"},
      {finding("NAME", "tiny:name", "Ana"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(regionOf(c.f), c.want) << c.f.Source << " " << c.f.Text;

  std::vector<Finding> fs = {finding("ID", "regex:mx_curp", "x"),
                             finding("ID", "regex:br_cpf", "x"),
                             finding("ID", "regex:br_cnpj", "x")};
  EXPECT_EQ(refineRegion(fs, "es"), "es_MX");  // Brazilian findings do not count for Spanish
  EXPECT_EQ(refineRegion(fs, "pt"), "pt_BR");
  EXPECT_EQ(refineRegion(fs, ""), "pt_BR");  // any language: most counted
  EXPECT_EQ(refineRegion(fs, "fr"), "fr");
  EXPECT_EQ(
      refineRegion({finding("ID", "regex:br_cpf", "x"), finding("ID", "regex:pt_cc", "x")}, "pt"),
      "pt_BR");  // tie: smaller in byte order
}

TEST(LangIdRegions, SouthAfrica) {
  EXPECT_EQ(zaRegion("anything", {}, "af"), "af_ZA");
  EXPECT_EQ(zaRegion("Call +27 82 123 4567", {}, "es"), "es");
  EXPECT_EQ(zaRegion("Call +27 82 123 4567", {}, "en"), "en_ZA");
  EXPECT_EQ(zaRegion("Call 082 123 4567", {}, "en"), "en");
  EXPECT_EQ(zaRegion("Call +27 82 123 4567", {}, ""), "en_ZA");

  struct Case {
    const char* text;
    int points;
  } cases[] = {
      {"ID 8001015009087", 2},
      {"ID 8001015009088", 0},
      {"see www.example.co.za", 2},
      {"Acme (Pty) Ltd", 2},
      {"pay R 1 250,00", 1},
      {"Durban, Durban and Pretoria and Soweto", 2},
      {"Sandton", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(zaEvidence(c.text, {}), c.points) << c.text;
  EXPECT_EQ(zaEvidence("nothing", {finding("ID", "regex:za_id", "x")}), 2);

  EXPECT_TRUE(afrikaansText("Ek sal vir jou 'n brief skryf, asseblief."));
  EXPECT_FALSE(afrikaansText("Ik zal voor jou een brief schrijven, alsjeblieft."));
}

// The one-walk sentence words against the words of each sentence cut
// first: terminators before blanks, digits and letters, at the very end,
// inside runs of marks and apostrophes, in short texts and in texts of many
// 64-byte blocks, past the window's size too.
TEST(LangIdText, SentenceWordsAsEachSentencesWords) {
  std::mt19937 rng(5);
  const std::vector<std::string> parts = {"ab",     "Ü", "x",      " ",    " ",      "\t", "\n",
                                          ".",      "!", "?",      ";",    "3",      "'",  "-",
                                          "\u2019", ",", "\u0301", "\xc3", "\u00a0", "5.1"};
  int cuts = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string t;
    const unsigned most = i % 20 == 0 ? 3000 : 20;
    for (int n = static_cast<int>(rng() % most); n >= 0; --n) t += parts[rng() % parts.size()];
    std::vector<std::vector<std::string>> want;
    for (const std::string& sentence : langSentences(t)) {
      std::vector<std::string> words = langWords(sentence);
      if (!words.empty()) want.push_back(std::move(words));
    }
    ASSERT_EQ(langSentenceWords(t), want) << t;
    cuts += want.size() > 1;
  }
  EXPECT_GT(cuts, 500);  // texts of several sentences are met
}

// The words of random texts as a walk over their code points cuts and
// lowers them: runs of ASCII letters of either case across sixteen-byte
// steps, joined by apostrophes and hyphens, letters, marks and quotes
// beyond ASCII, and bytes that are not UTF-8.
TEST(LangIdText, WordsAsACodePointWalk) {
  const auto plain = [](std::string_view text) {
    std::vector<std::string> out;
    const auto cont = [](char32_t c) {
      return isLetter(c) || isMark(c) || c == '\'' || c == U'\u2019' || c == '-';
    };
    for (size_t i = 0; i < text.size();) {
      const auto r = base::utf8::Decode(text, i);
      if (!isLetter(r.cp)) {
        i += r.len;
        continue;
      }
      const size_t start = i;
      bool ascii = true;
      for (; i < text.size();) {
        const auto n = base::utf8::Decode(text, i);
        if (!cont(n.cp)) break;
        ascii = ascii && n.cp < 0x80;
        i += n.len;
      }
      std::string_view w = text.substr(start, i - start);
      while (w.ends_with('-') || w.ends_with('\'') || w.ends_with("\u2019"))
        w.remove_suffix(w.ends_with("\u2019") ? 3 : 1);
      std::string low(w);
      if (ascii) {
        for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      } else {
        low = nfcLower(w);
      }
      out.push_back(low);
    }
    return out;
  };
  const std::vector<std::string> parts = {"a",
                                          "Z",
                                          "AbCdEfGhIjKlMnOp",
                                          "qrstuvwxyzABCDEFGHIJ",
                                          "@",
                                          "[",
                                          "`",
                                          "{",
                                          "'",
                                          "-",
                                          "\u2019",
                                          " ",
                                          ".",
                                          "\n",
                                          "9",
                                          "\u00c9",
                                          "ß",
                                          "\u00c0",
                                          "\u00d7",
                                          "\u00de",
                                          "\u00f7",
                                          "\u00ff",
                                          "\u00b5",
                                          "\u0141",
                                          "\u03a3",
                                          "\u0301",
                                          "\xc3",
                                          "\u00a0"};
  std::mt19937 rng(47);
  for (int round = 0; round < 3000; ++round) {
    std::string t;
    // Now and then a text of many 64-byte blocks, past the window's size,
    // or one that a word ends at the end of a block.
    const unsigned most = round % 25 == 0 ? 700 : 24;
    for (int n = static_cast<int>(rng() % most); n >= 0; --n) t += parts[rng() % parts.size()];
    if (round % 7 == 0) t.resize((t.size() + 63) / 64 * 64, 'Q');
    ASSERT_EQ(langWords(t), plain(t)) << t;
  }
}

// The table against a map fed the same writes: words of every length up to
// past a record's padding, words that are prefixes of others, enough of them
// to grow the table several times, and words it never got.
TEST(LangRows, AnswersAsAMap) {
  constexpr size_t kLangs = 3;
  langRows rows(kLangs);
  std::map<std::string, std::array<float, kLangs>> want;
  auto set = [&](const std::string& w, size_t lang, float p) {
    rows.set(w, lang, p);
    auto [it, fresh] = want.try_emplace(w);
    if (fresh) it->second.fill(std::nanf(""));
    it->second[lang] = p;
  };
  for (int i = 0; i < 5000; ++i) {
    std::string w = "w" + std::to_string(i * 7919 % 10007);
    w.append(static_cast<size_t>(i % 13), 'x');
    set(w, static_cast<size_t>(i) % kLangs, -0.5f * static_cast<float>(i));
    if (i % 3 == 0) set(w, (static_cast<size_t>(i) + 1) % kLangs, 1.0f / static_cast<float>(i + 1));
  }
  set("", 0, -1);
  set("é", 2, -2);
  EXPECT_EQ(rows.size(), want.size());
  for (const auto& [w, row] : want) {
    langRow got = rows.find(w);
    ASSERT_TRUE(got) << w;
    for (size_t j = 0; j < kLangs; ++j) {
      if (std::isnan(row[j])) {
        EXPECT_TRUE(std::isnan(got[j])) << w << " " << j;
      } else {
        EXPECT_EQ(got[j], row[j]) << w << " " << j;
      }
    }
    // One byte less, one more (a zero byte too, which a short key's own
    // padding holds): never in the table unless the map has them.
    for (const std::string& near :
         {w.substr(0, w.size() ? w.size() - 1 : 0), w + "x", w + "\xff", w + std::string(1, '\0')})
      EXPECT_EQ(rows.contains(near), want.contains(near)) << near;
  }
  EXPECT_FALSE(langRows(kLangs).contains("w1"));
  EXPECT_THROW(rows.at("absent"), std::out_of_range);
}

// Rows of no languages still keep their words; the row copy and the empty
// key's copy are then of no bytes, from pointers that may be null (the
// sanitizer build checks those copies).
TEST(LangRows, KeepsWordsWithoutLanguages) {
  langRows rows(0);
  rows.set(std::string_view(), 0, -1);
  rows.set("w", 0, -1);
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows.contains(""));
  EXPECT_TRUE(rows.contains("w"));
  EXPECT_FALSE(rows.contains("x"));
}

using testing::TableSet;

// Each word's log-probability in each language, NaN where the language's
// table lacks it, as the tables were written.
using plainRows = std::map<std::string, std::vector<double>, std::less<>>;

// The guesses as a plain loop over the languages and the words of each
// sentence makes them.
std::vector<LangGuess> plainGuesses(const langIndex& idx, const plainRows& rows,
                                    std::string_view text) {
  const size_t n = idx.langs.size();
  std::vector<double> totals(n, 0), weight(n, 0);
  size_t words = 0, known = 0;
  for (const std::vector<std::string>& sentence : langSentenceWords(text)) {
    std::vector<double> sums(n, 0);
    size_t sentKnown = 0;
    for (const std::string& w : sentence) {
      ++words;
      const auto row = rows.find(w);
      sentKnown += row != rows.end();
      for (size_t j = 0; j < n; ++j)
        sums[j] += row == rows.end() || std::isnan(row->second[j]) ? idx.unk[j] : row->second[j];
    }
    known += sentKnown;
    for (size_t j = 0; j < n; ++j) totals[j] += sums[j];
    if (sentKnown > 3)
      weight[std::max_element(sums.begin(), sums.end()) - sums.begin()] += sentKnown;
  }
  if (known < 3 || known < 0.4 * words) return {};
  const size_t best = std::max_element(totals.begin(), totals.end()) - totals.begin();
  if (weight[best] == 0) weight[best] = known;
  std::vector<LangGuess> out;
  for (size_t j = 0; j < n; ++j)
    out.push_back({idx.langs[j], j == best ? 1.0 : std::min(weight[j] / weight[best], 1.0)});
  std::stable_sort(out.begin(), out.end(), [](const LangGuess& a, const LangGuess& b) {
    return a.Confidence > b.Confidence;
  });
  return out;
}

// Random tables of an odd and an even number of languages, up to every one,
// each best at a share of the words, and random texts of sentences leaning
// to one language, with words none knows, of every length from one to past
// two eight-byte steps and past 32 bytes, of ASCII, of Latin-1 letters and
// of a letter beyond, and with capitals: the same guesses, in the same
// order, as the plain loop.
TEST(LangIdGuesses, AsThePlainLoop) {
  std::mt19937 rng(11);
  for (size_t langCount : {1, 2, 3, 5, 8, 16}) {
    std::vector<std::string> pool;
    for (int i = 0; i < 48; ++i) {
      std::string w(1, static_cast<char>('a' + i % 26));
      for (int k = 0; k < i % 18; ++k) w += static_cast<char>('a' + (i * 7 + k * 3) % 26);
      pool.push_back(w);
    }
    const char* const wide[] = {"é", "ß", "ñ", "ł"};
    for (int i = 0; i < 16; ++i) {
      std::string w = pool[static_cast<size_t>(i * 5 % 48)] + wide[i % 4];
      if (i % 3 == 0) w += pool[47] + pool[46];
      pool.push_back(w);
    }
    TableSet set;
    plainRows plain;
    for (size_t l = 0; l < langCount; ++l) {
      std::vector<tools::VlbEntry> rows;
      for (size_t i = 0; i < pool.size(); ++i) {
        const int v = i % langCount == l ? rng() % 40 + 10 : rng() % 150 + 60;
        if (rng() % 4 != 0) {
          rows.push_back({pool[i], std::string(1, static_cast<char>(v))});
          auto [it, fresh] = plain.try_emplace(pool[i], langCount, std::nan(""));
          it->second[l] = static_cast<float>(vlbLogprob(static_cast<uint8_t>(v)));
        }
      }
      set.Add("langid_" + std::string(tinyLangs[l]) + ".vlb", std::move(rows), 1,
              {{"kind", "langid"}, {"unk", static_cast<int>(rng() % 60 + 150)}});
    }
    auto idx = buildLangIndex(set.Source());
    ASSERT_TRUE(idx.has_value());
    ASSERT_EQ(idx->langs.size(), langCount);
    int votes = 0;
    for (int t = 0; t < 300; ++t) {
      std::string text;
      for (int k = static_cast<int>(rng() % 6); k >= 0; --k) {
        const size_t lean = rng() % langCount;
        for (int w = static_cast<int>(rng() % 9); w >= 0; --w) {
          size_t i = rng() % pool.size();
          if (rng() % 5 != 0) i = i / langCount * langCount + lean;
          // Capitals of ASCII letters and of the Latin-1 ones, 0x20 below.
          const std::string& word = i < pool.size() ? pool[i] : "nadie";
          for (size_t b = 0; b < word.size(); ++b) {
            const auto c = static_cast<unsigned char>(word[b]);
            const bool latin1 = b > 0 && static_cast<unsigned char>(word[b - 1]) == 0xC3 &&
                                c >= 0xA0 && c != 0xB7 && c != 0xBF;
            const bool raise = ((c >= 'a' && c <= 'z') || latin1) && rng() % 3 == 0;
            text += static_cast<char>(raise ? c - 0x20 : c);
          }
          text += rng() % 4 == 0 ? ", " : " ";
        }
        text += rng() % 2 == 0 ? ". " : "\n";
      }
      const std::vector<LangGuess> want = plainGuesses(*idx, plain, text),
                                   got = idx->detectLanguages(text);
      ASSERT_EQ(got.size(), want.size()) << langCount << ": " << text;
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].Lang, want[i].Lang) << langCount << ": " << text;
        EXPECT_EQ(got[i].Confidence, want[i].Confidence) << langCount << ": " << text;
      }
      votes += want.size() > 1 && want[1].Confidence > 0;
    }
    if (langCount > 1) {
      EXPECT_GT(votes, 30) << langCount;  // sentences vote for several languages
    }
  }
}

}  // namespace
}  // namespace velisk::lite

#include "lite/recognizers/names.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <ranges>
#include <string>

#include "base/utf8.h"
#include "lite/core/matches.h"
#include "lite/core/pattern.h"
#include "lite/text/runes.h"

#include "lite/recognizers/registry.h"
#include "name_model_fake.h"

namespace velisk::lite {
namespace {

FakeNameModel& Model() {
  static FakeNameModel m = [] {
    FakeNameModel f;
    f.words["customer"] = {.given = 0, .family = 0, .text = 400, .lowerShare = 0.95};
    f.words["thanks"] = {.given = 0, .family = 3, .text = 900, .lowerShare = 0.9};
    f.words["smith"] = {.given = 2, .family = 800, .text = 40, .lowerShare = 0.1};
    f.words["rose"] = {.given = 600, .family = 50, .text = 300, .lowerShare = 0.85};
    return f;
  }();
  return m;
}

// Findings of the three recognizers as "text|source|score".
std::vector<std::string> Names(const std::string& text, const nameModelView* model) {
  Scan scan(text);
  std::vector<std::string> out;
  for (const RecognizerPtr& r : nameRecognizersWith(model)) {
    for (const Finding& f : r->Recognize(scan)) {
      EXPECT_EQ(f.Type, "NAME");
      EXPECT_EQ(f.Text, text.substr(f.Start, f.End - f.Start));
      out.push_back(f.Text + "|" + f.Source + "|" + std::to_string(f.Score).substr(0, 3));
    }
  }
  return out;
}

using V = std::vector<std::string>;

TEST(NameRecognizers, Honorifics) {
  struct Case {
    std::string text;
    V want;
  } cases[] = {
      {"Call Dr. Smith today", {"Dr. Smith|regex:honorific|0.6"}},
      {"Sra. María José Ortega vino", {"Sra. María José Ortega|regex:honorific|0.6"}},
      {"Dr Prof", {}},  // a chain of titles, no name
      {"Dr. Prof. Ing.", {}},
      {"Mr Customer", {}},  // a common word never seen as a name
      {"Frau Müller-Lüdenscheidt kam", {"Frau Müller-Lüdenscheidt|regex:honorific|0.6"}},
      {"Dr. O’Brien”", {"Dr. O’Brien|regex:honorific|0.6"}},  // the curly quote ends it
      {"Mrs\tJones\nSmith", {"Mrs\tJones|regex:honorific|0.6"}},
      {"Mnr. van der Merwe", {"Mnr. van der Merwe|regex:honorific_za|0.6"}},
      {"mev. Botha", {"mev. Botha|regex:honorific_za|0.6"}},
      {"mev Botha", {}},  // lower-case titles need their dot
      {"Ds. Jan Botha preek", {"Jan Botha|regex:honorific_za_name|0.6"}},
      {"regter Van Zyl", {"Van Zyl|regex:honorific_za_name|0.6"}},
      {"Me. Customer", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Names(c.text, &Model()), c.want) << c.text;
}

TEST(NameRecognizers, AnchoredExpressions) {
  struct Case {
    std::string text;
    V want;
  } cases[] = {
      {"Dear Anna Smith,", {"Anna Smith|regex:anchored_name|0.7"}},
      {"Dear Customer,", {}},
      {"Estimada Sra. García López:",
       {"Sra. García López|regex:honorific|0.6", "García López|regex:anchored_name|0.7"}},
      {"SEHR GEEHRTER Herr Weber",
       {"Herr Weber|regex:honorific|0.6", "Weber|regex:anchored_name|0.7"}},
      {"Dear Anna\nSmith", {"Anna|regex:anchored_name|0.7"}},  // never across a line break
      {"Dear “Anna”", {}},
      {"Nombre: Juan Pérez de la Torre", {"Juan Pérez|regex:anchored_name|0.8"}},
      {"surname - Okafor", {"Okafor|regex:anchored_name|0.8"}},
      {"Kind regards,\n\nJane Doe\nACME", {"Jane Doe|regex:anchored_name|0.7"}},
      {"Regards,\nThanks", {}},                              // mostly lower case, rarely a name
      {"Regards,\nRose", {"Rose|regex:anchored_name|0.7"}},  // often a name too
      {"Regards,\nSmith", {"Smith|regex:anchored_name|0.7"}},
      {"Regards,\nThanks Team", {"Thanks Team|regex:anchored_name|0.7"}},
      {"Atentamente,\nDepartamento de Ventas", {}},
      {"Saludos,\nEquipo Soporte", {}},
      {"Mit freundlichen Grüßen\nKlaus Berger", {"Klaus Berger|regex:anchored_name|0.7"}},
      // The long s matches "s" but stays itself in lower case: the formula
      // counts only where the text holds it in full elsewhere.
      {"\xC5\xBFincerely,\nJane Doe", {}},
      {"\xC5\xBFincerely,\nJane Doe\nsincerely", {"Jane Doe|regex:anchored_name|0.7"}},
      // The Afrikaans title needs the text to be Afrikaans.
      {"Hello me. Smith here", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Names(c.text, &Model()), c.want) << c.text;
}

// Without a name model only the title-chain test remains.
TEST(NameRecognizers, WithoutModelSingleWordsPass) {
  EXPECT_EQ(Names("Dear Customer,", nullptr), V{"Customer|regex:anchored_name|0.7"});
  EXPECT_EQ(Names("Regards,\nThanks", nullptr), V{"Thanks|regex:anchored_name|0.7"});
  EXPECT_EQ(Names("Dr Prof", nullptr), V{});
  EXPECT_EQ(validateHonorificName("Dr", nullptr), ValidationResult::Invalid);
  EXPECT_EQ(validateHonorificName("Dr Ana", nullptr), ValidationResult::Neutral);
}

TEST(NameRecognizers, Helpers) {
  EXPECT_TRUE(isGenericNameHead("Administración General"));
  EXPECT_TRUE(isGenericNameHead("TEAM Blue"));
  EXPECT_FALSE(isGenericNameHead("Teamster Joe"));
  EXPECT_FALSE(isGenericNameHead(""));
  EXPECT_TRUE(lowercaseWord("Thanks,", &Model()));
  EXPECT_FALSE(lowercaseWord("Rose", &Model()));  // too often a name
  EXPECT_FALSE(lowercaseWord("Thanks", nullptr));
  EXPECT_TRUE(anyStem("con saludos", {"cordial", "saludos"}));
  EXPECT_FALSE(anyStem("", {"x"}));
}

// anyStem must answer as a search in runes::Lower(text) does: capitals of
// every kind, letters whose lower case has another length (İ, K, ẞ), stray
// bytes, and stems cut by the end of the text.
TEST(NameRecognizers, StemSearchAnswersAsTheLowerCase) {
  auto lowered = [](std::string_view text, const std::vector<std::string_view>& stems) {
    const std::string lower = runes::Lower(text);
    return std::any_of(stems.begin(), stems.end(),
                       [&](std::string_view s) { return lower.find(s) != std::string::npos; });
  };
  const std::vector<std::string_view> stems = {"dear", "chère", "grüßen", "saluti", "kind", "nom"};
  const std::vector<std::pair<std::string, bool>> cases = {
      {"DEAR Ana", true},   {"Dea", false},        {"xdEaR", true},
      {"CHÈRE amie", true}, {"CHERE amie", false}, {"MIT FREUNDLICHEN GRÜẞEN", true},
      {"grüssen", false},   {"SALUTİ", true},      {"\xE2\x84\xAAIND", true},
      {"\xC3NOM", true},    {"N\xC3OM", false},    {"\xFF\xFE", false},
      {"", false},          {"nO", false},         {"ñom", false},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(lowered(text, stems), want) << text;
    EXPECT_EQ(anyStem(text, stems), want) << text;
  }
  EXPECT_TRUE(anyStem("anything", {""}));

  // Random texts from pieces of the same kinds.
  const std::vector<std::string> pieces = {"D", "e", "A", "r", "Ç",    "h",
                                           "È", "R", "E", "G", "Ü",    "ẞ",
                                           "ß", "N", "o", "M", "İ",    "\xE2\x84\xAA",
                                           "i", "n", "d", " ", "\xC3", "\xBC",
                                           "s", "a", "l", "u", "T"};
  const std::vector<std::string_view> others = {"ea", "ü", "is", "gr"};
  // Stems whose second letter the Kelvin sign and the dotted capital I
  // lower-case to, and a one-letter stem.
  const std::vector<std::string_view> lowered2 = {"ak", "ai"}, single = {"n"};
  const std::vector<std::string_view>* const lists[] = {&stems, &others, &stems, &lowered2,
                                                        &single};
  const StemLists together(lists);
  std::mt19937 rng(7);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (int n = std::uniform_int_distribution<int>(0, 12)(rng); n > 0; --n) {
      text += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
    }
    ASSERT_EQ(anyStem(text, stems), lowered(text, stems)) << text;
    // Several lists in one walk answer as each alone.
    const uint32_t want = (lowered(text, stems) ? 5u : 0u) | (lowered(text, others) ? 2u : 0u) |
                          (lowered(text, lowered2) ? 8u : 0u) | (lowered(text, single) ? 16u : 0u);
    ASSERT_EQ(anyStemOf(text, lists), want) << text;
    ASSERT_EQ(together.In(text), want) << text;
  }
  // Long texts are read in pieces: stems across the seams, of up to three
  // bytes a letter (the Kelvin sign).
  for (size_t at = 4070; at < 4100; ++at) {
    for (std::string_view stem : {"MIT FREUNDLICHEN GRÜẞEN", "\xE2\x84\xAAIND", "xNOM"}) {
      const std::string text = std::string(at, '.') + std::string(stem) + std::string(at, '.');
      ASSERT_EQ(together.In(text), anyStemOf(text, lists)) << at << " " << stem;
    }
  }
}

// The pieces of joined, parted by "|".
std::vector<std::string> Pieces(std::string_view joined) {
  std::vector<std::string> out;
  for (const auto piece : std::views::split(joined, '|'))
    out.emplace_back(piece.begin(), piece.end());
  return out;
}

// One to most random pieces, one after the other.
std::string RandomText(std::mt19937& rng, const std::vector<std::string>& pieces, int most) {
  std::string text;
  for (int n = std::uniform_int_distribution<int>(1, most)(rng); n > 0; --n) {
    text += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
  }
  return text;
}

// The anchored expressions are tried only where their keywords match; that
// finds what a search of the whole text finds, match for match, with
// keywords inside keywords ("ben cordialment", "surname", "nom" in "nombre"),
// back to back, cut off, in any case (the Kelvin sign and the long s fold to
// "k" and "s"), labels with white space of every kind before their ":" or
// "-", and names running into the next keyword.
TEST(NameRecognizers, KeywordSearchFindsWhatTheWholeTextSearchFinds) {
  using Spans = std::vector<std::pair<size_t, size_t>>;
  auto spans = [](std::string_view text, const re2::StringPiece* sub) {
    const auto at = [&](const re2::StringPiece& p) {
      return p.data() == nullptr ? std::string_view::npos
                                 : static_cast<size_t>(p.data() - text.data());
    };
    return Spans{{at(sub[0]), sub[0].size()}, {at(sub[1]), sub[1].size()}};
  };
  const std::vector<std::string> pieces = Pieces(
      "Dear|dear|DEAR|Estimada|sehr geehrter|Nombre|nom|Nom:|surname|"
      "last name|Name|name|Regards|ben cordialment|cordialment|Cordialmente|"
      "mit freundlichen grüßen|\xC5\xBFincerely|\xE2\x84\xAA|Sra.|Mr|Anna|"
      "Smith|García|Ö|x|:|-|,| | |  |\t|\n|\n\n|é|Kind|a| Anna Smith|: Ana|"
      ",\n\nJane Doe| Sr. Ruiz|e\xC5\xBFtimada|CHÈRE|chère|MIT FREUNDLICHEN "
      "GRÜẞEN|Grüsse|_name|9dear|xsincerely|\r|\f|\v|\r\n|la\xC5\xBFt "
      "name|APELLIDO\xC5\xBF|\xC4\xB0|mit freundlichen gr\xC4\xB0|nombre "
      "\t\n|Name\r\n-|:Ana|–|Ana-Lu|-Ana|: -\tAna|"
      ",\n \n\f Jo-Ann| - \n Ana|Regards\n\nName: Ana-Lu");
  std::mt19937 rng(3);
  int matches = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = RandomText(rng, pieces, 24);
    std::array<std::vector<Spans>, 3> want, got;
    const auto res = anchoredExpressions();
    const re2::StringPiece input(text);
    for (size_t i = 0; i < res.size(); ++i) {
      re2::StringPiece sub[2];
      for (size_t pos = 0;
           pos <= text.size() && res[i]->Match(input, pos, text.size(), RE2::UNANCHORED, sub, 2);) {
        want[i].push_back(spans(text, sub));
        pos = static_cast<size_t>(sub[0].data() - text.data()) + sub[0].size();
      }
      matches += static_cast<int>(want[i].size());
    }
    size_t last = 0;
    const Scan scan(text);
    forEachAnchoredMatch(scan, {true, true, true}, [&](size_t i, const re2::StringPiece* sub) {
      got[i].push_back(spans(text, sub));
      EXPECT_GE(got[i].back()[0].first, last) << text;  // in the order of their starts
      last = got[i].back()[0].first;
    });
    for (size_t i = 0; i < res.size(); ++i) ASSERT_EQ(got[i], want[i]) << i << ": " << text;
    // An expression left out is not tried.
    got = {};
    forEachAnchoredMatch(scan, {false, true, false}, [&](size_t i, const re2::StringPiece* sub) {
      got[i].push_back(spans(text, sub));
    });
    ASSERT_TRUE(got[0].empty() && got[2].empty()) << text;
    ASSERT_EQ(got[1], want[1]) << text;
  }
  EXPECT_GT(matches, 500);  // the texts do hold matches
}

// The title expressions run anchored only where their start finder stops;
// that scan finds what the plain search of the whole text finds.
TEST(NameRecognizers, TitleStartsFindWhatTheWholeTextSearchFinds) {
  const std::vector<std::string> pieces = Pieces(
      "Mr|Mrs|Ms|Dr|Prof|Profa|Sra|Srta|Dña|Doña|Don|Miss|Sir|Herr|Frau|"
      "Mlle|Dott|Sig|Mnr|mnr|Mev|mev|adv|dr|prof|Ds|ds|Me|me|Regter|regter|"
      "MR|mr|Drx|Srtas|D\xC3\xB1|Smith|Van|van der|Zyl|María|Ö|Ê|x|_|9|"
      ".|..|,| |  |\t|\n|é|-|’|a|Ana Botha|xDr|_Mr|9Ms|éDr|Dr. Smith|Mrs Jones|"
      "Doña Ana|Mnr. Botha|mev. van Zyl|Ds. Jan|regter Smit| Smith|\tÁlvaro");
  std::vector<const Pattern*> patterns;
  const auto recognizers = nameRecognizersWith(nullptr);
  for (const RecognizerPtr& r : recognizers) {
    if (const auto* p = dynamic_cast<const PatternRecognizer*>(r.get())) {
      for (const Pattern& pattern : p->def().Patterns) {
        ASSERT_NE(pattern.Begins, nullptr) << pattern.Name;
        patterns.push_back(&pattern);
      }
    }
  }
  ASSERT_EQ(patterns.size(), 3u);
  std::mt19937 rng(11);
  size_t matches = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::string text = RandomText(rng, pieces, 40);
    // Also from a place inside the text, as the gate's ranges start.
    const size_t from = std::uniform_int_distribution<size_t>(0, text.size() / 2)(rng);
    const TextRange range{from, text.size()};
    for (const Pattern* p : patterns) {
      const re2::StringPiece input(text);
      re2::StringPiece sub[1];
      std::vector<std::pair<size_t, size_t>> want, got;
      const auto span = [&] {
        return std::pair(static_cast<size_t>(sub[0].data() - text.data()), sub[0].size());
      };
      for (size_t pos = from;
           pos <= text.size() && p->Re->Match(input, pos, text.size(), RE2::UNANCHORED, sub, 1);) {
        want.push_back(span());
        pos = want.back().first + want.back().second;
      }
      forEachMatchIn(
          text, std::span(&range, 1), *p->Re, sub, 1, EmptyStep::Byte,
          [&] { got.push_back(span()); }, p->Starts ? &*p->Starts : nullptr, p->Begins);
      ASSERT_EQ(got, want) << p->Name << " from " << from << ": " << text;
      matches += want.size();
    }
  }
  EXPECT_GT(matches, 1000u);  // the texts do hold matches
}

// The keyword scan reads the long s and the Kelvin sign as "s" and "k":
// they are the only characters beyond ASCII that "(?i:...)" matches to an
// ASCII letter.
TEST(NameRecognizers, OnlyTwoWideCharactersFoldToAsciiLetters) {
  std::string all;
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) all += base::utf8::Encode(c);
  }
  const RE2 letter("((?i:[a-z]))");
  re2::StringPiece input(all);
  std::vector<std::string> found;
  for (std::string hit; RE2::FindAndConsume(&input, letter, &hit);) found.push_back(hit);
  EXPECT_EQ(found, (std::vector<std::string>{"\xC5\xBF", "\xE2\x84\xAA"}));
}

TEST(NameRecognizers, RegistryRows) {
  std::vector<std::string_view> names;
  const auto registry = defaultRecognizers();
  for (const RecognizerPtr& r : registry) {
    if (r->Name().find("name") != std::string_view::npos) names.push_back(r->Name());
  }
  EXPECT_EQ(names, (std::vector<std::string_view>{"honorific_name", "honorific_za_name",
                                                  "anchored_name"}));
}

}  // namespace
}  // namespace velisk::lite

namespace velisk::lite {
namespace {

// The shipped name model throws out ordinary words after titles, greetings
// and closing formulas, and keeps names.
TEST(NameRecognizers, WithTheShippedModel) {
  ASSERT_NE(nameModel(), nullptr);
  struct Case {
    std::string text;
    V want;
  } cases[] = {
      {"Dear Customer,", {}},
      {"Regards,\nThanks", {}},
      {"Call Dr. Smith today", {"Dr. Smith|regex:honorific|0.6"}},
      {"Dear Anna Smith,", {"Anna Smith|regex:anchored_name|0.7"}},
      {"Mit freundlichen Grüßen\nMüller", {"Müller|regex:anchored_name|0.7"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Names(c.text, nameModel()), c.want) << c.text;
}

// The Afrikaans title "me." runs only on Afrikaans text.
TEST(NameRecognizers, AfrikaansMe) {
  const std::string af =
      "Geagte me. van der Walt, ons het u brief ontvang en sal die saak "
      "so gou as moontlik met die kantoor bespreek. Baie dankie vir u geduld.";
  V got = Names(af, nameModel());
  EXPECT_NE(std::find(got.begin(), got.end(), "van der Walt|regex:anchored_name|0.6"), got.end())
      << ::testing::PrintToString(got);
  EXPECT_EQ(Names("Please tell me. Susanna will call.", nameModel()), V{});
}

}  // namespace
}  // namespace velisk::lite

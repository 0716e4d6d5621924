// Checks of the lexicon tables compiled into the executable: they load with
// the fields their readers need, identify the languages of short texts and
// let the engine find the people of a few letters.
#include <gtest/gtest.h>

#include "base/context.h"
#include "lite/engine.h"
#include "lite/lexicon/langid.h"
#include "lite/lexicon/name_stats.h"
#include "lite/lexicon/tiny.h"

namespace velisk::lite {
namespace {

// Loads raw tables by name first, then the model and index. A failed load ends the test through
// ASSERT_TRUE, since the lines after it dereference the result; field checks use EXPECT, so one
// run can report several wrong fields.
TEST(Tinydata, TablesLoadWithTheirFields) {
  auto names = loadTinyTable("names.vlb");
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(names->vw, 2);
  // The totals have a floor, not an exact value, so a table with other counts still passes while
  // each total stays above one million.
  EXPECT_GT(names->metaFloat("total_given"), 1e6);
  EXPECT_GT(names->metaFloat("total_family"), 1e6);
  auto regions = loadTinyTable("regions.vlb");
  ASSERT_TRUE(regions.has_value());
  // The whole list is compared, so order matters as well as content: the same ten codes with ES
  // and MX swapped would fail.
  EXPECT_EQ(regions->metaStrings("countries"),
            (std::vector<std::string>{"ES", "MX", "AR", "PT", "BR", "GB", "US", "FR", "DE", "IT"}));
  // One table for each of these ten codes; the model's words are expected to number ten as well,
  // so a language added here without the model, or the reverse, shows up as a mismatch.
  for (const char* lang : {"cat", "deu", "eng", "eus", "fra", "glg", "ita", "por", "spa", "swe"}) {
    auto t = loadTinyTable(std::string("words_") + lang + ".vlb");
    ASSERT_TRUE(t.has_value()) << lang;
    EXPECT_GT(t->metaFloat("tokens"), 1e6) << lang;
  }
  // The file names are built from tinyLangs itself, so a language added to that list needs a
  // langid_ table of its own or this loop fails.
  for (auto lang : tinyLangs) {
    auto t = loadTinyTable("langid_" + std::string(lang) + ".vlb");
    ASSERT_TRUE(t.has_value()) << lang;
    EXPECT_GT(t->metaFloat("unk"), 0) << lang;
  }
  const tinyModel* m = loadTinyModel();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->words.size(), 10u);
  EXPECT_TRUE(NameModelReady());
  ASSERT_NE(loadLangIndex(), nullptr);
  EXPECT_EQ(loadLangIndex()->langs.size(), 16u);
}

TEST(Tinydata, LanguagesOfShortTexts) {
  auto d = LanguageDetector::Load();
  ASSERT_TRUE(d.has_value());
  struct Case {
    const char* text;
    const char* lang;
    const char* firstLocale;  // of FakeLocales; empty for none
  } cases[] = {
      {"Benvolguda senyora, li escric per demanar una còpia de les meves dades personals que té la vostra "
       "empresa.",
       "cat", "ca"},
      {"Estimada señora, le escribo para solicitar una copia de los datos personales que su empresa tiene "
       "sobre mí.",
       "spa", "es"},
      {"Cara senhora, escrevo para pedir uma cópia dos dados pessoais que a sua empresa tem sobre mim.", "por",
       "pt_PT"},
      {"Chère madame, je vous écris pour demander une copie des données personnelles que votre entreprise "
       "détient sur moi.",
       "fra", "fr"},
      {"Gentile signora, le scrivo per chiedere una copia dei dati personali che la sua azienda ha su di me.",
       "ita", "it"},
      {"Sehr geehrte Frau, ich schreibe Ihnen, um eine Kopie der persönlichen Daten zu erhalten, die Ihre "
       "Firma über mich speichert.",
       "deu", "de"},
      {"Geachte mevrouw, ik schrijf u om een kopie te vragen van de persoonlijke gegevens die uw bedrijf over "
       "mij heeft.",
       "nld", ""},
      {"Kære fru, jeg skriver for at bede om en kopi af de personlige oplysninger, som jeres firma har om mig.",
       "dan", "da"},
      {"Bästa fru, jag skriver för att be om en kopia av de personuppgifter som ert företag har om mig.", "swe",
       "sv"},
      {"Dear madam, I am writing to ask for a copy of the personal data that your company holds about me.",
       "eng", "en"},
      {"Geagte mevrou, ek skryf om 'n afskrif te vra van die persoonlike inligting wat u maatskappy oor my "
       "het. Ek sal dit baie waardeer.",
       "nld", "af_ZA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(d->Lang(c.text), c.lang) << c.text;
    // The locale can't be worked out from the language alone: the Dutch and the Afrikaans text
    // both give nld, but the first has no locale and the second starts with af_ZA. An empty list
    // is read as "" because front() needs at least one element.
    auto fake = d->FakeLocales(c.text);
    EXPECT_EQ(fake.empty() ? "" : fake.front(), c.firstLocale) << c.text;
  }
}

// Runs a new engine with a default Config over the text and keeps the findings of type NAME, in
// the order Detect gives them. The strings are copied into the result, so they outlive the engine
// and its findings.
std::vector<std::string> names(std::string_view text) {
  // The engine must start even though this path is not meant to exist, so the names found can't
  // depend on files there.
  auto engine = Engine::New("/nonexistent");
  EXPECT_TRUE(engine.has_value());
  auto found = (*engine)->Detect(base::Background(), text, Config{});
  EXPECT_TRUE(found.has_value());
  std::vector<std::string> out;
  for (const auto& f : *found)
    if (f.Type == "NAME") out.push_back(f.Text);
  return out;
}

TEST(Tinydata, PeopleOfLetters) {
  // Compares whole strings, so a name cut short or run together with its neighbours doesn't count:
  // "Javier Ortega" would not satisfy "Javier Ortega Ruiz". Further names in the list are ignored.
  auto has = [](const std::vector<std::string>& v, const char* s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  auto es = names(
      "Madrid, 3 de marzo de 2024\n\nEstimada Sra. Martínez:\n\nLe escribo en nombre de mi hermano Javier "
      "Ortega Ruiz, que trabajó con usted en el proyecto. Según nos contó Lucía Fernández, la reunión se "
      "aplazó hasta abril.\n\nAtentamente,\nCarmen Ortega");
  EXPECT_TRUE(has(es, "Javier Ortega Ruiz")) << ::testing::PrintToString(es);
  EXPECT_TRUE(has(es, "Lucía Fernández")) << ::testing::PrintToString(es);
  EXPECT_TRUE(has(es, "Carmen Ortega")) << ::testing::PrintToString(es);

  auto de = names(
      "Berlin, den 4. Mai 2024\n\nSehr geehrter Herr Becker,\n\nwie mit Frau Schneider besprochen, sende "
      "ich Ihnen die Unterlagen. Bitte wenden Sie sich bei Fragen an Thomas Wagner.\n\nMit freundlichen "
      "Grüßen\nAnna Hoffmann");
  EXPECT_TRUE(has(de, "Thomas Wagner")) << ::testing::PrintToString(de);
  // The signature follows a line feed right after "Grüßen", so this also needs the name to start
  // at its own line and take nothing from the closing above.
  EXPECT_TRUE(has(de, "Anna Hoffmann")) << ::testing::PrintToString(de);

  auto en = names(
      "London, 5 June 2024\n\nDear Mr Thompson,\n\nFollowing our call, I am sending the contract that Sarah "
      "Mitchell prepared. Please contact Daniel Walker if anything is missing.\n\nKind regards,\nEmily "
      "Carter");
  EXPECT_TRUE(has(en, "Sarah Mitchell")) << ::testing::PrintToString(en);
  EXPECT_TRUE(has(en, "Daniel Walker")) << ::testing::PrintToString(en);
  EXPECT_TRUE(has(en, "Emily Carter")) << ::testing::PrintToString(en);

  // "Tak" (thanks) before a comma is no family name of an inverted name.
  auto da = names(
      "Medarbejder (Karla): Må jeg få navnet på abonnenten og postnummeret?\n"
      "Kunde: Anne Dupont, 2200 København N\n"
      "Medarbejder (Karla): Tak, Anne. Af sikkerhedshensyn: hvad er din fødselsdato?\n");
  // The name has to stop at the comma before the postcode: "Anne Dupont, 2200" would not match.
  EXPECT_TRUE(has(da, "Anne Dupont")) << ::testing::PrintToString(da);
  EXPECT_FALSE(has(da, "Tak, Anne")) << ::testing::PrintToString(da);
}

TEST(Tinydata, NameStatistics) {
  EXPECT_TRUE(KnownNameWord("María"));
  EXPECT_FALSE(KnownNameWord("Tisch"));
  auto n = NameWords("María García");
  EXPECT_EQ(n.words, 2);
  // A lower bound, as García may count as a given name too: both 1 and 2 pass, while the word
  // count must be exactly 2.
  EXPECT_GE(n.given, 1);
  EXPECT_FALSE(TextLocales("Estimada señora, le escribo para solicitar una copia de sus datos.").empty());
}

}  // namespace
}  // namespace velisk::lite

/*
 * Checks how the locale for fake values is guessed from a table. The small helpers come first:
 * language roots, votes of header words, and the names and free text gathered from the cells.
 * InferTableLocale then weighs such evidence for a whole sheet. An empty result means that nothing
 * decided, which leaves the choice to the caller, whereas InferLocale answers "en" in that case.
 */
#include "tabular/locale.h"

#include <gtest/gtest.h>

#include "tabular/names_voter.h"

namespace velisk::tabular {
namespace {

// The index is the column's position in each row. Passing false for pii shows that a label counts
// as evidence only on a column marked as personal data.
ColumnRule Person(int64_t index, std::string label = "person/full_name", bool pii = true) {
  ColumnRule r;
  r.Index = index;
  r.Label = std::move(label);
  r.IsPII = pii;
  return r;
}

// Puts the header in row 0 and the data below it. With the header at 0, the last data row equals
// the row count: three data rows give 3 for both. Without data both are 0, so the last data row
// lies before the first.
Sheet TableSheet(std::vector<std::string> header, std::vector<Row> data) {
  Sheet s;
  // The header is copied here because it is moved into the table's columns further down; moving it
  // now would leave those empty.
  s.Rows.push_back(header);
  for (Row& r : data) s.Rows.push_back(std::move(r));
  TableMeta t;
  t.HeaderRow = 0;
  t.FirstDataRow = 1;
  t.LastDataRow = static_cast<int64_t>(s.Rows.size()) - 1;
  t.RowCount = t.LastDataRow;
  t.Columns = std::move(header);
  s.Table = t;
  return s;
}

TEST(LocaleHelpers, RootsAndSameLanguage) {
  EXPECT_EQ(localeRoot("en_ZA"), "en");
  EXPECT_EQ(localeRoot("pt-BR"), "pt");
  EXPECT_EQ(localeRoot("DE"), "de");
  EXPECT_TRUE(SameLanguage("en_GB", "en-us"));
  EXPECT_FALSE(SameLanguage("es", "ca"));
  // An empty locale matches nothing, not even another empty one.
  EXPECT_FALSE(SameLanguage("", "en"));
  EXPECT_FALSE(SameLanguage("", ""));
  // The Spanish label sits on a column that is not personal data, so it is ignored and the "en"
  // default stands.
  EXPECT_EQ(InferLocale({Person(0, "identifier/es_dni", false)}), "en");
  EXPECT_EQ(InferLocale({Person(0), Person(1, "identifier/es_nie")}), "es");
}

TEST(HeaderLanguage, VotesAndTies) {
  EXPECT_EQ(headerLanguage({"Vorname", "Nachname", "PLZ"}), "de");
  // One German and one French word tie, and a tie gives no answer.
  EXPECT_EQ(headerLanguage({"Vorname", "Prénom"}), "");
  EXPECT_EQ(headerLanguage({"Name", "City"}), "");
  // The number after "Selfoon" does not stop the match, and two Afrikaans words outvote the German
  // "Ort".
  EXPECT_EQ(headerLanguage({"Selfoon 2", "Poskode", "Ort"}), "af_ZA");
}

TEST(TableNamesAndText, WhatEachCollects) {
  Sheet s = TableSheet({"Name", "Born", "Note", "Email"},
                       {{"Ana Gil", "1980-01-01", "Socia fundadora", "a@b.es"},
                        {" Ana Gil ", "1990-01-01", "n/a 2", "c@d.es"},
                        {"n/a", "1970", "Pago 12 euros", "e@f.es"},
                        {"Bo Li"}});
  s.LooseCells = {{0, 6, "Lista de socios"}};
  std::vector<ColumnRule> rules = {Person(0), Person(1, "person/birthdate"), Person(2, "", false)};
  // "Ana Gil" appears twice, once with spaces around it, and is listed once. The placeholder is
  // skipped, and the short last row still gives its name.
  EXPECT_EQ(tableNames(s, rules), (std::vector<std::string>{"Ana Gil", "Bo Li"}));
  // The header comes first, then the cells, then the loose cells. Of the notes only the one
  // without digits is kept; the names, dates and addresses stay out.
  EXPECT_EQ(tableText(s, rules), "Name Born Note Email\nSocia fundadora\nLista de socios\n");
  EXPECT_TRUE(tableNames(s, {Person(1, "person/birthdate")}).empty());
}

TEST(InferTableLocale, FallbacksWithoutEvidence) {
  EXPECT_EQ(InferTableLocale(nullptr, {}), "");
  Sheet none;
  EXPECT_EQ(InferTableLocale(&none, {}), "");
  Sheet de = TableSheet({"Vorname", "Nachname", "PLZ"}, {});
  // Header words alone are enough; the table has no data rows.
  EXPECT_EQ(InferTableLocale(&de, {}), "de");
  Sheet bare = TableSheet({"A", "B"}, {{"1", "2"}});
  EXPECT_EQ(InferTableLocale(&bare, {Person(0, "identifier/es_dni")}), "es");
  // Unlike InferLocale, this gives an empty string and not "en" when the only label does not
  // count.
  EXPECT_EQ(InferTableLocale(&bare, {Person(0, "identifier/es_dni", false)}), "");
}

TEST(InferTableLocale, NamesListsVote) {
  std::vector<std::string> danish = {
      "Mette Nielsen",    "Søren Jensen",   "Anne Hansen",    "Lars Pedersen",  "Hanne Andersen",
      "Jens Christensen", "Kirsten Larsen", "Niels Sørensen", "Lone Rasmussen", "Poul Jørgensen"};
  namesVoter voter;
  auto votes = voter.votes(danish, {"da", "sv", "de", "en"});
  ASSERT_FALSE(votes.empty());
  // Six of the ten names is a lower bound, since a name may also be common in the other languages
  // on offer.
  EXPECT_GE(votes["da"], 6);
  EXPECT_EQ(voter.listsLocale(danish), "da");
  EXPECT_EQ(voter.listsLocale({"Mette Nielsen", "Søren Jensen"}), "");  // fewer than 3
  EXPECT_FALSE(voter.southAfrican(danish));

  std::vector<Row> rows;
  for (const std::string& n : danish) rows.push_back({n, "Member"});
  Sheet s = TableSheet({"Name", "Role"}, rows);
  // The header words are English, yet the Danish names decide.
  EXPECT_EQ(InferTableLocale(&s, {Person(0)}), "da");
}

// Member lists in three languages: the fakes must come from the list's own
// country, whatever the name statistics make of single given names and
// surnames.
TEST(InferTableLocale, MemberListsKeepTheirLanguage) {
  struct Case {
    std::string want;
    int64_t first;  // the given names' column; the surnames' follows
    std::vector<std::string> header;
    std::vector<Row> rows;
  };
  // The expected values include a country where it matters: plain "pt" would satisfy neither the
  // Portuguese nor the Brazilian list.
  const Case cases[] = {
      {"en",
       1,
       {"member_no", "first_name", "last_name", "email", "city"},
       {{"M-1001", "Eleanor", "Whitcombe", "eleanor@example.org", "Oxford"},
        {"M-1002", "Rupert", "Ashdown", "rupert@example.org", "Cambridge"},
        {"M-1003", "Priya", "Kendrick", "priya@example.net", "Bristol"},
        {"M-1004", "Tobias", "Fairweather", "tobias@example.com", "Leeds"},
        {"M-1005", "Imogen", "Blackwood", "imogen@example.org", "York"},
        {"M-1006", "Callum", "Pennington", "callum@example.net", "Edinburgh"}}},
      {"de",
       1,
       {"Mitgliedsnummer", "Vorname", "Nachname", "E-Mail", "Ort"},
       {{"1", "Jürgen", "Müller", "jm@example.de", "Berlin"},
        {"2", "Anna", "Schmidt", "as@example.de", "Hamburg"},
        {"3", "Lukas", "Schneider", "ls@example.de", "München"},
        {"4", "Katrin", "Fischer", "kf@example.de", "Köln"},
        {"5", "Stefan", "Weber", "sw@example.de", "Bremen"},
        {"6", "Ute", "Becker", "ub@example.de", "Dresden"}}},
      {"pt_PT",
       0,
       {"nome", "apelido", "email", "telefone", "morada", "localidade"},
       {{"Tiago", "Gonçalves", "tg@example.pt", "912 345 678", "Rua das Flores 3", "Lisboa"},
        {"Inês", "Rodrigues", "ir@example.pt", "913 345 678", "Avenida da Liberdade 9", "Porto"},
        {"Duarte", "Carvalho", "dc@example.pt", "914 345 678", "Largo do Carmo 1", "Coimbra"},
        {"Beatriz", "Fernandes", "bf@example.pt", "915 345 678", "Rua Direita 12", "Braga"},
        {"Rui", "Pinto", "rp@example.pt", "916 345 678", "Travessa do Sol 4", "Faro"},
        {"Margarida", "Sousa", "ms@example.pt", "917 345 678", "Rua Nova 7", "Évora"}}},
      // No text to tell the language: English names leave it to the file's
      // fallback, Brazilian ones still decide.
      {"",
       0,
       {"gn", "fn", "cd"},
       {{"Eleanor", "Whitcombe", "X1"},
        {"Harriet", "Ashdown", "X2"},
        {"Oliver", "Kendrick", "X3"},
        {"Imogen", "Blackwood", "X4"},
        {"Callum", "Pennington", "X5"}}},
      {"pt_BR",
       0,
       {"gn", "fn", "cd"},
       {{"João", "Silva", "X1"},
        {"Lucas", "Souza", "X2"},
        {"Gabriel", "Pereira", "X3"},
        {"Júlia", "Oliveira", "X4"},
        {"Ana", "Santos", "X5"}}},
  };
  for (const Case& c : cases) {
    Sheet s = TableSheet(c.header, c.rows);
    // Only the two name columns get a rule. The cities and other columns have none, so they can
    // speak for the language only as text.
    std::vector<ColumnRule> rules = {Person(c.first, "person/first_name"),
                                     Person(c.first + 1, "person/last_name")};
    EXPECT_EQ(InferTableLocale(&s, rules), c.want) << c.header[c.first];
  }
}

}  // namespace
}  // namespace velisk::tabular

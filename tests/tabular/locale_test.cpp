#include "tabular/locale.h"

#include <gtest/gtest.h>

#include "tabular/names_voter.h"

namespace velisk::tabular {
namespace {

ColumnRule Person(int64_t index, std::string label = "person/full_name", bool pii = true) {
  ColumnRule r;
  r.Index = index;
  r.Label = std::move(label);
  r.IsPII = pii;
  return r;
}

Sheet TableSheet(std::vector<std::string> header, std::vector<Row> data) {
  Sheet s;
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
  EXPECT_FALSE(SameLanguage("", "en"));
  EXPECT_FALSE(SameLanguage("", ""));
  EXPECT_EQ(InferLocale({Person(0, "identifier/es_dni", false)}), "en");
  EXPECT_EQ(InferLocale({Person(0), Person(1, "identifier/es_nie")}), "es");
}

TEST(HeaderLanguage, VotesAndTies) {
  EXPECT_EQ(headerLanguage({"Vorname", "Nachname", "PLZ"}), "de");
  EXPECT_EQ(headerLanguage({"Vorname", "Prénom"}), "");
  EXPECT_EQ(headerLanguage({"Name", "City"}), "");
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
  EXPECT_EQ(tableNames(s, rules), (std::vector<std::string>{"Ana Gil", "Bo Li"}));
  EXPECT_EQ(tableText(s, rules), "Name Born Note Email\nSocia fundadora\nLista de socios\n");
  EXPECT_TRUE(tableNames(s, {Person(1, "person/birthdate")}).empty());
}

TEST(InferTableLocale, FallbacksWithoutEvidence) {
  EXPECT_EQ(InferTableLocale(nullptr, {}), "");
  Sheet none;
  EXPECT_EQ(InferTableLocale(&none, {}), "");
  Sheet de = TableSheet({"Vorname", "Nachname", "PLZ"}, {});
  EXPECT_EQ(InferTableLocale(&de, {}), "de");
  Sheet bare = TableSheet({"A", "B"}, {{"1", "2"}});
  EXPECT_EQ(InferTableLocale(&bare, {Person(0, "identifier/es_dni")}), "es");
  EXPECT_EQ(InferTableLocale(&bare, {Person(0, "identifier/es_dni", false)}), "");
}

TEST(InferTableLocale, NamesListsVote) {
  std::vector<std::string> danish = {
      "Mette Nielsen",    "Søren Jensen",   "Anne Hansen",    "Lars Pedersen",  "Hanne Andersen",
      "Jens Christensen", "Kirsten Larsen", "Niels Sørensen", "Lone Rasmussen", "Poul Jørgensen"};
  namesVoter voter;
  auto votes = voter.votes(danish, {"da", "sv", "de", "en"});
  ASSERT_FALSE(votes.empty());
  EXPECT_GE(votes["da"], 6);
  EXPECT_EQ(voter.listsLocale(danish), "da");
  EXPECT_EQ(voter.listsLocale({"Mette Nielsen", "Søren Jensen"}), "");  // fewer than 3
  EXPECT_FALSE(voter.southAfrican(danish));

  std::vector<Row> rows;
  for (const std::string& n : danish) rows.push_back({n, "Member"});
  Sheet s = TableSheet({"Name", "Role"}, rows);
  EXPECT_EQ(InferTableLocale(&s, {Person(0)}), "da");
}

}  // namespace
}  // namespace velisk::tabular

/*
 * Checks how spreadsheet columns are labelled as personal data from their header and sample
 * values. Most tests build a one-column table, run the heuristic over it and compare label and
 * confidence; others call the scoring, value sampling, label lookup and header folding beneath it
 * directly. The expected confidences are sums of a header share and a value share, so a change to
 * either weight shifts several tests at once.
 */
#include "tabular/classify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tabular/header.h"
#include "tabular/labels.h"

namespace velisk::tabular {
namespace {

// The column's only context is its header; the sheet name is the same throughout.
TableMeta OneColumn(std::string header) {
  TableMeta t;
  t.Sheet = "S";
  t.Columns = {std::move(header)};
  return t;
}

// Each value becomes a row of one cell, so the values land in column 0, the one OneColumn
// describes.
std::vector<Row> Column(const std::vector<std::string>& values) {
  std::vector<Row> rows;
  for (const std::string& v : values) rows.push_back({v});
  return rows;
}

std::vector<std::string> Emails(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("user" + std::to_string(i) + "@example.org");
  return out;
}

const std::vector<std::string> kIbans = {"DE89370400440532013000", "GB82WEST12345698765432",
                                         "FR1420041010050500013M02606", "ES9121000418450200051332",
                                         "NL91ABNA0417164300"};

// Uses EXPECT because gtest's ASSERT macros need a function returning void. If no rule comes back,
// the default rule lets the caller's own checks fail instead of reading past the end.
ColumnRule Classify(const std::string& header, const std::vector<std::string>& values,
                    std::string_view locale = "") {
  auto rules = ClassifyHeuristic(Column(values), locale, OneColumn(header));
  EXPECT_EQ(rules.size(), 1u);
  return rules.empty() ? ColumnRule{} : rules[0];
}

TEST(ClassifyHeuristic, ConfidenceTable) {
  std::vector<std::string> nineteen = Emails(19);
  nineteen.push_back("not an address");
  std::vector<std::string> noise = {"abc", "def", "ghi"};
  struct Case {
    std::string header;
    std::vector<std::string> values;
    std::string label;  // "" for unlabelled
    double confidence;
  };
  // For emails a matching header gives 0.55 and values that all pass give 0.45, together 1.0.
  // Values alone just reach a label at 0.45, and one bad value in twenty already loses it. IBAN
  // values weigh far more, 0.95 under a header that says nothing. The Phone column holds only
  // placeholders, so it counts as having no values and keeps the full 0.55.
  const Case cases[] = {
      {"E-mail", Emails(20), "identifier/email", 1.0},
      {"Notes", Emails(20), "identifier/email", 0.45},
      {"Notes", nineteen, "", 0},
      {"IBAN", kIbans, "finance/iban", 1.0},
      {"Ref", kIbans, "finance/iban", 0.95},
      {"Dirección", noise, "location/address", 0.55},
      {"City", Emails(5), "identifier/email", 0.45},
      {"Phone", {"", "n/a", " N/A ", "-"}, "identifier/phone", 0.55},
      {"Email 2", noise, "", 0},
  };
  for (const Case& c : cases) {
    ColumnRule r = Classify(c.header, c.values);
    EXPECT_EQ(r.Label, c.label) << c.header;
    EXPECT_NEAR(r.Confidence, c.confidence, 1e-9) << c.header;
    // Label, IsPII and Enabled go together: an unlabelled column is neither marked nor switched
    // on.
    EXPECT_EQ(r.IsPII, !c.label.empty()) << c.header;
    EXPECT_EQ(r.Enabled, !c.label.empty()) << c.header;
  }
}

TEST(ClassifyHeuristic, ScoresBehindTheTable) {
  const ColumnLabel* email = LabelByID("identifier/email");
  const ColumnLabel* full = LabelByID("person/full_name");
  // Both are dereferenced below, so a missing label has to end the test here.
  ASSERT_TRUE(email && full);
  std::vector<std::string> nineteen = Emails(19);
  nineteen.push_back("x");
  // Nineteen of twenty pass: 0.95 * 0.45 = 0.4275, which the table above shows is too little for a
  // label.
  EXPECT_NEAR(scoreLabel(*email, "Notes", nineteen).score, 0.4275, 1e-9);
  // A header that only contains the word scores at most 0.3, below what a label needs, so "Email
  // 2" depends on its values.
  EXPECT_LE(scoreLabel(*email, "Email 2", {"abc"}).score, 0.3);
  EXPECT_TRUE(headerMentions(*email, "Email 2"));
  EXPECT_FALSE(headerMentions(*email, "Email"));  // the exact header is no mention
  // "nombre" is a header word and "padre" a role word.
  EXPECT_TRUE(headerMentions(*full, "Nombre del padre"));
  EXPECT_NEAR(scoreLabel(*full, "Nombre del padre", {}).score, 0.3, 1e-9);
  // A header match with values of which under a fifth pass is halved.
  std::vector<std::string> few = {"a@b.org", "x", "y", "z", "w", "v"};
  // One of six passes, under a fifth: (0.075 + 0.55) / 2 = 0.3125. The header match alone would
  // have been enough for a label; the halving takes it away.
  EXPECT_NEAR(scoreLabel(*email, "E-mail", few).score, (0.45 / 6 + 0.55) / 2, 1e-9);
}

TEST(ClassifyHeuristic, RuleDefaultsAndLocale) {
  TableMeta t;
  t.Sheet = "People";
  t.Columns = {"E-mail", "Birth date", "Notes"};
  // The second row is shorter than the header, and the only Notes value, "x", is a placeholder.
  // That column still gets a rule, so rules and columns stay aligned by index.
  std::vector<Row> rows = {{"a@b.org", "1980-01-02", "x"}, {"c@d.org", "1990-12-31"}};
  auto en = ClassifyHeuristic(rows, "", t);
  ASSERT_EQ(en.size(), 3u);
  for (const ColumnRule& r : en) {
    // An empty locale becomes en. Locale, source and memoize are set on the unlabelled column too;
    // only its label and snippet stay empty.
    EXPECT_EQ(r.Locale, "en");
    EXPECT_EQ(r.Source, "heuristic");
    EXPECT_TRUE(r.Memoize);
    EXPECT_EQ(r.Sheet, "People");
  }
  EXPECT_EQ(en[0].Snippet, "(ctx) => ctx.helpers.email(ctx.value)");
  EXPECT_EQ(en[1].Label, "person/birthdate");
  EXPECT_EQ(en[1].OutType, "date");
  EXPECT_EQ(en[1].Index, 1);
  EXPECT_EQ(en[2].Label, "");
  EXPECT_EQ(en[2].Snippet, "");
  EXPECT_EQ(ClassifyHeuristic(rows, "es", t)[2].Locale, "es");
}

TEST(ClassifyHeuristic, NamesByTheNameStatistics) {
  std::vector<std::string> names = {
      "John Smith",  "Mary Johnson",  "Robert Brown", "Linda Miller",   "James Wilson",
      "Sarah Davis", "Michael Moore", "Emma Taylor",  "David Anderson", "Laura Thomas"};
  ColumnRule headed = Classify("Full name", names);
  EXPECT_EQ(headed.Label, "person/full_name");
  EXPECT_NEAR(headed.Confidence, 1.0, 1e-9);
  // Values alone label a name column once 70 % of them read as names.
  ColumnRule bare = Classify("Field 3", names);
  EXPECT_EQ(bare.Label, "person/full_name");
  EXPECT_NEAR(bare.Confidence, 0.45, 1e-9);
  EXPECT_TRUE(namePasses("full", "Mary Johnson"));
  // A full name needs more than one word, and words with digits do not pass. "Mary" also fails as
  // a last name, so the kind of name matters and not only its form.
  EXPECT_FALSE(namePasses("full", "Mary"));
  EXPECT_FALSE(namePasses("full", "R2 D2"));
  EXPECT_FALSE(namePasses("last", "Mary"));
}

TEST(ColumnValues, SkipsShortRowsBlanksAndPlaceholdersAndStopsAtFifty) {
  std::vector<Row> rows = {{"a", " p "}, {"b"}, {"c", "  "}, {"d", "n/a"}, {"e", "x"}, {"f", "y"}};
  // Values are trimmed before they are judged, so " p " is sampled as "p". The short row is
  // skipped, not read as an empty value.
  EXPECT_EQ(columnValues(rows, 1), (std::vector<std::string>{"p", "y"}));  // "x" is a placeholder
  std::vector<Row> many(80, Row{"v"});
  EXPECT_EQ(columnValues(many, 0).size(), 50u);
}

TEST(Labels, LookupsAndTypes) {
  EXPECT_EQ(Labels().size(), 23u);
  EXPECT_EQ(Labels().front().ID, "identifier/email");
  EXPECT_EQ(Labels().back().ID, "company/name");
  EXPECT_EQ(LabelType("finance/iban"), "ACCOUNT");
  // An unknown or empty label has the type OTHER, whereas LabelByID returns null, so its callers
  // must check. IDs are matched with exact case.
  EXPECT_EQ(LabelType("nope"), "OTHER");
  EXPECT_EQ(LabelType(""), "OTHER");
  EXPECT_EQ(LabelByID("Identifier/email"), nullptr);
}

TEST(NormalizeHeader, FoldsCaseAccentsAndSeparators) {
  EXPECT_EQ(normalizeHeader(" E-Mail Adresse "), "e mail adresse");
  EXPECT_EQ(normalizeHeader("Código_Postal"), "codigo postal");
  // A run of separators becomes one space, and those at the ends vanish. Unlike foldNameToken,
  // this keeps ß and ø and only lower-cases them, so header word lists have to spell them that
  // way.
  EXPECT_EQ(normalizeHeader("__Straße./-Nr__"), "straße nr");
  EXPECT_EQ(normalizeHeader("FØDSELSDATO"), "fødselsdato");
}

}  // namespace
}  // namespace velisk::tabular

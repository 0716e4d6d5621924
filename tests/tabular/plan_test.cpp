/*
 * Checks the plan that says which columns of which sheets get replaced: its JSON form in both
 * directions, the lookups on it, and the free text it leaves over for detection. ParsePlan has
 * three outcomes, an error, no plan or a plan, so the result is tested first and the optional
 * inside it second. Rule builds the column rules that the later tests share.
 */
#include "tabular/plan.h"

#include <gtest/gtest.h>

namespace velisk::tabular {
namespace {

ColumnRule Rule(std::string sheet, int64_t index, bool enabled = true, bool pii = true) {
  ColumnRule r;
  r.Sheet = std::move(sheet);
  r.Index = index;
  r.Name = "c" + std::to_string(index);
  r.Enabled = enabled;
  r.IsPII = pii;
  return r;
}

TEST(ParsePlan, EmptyTextIsNoPlanAndBadJSONIsAnError) {
  // Empty text means that no plan was given, while {} is a plan with nothing in it. Blanks alone
  // are bad JSON, as the list below shows.
  auto none = ParsePlan("");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  auto empty = ParsePlan("{}");
  ASSERT_TRUE(empty && empty->has_value());
  EXPECT_EQ((*empty)->Seed, 0);
  EXPECT_TRUE((*empty)->Tables.empty());
  EXPECT_TRUE((*empty)->Columns.empty());

  // The last entry is the largest unsigned 64-bit number: it must fail, not wrap round to -1 in
  // the signed Seed.
  for (const char* bad : {"[", "  ", "[1]", R"({"seed":"7"})", R"({"columns":[{"is_pii":"yes"}]})",
                          R"({"seed":1.5})", R"({"seed":18446744073709551615})"}) {
    auto p = ParsePlan(bad);
    EXPECT_FALSE(p) << bad;
  }
  EXPECT_EQ(ParsePlan(R"({"columns":[{"is_pii":"yes"}]})").error().message(),
            "json: plan.columns[0].is_pii: expected a boolean, got string");
}

TEST(ParsePlan, KeysInAnyCaseUnknownKeysIgnoredMissingFieldsZero) {
  auto p = ParsePlan(
      R"({"SEED":7,"Tables":[{"SHEET":"S","Header_Row":2,"columns":["a","b"]}],)"
      R"("COLUMNS":[{"Sheet":"S","INDEX":1,"Name":"b","IS_PII":true,"Snippet":"x","extra":{"deep":[1]}},)"
      R"({"name":"c","memoize":null}]})");
  ASSERT_TRUE(p && p->has_value()) << (p ? "" : p.error().message());
  const Plan& plan = **p;
  EXPECT_EQ(plan.Seed, 7);
  ASSERT_EQ(plan.Tables.size(), 1u);
  EXPECT_EQ(plan.Tables[0].Sheet, "S");
  EXPECT_EQ(plan.Tables[0].HeaderRow, 2);
  EXPECT_EQ(plan.Tables[0].Columns, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(plan.Columns.size(), 2u);
  EXPECT_EQ(plan.Columns[0].Index, 1);
  EXPECT_TRUE(plan.Columns[0].IsPII);
  EXPECT_EQ(plan.Columns[0].Snippet, "x");
  // Without "memoize" or "enabled" both read false.
  EXPECT_FALSE(plan.Columns[1].Memoize);
  EXPECT_FALSE(plan.Columns[1].Enabled);
}

TEST(PlanJSON, CompactOrderedHTMLSafeAndRoundTrips) {
  Plan p;
  p.Seed = -3;
  TableMeta t;
  t.Sheet = "S";
  t.Columns = {"Name"};
  p.Tables = {t};
  ColumnRule r = Rule("S", 0);
  r.Snippet = "(ctx) => ctx.value + '<&>'";
  r.OutType = "date";
  p.Columns = {r};
  std::string json = p.JSON();
  EXPECT_EQ(
      json,
      R"({"seed":-3,"tables":[{"sheet":"S","header_row":0,"first_data_row":0,"last_data_row":0,)"
      R"("col_start":0,"row_count":0,"columns":["Name"]}],"columns":[{"sheet":"S","index":0,)"
      R"("name":"c0","label":"","is_pii":true,"confidence":0.0,"source":"","snippet":)"
      R"("(ctx) =\u003e ctx.value + '\u003c\u0026\u003e'","locale":"","memoize":false,)"
      R"("enabled":true,"method":"","out_type":"date"}]})");
  auto back = ParsePlan(json);
  ASSERT_TRUE(back && back->has_value());
  EXPECT_EQ((*back)->Columns, p.Columns);
  EXPECT_EQ((*back)->Tables, p.Tables);

  // Lists without entries are written as null, not as [].
  EXPECT_EQ(Plan{}.JSON(), R"({"seed":0,"tables":null,"columns":null})");
}

TEST(PlanLookups, ActiveRulesTableForRuleFor) {
  Plan p;
  TableMeta a, b;
  a.Sheet = "A";
  b.Sheet = "B";
  p.Tables = {a, b};
  p.Columns = {Rule("A", 3), Rule("A", 1),        Rule("B", 0),
               Rule("A", 2), Rule("A", 4, false), Rule("A", 5, true, false)};
  std::vector<int64_t> idx;
  // Index 4 is disabled, 5 is not PII and 0 belongs to sheet B, so 3, 1 and 2 remain and come back
  // sorted by index.
  for (const ColumnRule& r : p.ActiveRules("A")) idx.push_back(r.Index);
  EXPECT_EQ(idx, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_TRUE(p.ActiveRules("C").empty());
  ASSERT_NE(p.TableFor("B"), nullptr);
  EXPECT_EQ(p.TableFor("B")->Sheet, "B");
  // Sheet names match by exact case.
  EXPECT_EQ(p.TableFor("b"), nullptr);
  ASSERT_NE(p.RuleFor("A", 2), nullptr);
  EXPECT_EQ(p.RuleFor("A", 2)->Name, "c2");
  EXPECT_EQ(p.RuleFor("A", 9), nullptr);
  EXPECT_EQ(p.RuleFor("B", 3), nullptr);
}

// The free text for detection leaves out what the writers replace with the
// row's own values: its row's names, whole or in part.
TEST(PlanUnruledText, TheRowsKnownValuesAreLeftOut) {
  Doc doc;
  Sheet sheet;
  sheet.Rows = {{"name", "note", "n"},
                {"Laura Pérez", "Rückruf von Laura am Montag", "1"},
                {"Maria Gómez", "GÓMEZ and Dr. Kowalski", "2"}};
  doc.Sheets.push_back(sheet);
  Plan p;
  p.Tables = {
      {.FirstDataRow = 1, .LastDataRow = 2, .RowCount = 2, .Columns = {"name", "note", "n"}}};
  ColumnRule name = Rule("", 0);
  name.Label = "person/full_name";
  p.Columns = {name, Rule("", 1, true, false)};
  // Column 0 is ruled as a name, so "Laura" is cut from the first note and "GÓMEZ", whatever its
  // case, from the second; Kowalski is not in that row's name and stays. The spaces around a cut
  // remain, and the bare numbers of column n do not appear.
  EXPECT_EQ(p.UnruledText(doc), "Rückruf von  am Montag\n and Dr. Kowalski");
}

}  // namespace
}  // namespace velisk::tabular

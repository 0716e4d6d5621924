/*
 * Checks how saved column templates are applied to the rules of a new table. A template rule pairs
 * a match, by name, pattern or label, with an action; ApplyTemplateColumns picks a rule for each
 * column, changes the column in place and returns how many it changed. The tests also cover the
 * fill text for redaction, the score that compares a template's columns with a table's, and the
 * JSON form of the rules.
 */
#include "tabular/column_template.h"

#include <gtest/gtest.h>

#include "tabular/fill.h"

namespace velisk::tabular {
namespace {

TEST(FillForPreset, PresetsLengthsAndClamp) {
  EXPECT_EQ(fillForPreset("bullet", 5), "•••••");
  EXPECT_EQ(fillForPreset("custom_char", 3), "***");
  // An empty preset falls back to asterisks, the same fill as custom_char.
  EXPECT_EQ(fillForPreset("", 2), "**");
  EXPECT_EQ(fillForPreset("blank", 2), "  ");
  // Zero and negative lengths still give one character, so a redacted cell is never left empty.
  EXPECT_EQ(fillForPreset("hash", 0), "#");
  EXPECT_EQ(fillForPreset("hash", -4), "#");
  // The length is capped at 256 and counts characters, not bytes: this block takes three bytes in
  // UTF-8, so the expected text is 768 bytes long.
  EXPECT_EQ(fillForPreset("full_block", 1000), [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s += "█";
    return s;
  }());
}

std::vector<TableMeta> OneTable(std::vector<std::string> columns) {
  TableMeta t;
  t.Columns = std::move(columns);
  return {t};
}

TEST(MatchScore, JaccardOfNormalisedNames) {
  // "E-Mail" normalises to "e mail", which is not "email". One shared name out of four distinct
  // ones (name, e mail, email, city) gives 0.25.
  EXPECT_DOUBLE_EQ(MatchScore({"Name", "E-Mail"}, OneTable({"name", "email", "city"})), 0.25);
  EXPECT_DOUBLE_EQ(MatchScore({}, OneTable({"name"})), 0);
  // Names are compared as sets after normalising, so the second "Name" does not lower the score.
  // With nothing on either side the score is 0, not a division by zero.
  EXPECT_DOUBLE_EQ(
      MatchScore({" NAME ", "Código_Postal"}, OneTable({"name", "codigo postal", "Name"})), 1);
  EXPECT_DOUBLE_EQ(MatchScore({"a"}, {}), 0);
  // Blank headers are dropped and repeats kept once, in the order they first appear.
  EXPECT_EQ(SchemaFromTables(OneTable({"Name", "", "NAME", "E-mail"})),
            (std::vector<std::string>{"name", "e mail"}));
}

// A column as the heuristic would leave it: memoized, locale en, source "heuristic". The tests
// read a changed Source as the sign that a template rule was applied.
ColumnRule Col(std::string name, std::string label = "", bool pii = false) {
  ColumnRule r;
  r.Name = std::move(name);
  r.Label = std::move(label);
  r.IsPII = pii;
  r.Enabled = pii;
  r.Memoize = true;
  r.Locale = "en";
  r.Source = "heuristic";
  return r;
}

// The designated initialisers at the call sites name only what a rule sets; the remaining fields
// keep their defaults, which for Memoize means absent, not false.
ColumnTemplateRule Tmpl(ColumnMatch m, ColumnAction a) { return {std::move(m), std::move(a)}; }

TEST(ApplyTemplateColumns, NameBeatsPatternBeatsLabel) {
  // The rules stand in reverse order of strength, so taking the first match would redact "e-mail".
  // It matches the last rule by normalised name, and MAILBOX matches the pattern in spite of its
  // capitals; both also fit the label rule, which is left with only the first Work column.
  std::vector<ColumnTemplateRule> rules = {
      Tmpl({.Label = "identifier/email"}, {.Kind = "redact", .RedactPreset = "hash"}),
      Tmpl({.NameRegex = "^mail"}, {.Kind = "replace"}),
      Tmpl({.Name = "E_Mail"}, {.Kind = "template", .Label = "identifier/email"}),
  };
  std::vector<ColumnRule> cols = {
      Col("e-mail", "identifier/email", true), Col("MAILBOX", "identifier/email", true),
      Col("Work", "identifier/email", true), Col("Work", "identifier/email", false)};
  EXPECT_EQ(ApplyTemplateColumns(rules, cols), 3);
  // A template action leaves Method empty and works through the snippet, here the one that belongs
  // to the email label.
  EXPECT_EQ(cols[0].Method, "");
  EXPECT_EQ(cols[0].Snippet, "(ctx) => ctx.helpers.email(ctx.value)");
  EXPECT_EQ(cols[0].Source, "template");
  EXPECT_EQ(cols[1].Method, "replace");
  EXPECT_EQ(cols[2].Method, "redact");
  EXPECT_EQ(cols[2].RedactPreset, "hash");
  EXPECT_EQ(cols[3].Source, "heuristic");  // not PII: the label rule does not apply
}

TEST(ApplyTemplateColumns, Actions) {
  // keep turns the rule off but leaves label and PII flag.
  std::vector<ColumnRule> cols = {Col("a", "person/full_name", true), Col("b")};
  // The kind is read without regard to case, and a keep action's own label is ignored: column a
  // stays person/full_name. A template action does the opposite for column b, switching it on and
  // marking it as PII although it has no label.
  ApplyTemplateColumns({Tmpl({.Name = "a"}, {.Kind = "KEEP", .Label = "company/name"}),
                        Tmpl({.Name = "b"}, {.Kind = "template"})},
                       cols);
  EXPECT_FALSE(cols[0].Enabled);
  EXPECT_TRUE(cols[0].IsPII);
  EXPECT_EQ(cols[0].Label, "person/full_name");
  EXPECT_TRUE(cols[1].Enabled && cols[1].IsPII);
  EXPECT_EQ(cols[1].Snippet, "(ctx) => ctx.helpers.like(ctx.value)");

  // REPLACE in capitals, no label, no snippet.
  std::vector<ColumnRule> rep = {Col("c")};
  ApplyTemplateColumns({Tmpl({.Name = "c"}, {.Kind = "REPLACE", .Replacement = "Person num"})},
                       rep);
  EXPECT_EQ(rep[0].Method, "replace");
  EXPECT_EQ(rep[0].Replacement, "Person num");
  EXPECT_EQ(rep[0].Snippet, "(ctx) => ctx.helpers.like(ctx.value)");

  // fakeRow forces memoize off; a locale without locale_fixed is ignored; legacy snippets upgrade.
  std::vector<ColumnRule> more = {Col("d"), Col("e"), Col("f")};
  // Rule d has no kind and still applies its snippet. It asks for memoize and does not get it,
  // because the snippet uses fakeRow. Rule e's explicit false is obeyed, while f says nothing
  // about memoize and keeps the column's true.
  ApplyTemplateColumns({Tmpl({.Name = "d"}, {.Snippet = "(ctx) => ctx.fakeRow.a", .Memoize = true}),
                        Tmpl({.Name = "e"}, {.Kind = "template", .Locale = "de", .Memoize = false}),
                        Tmpl({.Name = "f"}, {.Snippet = "  (ctx) => ctx.faker.person.firstName() ",
                                             .Locale = "da",
                                             .LocaleFixed = true}),
                        Tmpl({.Name = "birth"}, {.Label = "person/birthdate"})},
                       more);
  EXPECT_FALSE(more[0].Memoize);
  EXPECT_EQ(more[0].Snippet, "(ctx) => ctx.fakeRow.a");
  EXPECT_EQ(more[1].Locale, "en");
  EXPECT_FALSE(more[1].LocaleFixed);
  EXPECT_FALSE(more[1].Memoize);
  // The old faker call is trimmed and rewritten to the matching helper, which is also given the
  // cell's value.
  EXPECT_EQ(more[2].Snippet, R"JS((ctx) => ctx.helpers.name(ctx.value, "first"))JS");
  EXPECT_EQ(more[2].Locale, "da");
  EXPECT_TRUE(more[2].LocaleFixed);
  EXPECT_TRUE(more[2].Memoize);

  std::vector<ColumnRule> birth = {Col("Birth")};
  // The label alone is enough: it supplies both the date output type and the snippet.
  ApplyTemplateColumns({Tmpl({.Name = "birth"}, {.Label = "person/birthdate"})}, birth);
  EXPECT_EQ(birth[0].OutType, "date");
  EXPECT_EQ(birth[0].Snippet, "(ctx) => ctx.helpers.birthdate(ctx.value)");
}

TEST(ApplyTemplateColumns, BadOrHugePatternsNeverMatch) {
  // "(\pL){300}" is valid RE2 but its program exceeds the size limit.
  std::vector<ColumnRule> cols = {Col(std::string(300, 'a')),
                                  Col("name", "person/full_name", true)};
  // The first column is 300 letters long, so the second pattern would match it if it compiled. A
  // pattern that fails only drops that one way of matching: the third rule still reaches the
  // second column by its label, hence the count of 1.
  int n = ApplyTemplateColumns(
      {Tmpl({.NameRegex = "(unclosed"}, {.Kind = "redact"}),
       Tmpl({.NameRegex = "(\\pL){300}"}, {.Kind = "redact"}),
       Tmpl({.NameRegex = "(unclosed", .Label = "person/full_name"}, {.Kind = "replace"})},
      cols);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(cols[0].Source, "heuristic");
  EXPECT_EQ(cols[1].Method, "replace");
}

TEST(ColumnTemplateJSON, OmitsEmptyKeysAndKeepsAnAbsentMemoize) {
  ColumnTemplateRule r = Tmpl({.Name = "a"}, {.Kind = "keep", .Memoize = false});
  // A false memoize is written out, since leaving it out would mean "do not change" when the rule
  // is read back.
  EXPECT_EQ(base::DumpJson(ToJson(r)),
            R"({"match":{"name":"a"},"action":{"kind":"keep","memoize":false}})");
  // Values of the wrong type are treated as absent: the number 7 leaves the label empty, and "yes"
  // leaves memoize unset instead of true.
  auto j = base::ParseJson(
      R"({"match":{"name_regex":"x","label":7},"action":{"kind":"redact","memoize":"yes"}})");
  ASSERT_TRUE(j);
  ColumnTemplateRule back = ColumnTemplateRuleFromJson(*j);
  EXPECT_EQ(back.Match.NameRegex, "x");
  EXPECT_EQ(back.Match.Label, "");
  EXPECT_FALSE(back.Action.Memoize.has_value());
  EXPECT_EQ(ColumnTemplateRuleFromJson(*base::ParseJson(base::DumpJson(ToJson(r)))), r);
}

}  // namespace
}  // namespace velisk::tabular

// The column plan of one tabular file: one ColumnRule per table column,
// saying whether the column holds personal data, its label and how each of
// its cells is replaced (a snippet, a redaction fill or a numbered token).
//
//   auto plan = ParsePlan(stored_json);           // optional: "" is no plan
//   if (!plan) return Wrap("parse plan", plan.error());
//   if (*plan) for (const ColumnRule& r : (*plan)->ActiveRules("Sheet1")) ...
//   std::string text = (*plan)->JSON();           // compact, HTML-safe
//
// The JSON form is stored with every tabular document and exchanged with the
// editor, so it must stay readable by every later version: keys are read in
// any letter case, unknown keys are ignored and missing ones stay zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "tabular/document.h"

namespace velisk::tabular {

struct ColumnRule {
  std::string Sheet{};  // "" for CSV and TSV
  int64_t Index = 0;    // within the table; the sheet column is ColStart + Index
  std::string Name{};   // header text as read
  std::string Label{};  // built-in label id (labels.h) or ""
  bool IsPII = false;
  double Confidence = 0;
  std::string Source{};   // "heuristic", "template", "llm" or "user"
  std::string Snippet{};  // "(ctx) => ..." making the fake of one cell
  std::string Locale{};   // locale of the snippet's faker
  bool LocaleFixed = false;
  bool Memoize = false;  // equal originals get equal fakes
  bool Enabled = false;
  std::string Method{};        // "" (snippet), "redact" or "replace"
  std::string RedactPreset{};  // fill preset of "redact" (fill.h)
  std::string Replacement{};   // token of "replace"; "NUM"/"num" is the running number
  std::string OutType{};       // "date" for typed cell writers
  bool operator==(const ColumnRule&) const = default;
};

struct Plan {
  int64_t Seed = 0;
  std::vector<TableMeta> Tables{};    // the table of each sheet that has one, in sheet order
  std::vector<ColumnRule> Columns{};  // table by table, left to right

  // Compact JSON, keys in field order, empty lists as null, "<", ">" and
  // "&" as \u escapes; "" if it cannot be written.
  std::string JSON() const;

  // The first table of that exact sheet name, or nullptr.
  const TableMeta* TableFor(std::string_view sheet) const;
  // The first rule of that sheet and index, or nullptr.
  const ColumnRule* RuleFor(std::string_view sheet, int64_t index) const;
  ColumnRule* RuleFor(std::string_view sheet, int64_t index);
  // Copies of the sheet's enabled PII rules by ascending Index (stable).
  std::vector<ColumnRule> ActiveRules(std::string_view sheet) const;
  // Whether a table column's cells are free text that takes the text pairs:
  // no rule covers it, or its rule is not personal data. A personal-data
  // rule that is turned off keeps its column as it is.
  bool FreeTextColumn(std::string_view sheet, int64_t index) const;
  // The data cells of the free-text columns of every table that hold a
  // letter, one per line: notes and comments for the text road, without the
  // values known from their row's active rules (known_values.h), which the
  // writers replace with the row's own replacement.
  std::string UnruledText(const Doc& doc) const;
};

// The JSON object of one rule, as Plan::JSON writes it (before escaping).
base::OrderedJson ToJson(const ColumnRule& r);

// No plan for the empty text; otherwise the plan, or the JSON reader's
// error (also for a value of the wrong kind, such as a text for "seed").
base::Result<std::optional<Plan>> ParsePlan(std::string_view text);

}  // namespace velisk::tabular

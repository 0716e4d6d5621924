// Saved column templates: the column rules a user kept from an earlier
// file, how well they fit a new file, and how they rewrite its plan.
//
//   double fit = MatchScore(saved.Schema->Columns, plan.Tables);
//   if (fit >= 0.8) ApplyTemplateColumns(saved.ColumnRules, plan.Columns);
//
// The JSON form below is stored inside persistence's template records
// (keys "column_rules" and "schema") and must stay readable.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "tabular/document.h"
#include "tabular/plan.h"

namespace velisk::tabular {

// The column names of the file a template was made from. JSON "columns".
struct TemplateSchema {
  std::vector<std::string> Columns{};
  bool operator==(const TemplateSchema&) const = default;
};

// What a template rule matches; JSON keys omitted when empty.
struct ColumnMatch {
  std::string Name{};       // "name": a header, compared after normalizeHeader
  std::string NameRegex{};  // "name_regex": RE2, case-insensitive, anywhere in the raw header
  std::string Label{};      // "label": the label of a PII rule
  bool operator==(const ColumnMatch&) const = default;
};

// What a template rule does; JSON keys but "kind" omitted when empty.
struct ColumnAction {
  std::string Kind{};     // "template", "keep", "redact" or "replace"; others act as "template"
  std::string Label{};    // label id to give the column
  std::string Snippet{};  // snippet to give the column (earlier default snippets are upgraded)
  std::string Locale{};   // honoured only with LocaleFixed
  bool LocaleFixed = false;
  std::optional<bool> Memoize{};  // absent: unchanged
  std::string RedactPreset{};
  std::string Replacement{};
  bool operator==(const ColumnAction&) const = default;
};

// JSON "match" and "action".
struct ColumnTemplateRule {
  ColumnMatch Match{};
  ColumnAction Action{};
  bool operator==(const ColumnTemplateRule&) const = default;
};

base::OrderedJson ToJson(const ColumnTemplateRule& r);
// Lenient: members of the wrong kind stay empty.
ColumnTemplateRule ColumnTemplateRuleFromJson(const base::Json& j);

// The distinct non-empty normalised header names of all tables, in order of
// first appearance.
std::vector<std::string> SchemaFromTables(const std::vector<TableMeta>& tables);

// Jaccard similarity of the normalised schema names and the tables' names;
// 0 for an empty schema.
double MatchScore(const std::vector<std::string>& schema, const std::vector<TableMeta>& tables);

// Applies to each column rule the first template rule that matches it by
// name, else by pattern, else by label; returns how many rules matched. A
// pattern that does not compile (or exceeds the RE2 size limit) never matches.
int ApplyTemplateColumns(const std::vector<ColumnTemplateRule>& rules,
                         std::vector<ColumnRule>& columns);

}  // namespace velisk::tabular

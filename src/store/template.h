// Editor templates: saved sets of anonymisation rules, stored as JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "tabular/column_template.h"

namespace velisk::store {

// TemplateSpecFromJson fills these strings by position, so swapping two members would still
// compile and silently swap their values. An empty member is left out of the JSON.
struct TemplateMatch {
  std::string ByType{};
  std::string ByLiteral{};
  std::string ByRegex{};
};

// ActionFrom fills this by position, so its initialiser list must follow any change in the member
// order. Kind is the one member written to JSON even when empty.
struct TemplateAction {
  std::string Kind{};
  std::string Locale{};
  std::string Gender{};
  std::string Generator{};
  std::string RedactPreset{};
  std::string RedactChar{};
  std::string Replacement{};
  std::string JS{};
};

struct TemplateRule {
  std::string ID{};
  bool Enabled = false;
  TemplateMatch Match{};
  TemplateAction Action{};
};

struct TemplateDefaults {
  std::string Locale{};
  std::string Gender{};
  std::string RedactPreset{};
  std::string RedactChar{};
  std::string CustomJS{};
};

struct TemplateSpec {
  TemplateAction Default{};
  std::vector<TemplateRule> Rules{};
  TemplateDefaults Defaults{};
  std::vector<tabular::ColumnTemplateRule> ColumnRules{};
  // Unset and set without columns are different states: the first omits "schema" from the JSON,
  // the second writes it with null columns.
  std::optional<tabular::TemplateSchema> Schema{};
};

struct Template {
  // CreateTemplate puts a new UUID here when it is empty and keeps a given id.
  std::string ID{};
  int64_t UserID = 0;
  int64_t OrgID = 0;
  std::string Name{};
  std::string Description{};
  std::string SourceDocID{};
  TemplateSpec Spec{};
  base::Time CreatedAt{};
  base::Time UpdatedAt{};
};

// Lower-cased and trimmed; unknown kinds are "synthesize".
std::string NormalizeTemplateActionKind(std::string_view kind);

base::OrderedJson ToJson(const TemplateSpec& s);
// Lenient: members of the wrong type stay empty.
TemplateSpec TemplateSpecFromJson(const base::Json& j);
base::OrderedJson ToJson(const Template& t);

}  // namespace velisk::store

/*
 * Turns saved template rules into JSON and back, measures how far a template's header names agree
 * with a new file's, and rewrites the file's column rules. ApplyTemplateColumns compiles the name
 * patterns, then lets MatchColumnRule choose one template rule per column and ApplyColumnAction
 * write its action into that column's rule. Header names are compared through normalizeHeader,
 * both for the score and for matches by name, while patterns see the raw header. No state is kept
 * between calls.
 */
#include "tabular/column_template.h"

#include <array>
#include <memory>
#include <set>
#include <utility>

#include <re2/re2.h>

#include "tabular/header.h"
#include "tabular/labels.h"
#include "tabular/text.h"

namespace velisk::tabular {

namespace {

using base::Json;
using base::OrderedJson;

// Compiled template patterns may use at most this much memory.
constexpr int64_t kPatternMemory = int64_t{1} << 20;

constexpr std::string_view kLikeSnippet = "(ctx) => ctx.helpers.like(ctx.value)";

// Default snippets of earlier versions and the helper-based ones that
// replace them when a template brings them back.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kLegacySnippets = {{
    {"(ctx) => ctx.faker.person.fullName()", "(ctx) => ctx.helpers.name(ctx.value)"},
    {"(ctx) => ctx.faker.person.firstName()",
     R"JS((ctx) => ctx.helpers.name(ctx.value, "first"))JS"},
    {"(ctx) => ctx.faker.person.lastName()", R"JS((ctx) => ctx.helpers.name(ctx.value, "last"))JS"},
    {"(ctx) => ctx.faker.internet.email().toLowerCase()", "(ctx) => ctx.helpers.email(ctx.value)"},
    {"(ctx) => ctx.faker.location.city()", "(ctx) => ctx.helpers.city(ctx.value)"},
    {R"JS((ctx) => ctx.faker.date.birthdate({ min: 18, max: 90, mode: "age" }).toISOString().slice(0, 10))JS",
     "(ctx) => ctx.helpers.birthdate(ctx.value)"},
}};

void PutIf(OrderedJson& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}

const Json& Member(const Json& j, const char* key) {
  // Static, because the function returns a reference; a missing member or one that is not an
  // object reads as this empty object.
  static const Json kEmpty = Json::object();
  auto it = j.find(key);
  return it != j.end() && it->is_object() ? *it : kEmpty;
}

std::optional<bool> OptionalFlag(const Json& j, const char* key) {
  auto it = j.find(key);
  // Absent and wrongly typed flags both give nullopt, which keeps them apart from an explicit
  // false.
  if (it == j.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Index of the template rule for column r, or -1: by name, then by pattern,
// then by label.
int MatchColumnRule(const std::vector<ColumnTemplateRule>& rules,
                    const std::vector<std::unique_ptr<re2::RE2>>& patterns, const ColumnRule& r) {
  std::string header = normalizeHeader(r.Name);
  // Three separate passes make the kind of match outrank the order of rules: with a pattern "mail"
  // first and the name "E-mail" second, the column "E-mail" takes the second rule.
  for (size_t i = 0; i < rules.size(); ++i) {
    if (!rules[i].Match.Name.empty() && normalizeHeader(rules[i].Match.Name) == header) {
      return static_cast<int>(i);
    }
  }
  for (size_t i = 0; i < rules.size(); ++i) {
    // The slot is null for a rule without a pattern and for one whose pattern did not compile.
    if (patterns[i] && RE2::PartialMatch(r.Name, *patterns[i])) return static_cast<int>(i);
  }
  for (size_t i = 0; i < rules.size(); ++i) {
    // Compares the label the column had before the template touches it, so this pass depends on an
    // earlier classification.
    if (!rules[i].Match.Label.empty() && r.IsPII && r.Label == rules[i].Match.Label) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void ApplyColumnAction(const ColumnAction& a, ColumnRule& r) {
  r.Source = "template";
  if (AsciiLower(a.Kind) == "keep") {
    // Only Enabled changes; label, PII flag and snippet stay as they were.
    r.Enabled = false;
    return;
  }
  r.IsPII = true;
  r.Enabled = true;
  if (!a.Label.empty()) {
    r.Label = a.Label;
    // A label id that is not found is still written to the rule, but the output type stays and no
    // default snippet comes with it.
    if (const ColumnLabel* l = LabelByID(a.Label)) {
      r.OutType = l->OutType;
      if (a.Snippet.empty()) r.Snippet = l->Snippet;
    }
  }
  if (!a.Snippet.empty()) {
    r.Snippet = a.Snippet;
    std::string_view trimmed = TrimSpace(a.Snippet);
    for (auto [earlier, current] : kLegacySnippets) {
      // Only a snippet equal to an earlier default, apart from outer white space, is swapped; one
      // the user edited is kept as written.
      if (trimmed == earlier) r.Snippet = current;
    }
  }
  // Reached with an empty snippet only if the action, its label and the column's previous rule all
  // brought none.
  if (r.Snippet.empty()) r.Snippet = kLikeSnippet;
  if (!a.Locale.empty() && a.LocaleFixed) {
    r.Locale = a.Locale;
    r.LocaleFixed = true;
  }
  if (a.Memoize) r.Memoize = *a.Memoize;
  std::string kind = AsciiLower(a.Kind);
  if (kind == "redact") {
    r.Method = "redact";
    r.RedactPreset = a.RedactPreset;
  } else if (kind == "replace") {
    r.Method = "replace";
    r.Replacement = a.Replacement;
  } else {
    // Clears a method left by an earlier rule, so a column once set to "redact" does not keep it.
    r.Method = "";
  }
  // Has to follow the Memoize step above, since it overrides even an explicit true from the
  // template.
  if (r.Snippet.find("fakeRow") != std::string::npos) r.Memoize = false;
}

}  // namespace

OrderedJson ToJson(const ColumnTemplateRule& r) {
  OrderedJson match = OrderedJson::object();
  PutIf(match, "name", r.Match.Name);
  PutIf(match, "name_regex", r.Match.NameRegex);
  PutIf(match, "label", r.Match.Label);
  OrderedJson action = {{"kind", r.Action.Kind}};
  PutIf(action, "label", r.Action.Label);
  PutIf(action, "snippet", r.Action.Snippet);
  PutIf(action, "locale", r.Action.Locale);
  if (r.Action.LocaleFixed) action["locale_fixed"] = true;
  // Written for false as well, because an absent key means that the column's own setting is left
  // alone.
  if (r.Action.Memoize) action["memoize"] = *r.Action.Memoize;
  PutIf(action, "redact_preset", r.Action.RedactPreset);
  PutIf(action, "replacement", r.Action.Replacement);
  return {{"match", match}, {"action", action}};
}

ColumnTemplateRule ColumnTemplateRuleFromJson(const Json& j) {
  ColumnTemplateRule r;
  const Json& m = Member(j, "match");
  r.Match = {base::GetString(m, "name"), base::GetString(m, "name_regex"),
             base::GetString(m, "label")};
  const Json& a = Member(j, "action");
  r.Action.Kind = base::GetString(a, "kind");
  r.Action.Label = base::GetString(a, "label");
  r.Action.Snippet = base::GetString(a, "snippet");
  r.Action.Locale = base::GetString(a, "locale");
  r.Action.LocaleFixed = OptionalFlag(a, "locale_fixed").value_or(false);
  r.Action.Memoize = OptionalFlag(a, "memoize");
  r.Action.RedactPreset = base::GetString(a, "redact_preset");
  r.Action.Replacement = base::GetString(a, "replacement");
  return r;
}

std::vector<std::string> SchemaFromTables(const std::vector<TableMeta>& tables) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> taken;
  for (const TableMeta& t : tables) {
    for (const std::string& c : t.Columns) {
      std::string n = normalizeHeader(c);
      // The set takes a copy of the name, which is why it can be moved into the result afterwards.
      if (n.empty() || !taken.insert(n).second) continue;
      out.push_back(std::move(n));
    }
  }
  return out;
}

double MatchScore(const std::vector<std::string>& schema, const std::vector<TableMeta>& tables) {
  if (schema.empty()) return 0;
  std::set<std::string, std::less<>> a;
  // The set also drops repeats, so a saved name listed twice counts once in the union.
  for (const std::string& s : schema) a.insert(normalizeHeader(s));
  size_t shared = 0;
  size_t only_b = 0;
  for (const std::string& b : SchemaFromTables(tables)) {
    if (a.contains(b)) {
      ++shared;
    } else {
      ++only_b;
    }
  }
  // Everything in the schema plus what only the file has: for name, email, phone against name,
  // email, city, notes this is 3 + 2 = 5 with 2 shared, a score of 0.4.
  size_t uni = a.size() + only_b;
  return uni == 0 ? 0 : static_cast<double>(shared) / static_cast<double>(uni);
}

int ApplyTemplateColumns(const std::vector<ColumnTemplateRule>& rules,
                         std::vector<ColumnRule>& columns) {
  // Each pattern is compiled once per call, under a memory limit, as RE2.
  std::vector<std::unique_ptr<re2::RE2>> patterns(rules.size());
  RE2::Options opts;
  opts.set_log_errors(false);
  opts.set_max_mem(kPatternMemory);
  for (size_t i = 0; i < rules.size(); ++i) {
    if (rules[i].Match.NameRegex.empty()) continue;
    // The flag in front holds for the whole pattern, alternatives included.
    auto re = std::make_unique<re2::RE2>("(?i)" + rules[i].Match.NameRegex, opts);
    if (re->ok()) patterns[i] = std::move(re);
  }
  int matched = 0;
  for (ColumnRule& r : columns) {
    // One template rule may serve several columns, but each column takes at most one; the count
    // returned is therefore of columns, and includes those set to "keep".
    int i = MatchColumnRule(rules, patterns, r);
    if (i < 0) continue;
    ApplyColumnAction(rules[static_cast<size_t>(i)].Action, r);
    ++matched;
  }
  return matched;
}

}  // namespace velisk::tabular

// Editor templates and their spec JSON.
#include <array>

#include "base/random.h"
#include "store/internal.h"
#include "store/store.h"
#include "store/timestamp.h"

namespace velisk::store {

namespace {

using base::Json;
using base::OrderedJson;

std::string Str(const Json& j, const char* key) { return base::GetString(j, key); }

// Returns a reference into j, or to one shared empty object when the member is absent or not an
// object. Callers can look up keys in the result without checking it, but must keep j alive while
// they use it.
const Json& Obj(const Json& j, const char* key) {
  static const Json kEmpty = Json::object();
  auto it = j.find(key);
  return it != j.end() && it->is_object() ? *it : kEmpty;
}

void PutIf(OrderedJson& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}

// Writes the kind in every case and the rest only when set: Kind "redact" with RedactChar "*"
// becomes {"kind": "redact", "redact_char": "*"}.
OrderedJson ActionJson(const TemplateAction& a) {
  OrderedJson j = {{"kind", a.Kind}};
  PutIf(j, "locale", a.Locale);
  PutIf(j, "gender", a.Gender);
  PutIf(j, "generator", a.Generator);
  PutIf(j, "redact_preset", a.RedactPreset);
  PutIf(j, "redact_char", a.RedactChar);
  PutIf(j, "replacement", a.Replacement);
  PutIf(j, "js", a.JS);
  return j;
}

TemplateAction ActionFrom(const Json& j) {
  return {Str(j, "kind"),          Str(j, "locale"),      Str(j, "gender"),
          Str(j, "generator"),     Str(j, "redact_preset"), Str(j, "redact_char"),
          Str(j, "replacement"),   Str(j, "js")};
}

// The Scan arguments follow kTemplateColumns one for one, so a change to either needs the same
// change in the other. An empty, "{}" or unparsable rules_json leaves Spec at its defaults, and
// the rest of the row still loads.
Template ScanTemplate(const db::RowReader& row) {
  Template t;
  std::string rules, created, updated;
  row.Scan(t.ID, t.UserID, t.OrgID, t.Name, t.Description, t.SourceDocID, rules, created, updated);
  if (!rules.empty() && rules != "{}") {
    if (auto j = base::ParseJson(rules)) t.Spec = TemplateSpecFromJson(*j);
  }
  t.CreatedAt = ParseTimeOrZero(created);
  t.UpdatedAt = ParseTimeOrZero(updated);
  return t;
}

// Shared by both SELECTs and the INSERT, whose nine placeholders and bound values stand in this
// order.
constexpr std::string_view kTemplateColumns =
    "id, user_id, org_id, name, description, source_doc_id, rules_json, created_at, updated_at";

const base::Error kTemplateName = base::Error::Fixed("template name required");

}  // namespace

std::string NormalizeTemplateActionKind(std::string_view kind) {
  static constexpr std::array<std::string_view, 5> kKinds = {"keep", "synthesize", "redact",
                                                             "replace", "js"};
  // Case and outer spaces go before the lookup, so " Redact " gives "redact", while "mask" or an
  // empty kind gives "synthesize".
  std::string k(internal::TrimSpace(internal::Lower(kind)));
  return std::find(kKinds.begin(), kKinds.end(), k) != kKinds.end() ? k : "synthesize";
}

OrderedJson ToJson(const TemplateSpec& s) {
  // Starts as null and becomes an array at the first push_back, so a spec without rules is written
  // as "rules": null. TemplateSpecFromJson reads that back as no rules, since it takes only an
  // array.
  OrderedJson rules = nullptr;
  for (const auto& r : s.Rules) {
    OrderedJson match = OrderedJson::object();
    PutIf(match, "by_type", r.Match.ByType);
    PutIf(match, "by_literal", r.Match.ByLiteral);
    PutIf(match, "by_regex", r.Match.ByRegex);
    rules.push_back(
        {{"id", r.ID}, {"enabled", r.Enabled}, {"match", match}, {"action", ActionJson(r.Action)}});
  }
  // Unlike the optional members of an action, these defaults are written even when empty.
  OrderedJson j = {{"default", ActionJson(s.Default)},
                   {"rules", rules},
                   {"defaults",
                    {{"locale", s.Defaults.Locale},
                     {"gender", s.Defaults.Gender},
                     {"redact_preset", s.Defaults.RedactPreset},
                     {"redact_char", s.Defaults.RedactChar},
                     {"custom_js", s.Defaults.CustomJS}}}};
  if (!s.ColumnRules.empty()) {
    OrderedJson cols = OrderedJson::array();
    for (const auto& c : s.ColumnRules) cols.push_back(tabular::ToJson(c));
    j["column_rules"] = cols;
  }
  // Tests the optional and not the column list, so that a schema without columns survives a round
  // trip: it is written as {"columns": null} and read back as a set schema with an empty list.
  if (s.Schema) {
    j["schema"] = {{"columns", s.Schema->Columns.empty() ? OrderedJson(nullptr)
                                                         : OrderedJson(s.Schema->Columns)}};
  }
  return j;
}

// A value that is not an object gives a default spec. Rules and column rules that are not objects
// are dropped one by one, and the others keep their order.
TemplateSpec TemplateSpecFromJson(const Json& j) {
  TemplateSpec s;
  if (!j.is_object()) return s;
  s.Default = ActionFrom(Obj(j, "default"));
  if (auto it = j.find("rules"); it != j.end() && it->is_array()) {
    for (const auto& r : *it) {
      if (!r.is_object()) continue;
      TemplateRule rule;
      rule.ID = Str(r, "id");
      rule.Enabled = base::GetBool(r, "enabled");
      const Json& m = Obj(r, "match");
      rule.Match = {Str(m, "by_type"), Str(m, "by_literal"), Str(m, "by_regex")};
      rule.Action = ActionFrom(Obj(r, "action"));
      s.Rules.push_back(std::move(rule));
    }
  }
  const Json& d = Obj(j, "defaults");
  s.Defaults = {Str(d, "locale"), Str(d, "gender"), Str(d, "redact_preset"), Str(d, "redact_char"),
                Str(d, "custom_js")};
  if (auto it = j.find("column_rules"); it != j.end() && it->is_array()) {
    for (const auto& c : *it) {
      if (c.is_object()) s.ColumnRules.push_back(tabular::ColumnTemplateRuleFromJson(c));
    }
  }
  if (auto it = j.find("schema"); it != j.end() && it->is_object()) {
    tabular::TemplateSchema schema;
    if (auto c = it->find("columns"); c != it->end() && c->is_array()) {
      for (const auto& name : *c) {
        if (name.is_string()) schema.Columns.push_back(name.get<std::string>());
      }
    }
    // Set even when "columns" is missing or not an array, because the presence of the object alone
    // marks a schema.
    s.Schema = std::move(schema);
  }
  return s;
}

OrderedJson ToJson(const Template& t) {
  return {{"id", t.ID},
          {"user_id", t.UserID},
          {"org_id", t.OrgID},
          {"name", t.Name},
          {"description", t.Description},
          {"source_doc_id", t.SourceDocID},
          {"spec", ToJson(t.Spec)},
          {"created_at", JsonTime(t.CreatedAt)},
          {"updated_at", JsonTime(t.UpdatedAt)}};
}

// datetime() brings stamps written in different forms to one comparable text in whole seconds.
// Templates updated within the same second therefore fall back to id order, which keeps the list
// stable.
Result<std::vector<Template>> Store::ListTemplates(const Context& ctx, int64_t user_id) {
  return internal::ListRows<Template>(
      db_.Query(ctx,
                fmt::format("SELECT {} FROM templates WHERE user_id = ? "
                            "ORDER BY datetime(updated_at) DESC, id ASC",
                            kTemplateColumns),
                user_id),
      ScanTemplate);
}

// The user id is part of the lookup, so an id owned by another user takes the same no-row path as
// one that does not exist.
Result<Template> Store::GetTemplate(const Context& ctx, int64_t user_id, const std::string& id) {
  auto row = db_.QueryRow(
      ctx, fmt::format("SELECT {} FROM templates WHERE user_id = ? AND id = ?", kTemplateColumns),
      user_id, id);
  if (!row) return base::Fail(internal::NotFoundIfNoRows(row.error()));
  return ScanTemplate(*row);
}

Result<Template> Store::CreateTemplate(const Context& ctx, Template t) {
  if (internal::Blank(t.Name)) return base::Fail(kTemplateName);
  if (t.ID.empty()) t.ID = base::NewUUID();
  // One clock reading serves both times and both columns; values the caller put in CreatedAt and
  // UpdatedAt are overwritten.
  t.CreatedAt = t.UpdatedAt = base::SystemClock().Now();
  std::string now = FormatTime(t.CreatedAt);
  auto r = db_.Exec(ctx,
                    fmt::format("INSERT INTO templates ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                kTemplateColumns),
                    t.ID, t.UserID, t.OrgID, internal::TrimSpace(t.Name), t.Description,
                    t.SourceDocID, base::DumpJson(ToJson(t.Spec)), now, now);
  if (!r) return base::Fail(r.error());
  return t;
}

// Writes the name, description, source document, spec and update time; OrgID and CreatedAt in t
// are ignored. The read at the end returns those two as stored, along with the trimmed name and
// the update time cut to milliseconds.
Result<Template> Store::UpdateTemplate(const Context& ctx, Template t) {
  if (internal::Blank(t.Name)) return base::Fail(kTemplateName);
  t.UpdatedAt = base::SystemClock().Now();
  auto st = internal::ExpectChange(
      db_.Exec(ctx,
               "UPDATE templates SET name = ?, description = ?, source_doc_id = ?, rules_json = ?, "
               "updated_at = ? WHERE id = ? AND user_id = ?",
               internal::TrimSpace(t.Name), t.Description, t.SourceDocID,
               base::DumpJson(ToJson(t.Spec)), FormatTime(t.UpdatedAt), t.ID, t.UserID));
  if (!st) return base::Fail(st.error());
  return GetTemplate(ctx, t.UserID, t.ID);
}

// Matches owner and id together, so a row of another user is left alone.
Status Store::DeleteTemplate(const Context& ctx, int64_t user_id, const std::string& id) {
  return internal::ExpectChange(
      db_.Exec(ctx, "DELETE FROM templates WHERE user_id = ? AND id = ?", user_id, id));
}

}  // namespace velisk::store

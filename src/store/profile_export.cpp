// A profile with its rules and, when asked, its primary dictionary as one
// JSON document (version 1), and the import of such a document.
#include "base/random.h"
#include "store/internal.h"
#include "store/store.h"

namespace velisk::store {

namespace {

// Writes a profile out as a JSON document and builds a new profile from such a document. Export
// reads the profile, its rules and optionally its primary dictionary through the store's own
// getters, and leaves out the profile's id, owner and default flag. Import checks the shape of the
// top-level members, fills a Profile on top of zero settings, then writes profile, rules,
// dictionary and link in that order, as later rows need the ids of earlier ones. A clashing name
// is changed and tried again; the existing record is not overwritten.
void ReadText(const base::Json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  if (it != j.end() && it->is_string()) out = it->get<std::string>();
}

void ReadFlag(const base::Json& j, const char* key, bool& out) {
  auto it = j.find(key);
  if (it != j.end() && it->is_boolean()) out = it->get<bool>();
}

// Checks a present member has the expected kind (null passes as absent).
base::Status Expect(const base::Json& j, const char* key, bool (base::Json::*is)() const noexcept,
                    const char* kind) {
  auto it = j.find(key);
  // The test is passed as a pointer to a Json member function, so one helper serves both the
  // object and the array check.
  if (it == j.end() || it->is_null() || ((*it).*is)()) return base::Ok();
  return base::Failf("{}: want {}", key, kind);
}

}  // namespace

Result<std::string> Store::ExportProfileJSON(const Context& ctx, int64_t user_id,
                                             const std::string& profile_id, bool with_dictionary) {
  // GetProfile runs first because the rule list alone cannot tell a profile of another user from
  // one without rules: it would come back empty for both.
  auto p = GetProfile(ctx, user_id, profile_id);
  if (!p) return base::Fail(p.error());
  auto rules = ListProfileReplacements(ctx, user_id, profile_id);
  if (!rules) return base::Fail(rules.error());

  // A null value turns into an array at the first push_back, so a profile without rules exports
  // null; Expect lets that pass on import.
  base::OrderedJson replacements = nullptr;
  for (const auto& r : *rules) replacements.push_back(ToJson(r));
  base::OrderedJson doc = {
      {"version", 1},
      {"profile",
       {{"name", p->Name},
        {"description", p->Description},
        {"method", p->Method},
        {"method_settings", MethodSettingsJson(p->MethodSettings)},
        {"use_original_prompt", p->UseOriginalPrompt},
        {"custom_prompt", p->CustomPrompt},
        {"pii_field_mode", p->PIIFieldMode},
        {"pii_fields", PIIFieldsJson(p->PIIFields)},
        {"numeric_amounts_method", p->NumericAmountsMethod},
        {"system_message_position", p->SystemMessagePosition},
        {"system_message_text", p->SystemMessageText},
        {"user_prompt_position", p->UserPromptPosition},
        {"user_prompt_text", p->UserPromptText},
        {"use_dictionary", p->UseDictionary},
        {"dictionary_timing", p->DictionaryTiming}}},
      {"replacements", replacements},
  };
  if (with_dictionary) {
    auto primary = GetPrimaryProfileDictionary(ctx, user_id, profile_id);
    // A failed lookup is handled like a missing primary dictionary: the key is left out and the
    // export goes on.
    if (primary && primary->found) {
      base::OrderedJson entries = nullptr;
      for (const auto& e : primary->dictionary.Entries) entries.push_back(ToJson(e));
      doc["dictionary"] = {{"name", primary->dictionary.Dict.Name}, {"entries", entries}};
    }
  }
  return base::DumpHTMLSafe(doc, 2);
}

Result<Profile> Store::ImportProfileJSON(const Context& ctx, int64_t user_id, int64_t org_id,
                                         std::string_view document) {
  auto parsed = base::ParseJson(document);
  if (!parsed) return base::FailWrap("invalid profile JSON", parsed.error());
  const base::Json& doc = *parsed;
  if (!doc.is_object()) return base::Fail("invalid profile JSON: want a JSON object");
  // Static, because member returns a reference and the fallback must outlive the call.
  static const base::Json kEmpty = base::Json::object();
  auto member = [](const base::Json& j, const char* key) -> const base::Json& {
    auto it = j.find(key);
    return it != j.end() && it->is_object() ? *it : kEmpty;
  };
  // Shapes are checked before anything is written; an absent section passes and later reads as
  // empty.
  for (auto check : {Expect(doc, "profile", &base::Json::is_object, "an object"),
                     Expect(doc, "replacements", &base::Json::is_array, "an array"),
                     Expect(doc, "dictionary", &base::Json::is_object, "an object")}) {
    if (!check) return base::FailWrap("invalid profile JSON", check.error());
  }
  const base::Json& in = member(doc, "profile");

  Profile p;
  p.UserID = user_id;
  p.OrgID = org_id;
  ReadText(in, "name", p.Name);
  ReadText(in, "description", p.Description);
  ReadText(in, "method", p.Method);
  // The base is the zero record, not the defaults: with no method_settings, use_existing ends up
  // false here, while the default record has true.
  p.MethodSettings = ProfileMethodConfig::Zero();
  if (auto it = in.find("method_settings"); it != in.end()) {
    OverlayMethodSettings(*it, p.MethodSettings);
  }
  // Zero leaves the naming empty, which this turns into "number".
  p.MethodSettings.OutputNaming = NormalizeOutputNaming(p.MethodSettings.OutputNaming);
  ReadFlag(in, "use_original_prompt", p.UseOriginalPrompt);
  ReadText(in, "custom_prompt", p.CustomPrompt);
  ReadText(in, "pii_field_mode", p.PIIFieldMode);
  if (auto it = in.find("pii_fields"); it != in.end() && it->is_array()) {
    // The array goes back to text so that the reader used for the table column applies the same
    // rules to it.
    p.PIIFields = UnmarshalPIIFields(it->dump());
  }
  ReadText(in, "numeric_amounts_method", p.NumericAmountsMethod);
  ReadText(in, "system_message_position", p.SystemMessagePosition);
  ReadText(in, "system_message_text", p.SystemMessageText);
  ReadText(in, "user_prompt_position", p.UserPromptPosition);
  ReadText(in, "user_prompt_text", p.UserPromptText);
  ReadFlag(in, "use_dictionary", p.UseDictionary);
  ReadText(in, "dictionary_timing", p.DictionaryTiming);

  // One transaction: a failure anywhere leaves nothing of the document behind.
  return internal::InTx(db_, ctx, [&](db::Tx& tx) -> Result<Profile> {
    auto created = internal::InsertProfile(tx, p);
    // The clash is recognised by message text, so the wording of kNameExists must keep "already
    // exists". SQLite undoes just the failed statement, which lets the retry use the same
    // transaction.
    if (!created && created.error().message().find("already exists") != std::string::npos) {
      // "Work" is retried as "Work (copy)", or as "Work (copy) 2" when that is taken too.
      auto name = internal::UniqueProfileName(tx, user_id, p.Name + " (copy)");
      if (!name) return base::Fail(name.error());
      p.Name = *name;
      created = internal::InsertProfile(tx, p);
    }
    if (!created) return created;

    if (auto it = doc.find("replacements"); it != doc.end() && it->is_array()) {
      auto stmt = tx.Prepare(
          "INSERT INTO profile_replacements (profile_id, ord, from_value, to_value, timing, "
          "enabled) VALUES (?, ?, ?, ?, ?, ?)");
      if (!stmt) return base::Fail(stmt.error());
      int64_t ord = 0;
      for (const auto& r : *it) {
        if (!r.is_object()) continue;
        std::string from, to, timing;
        bool enabled = false;
        ReadText(r, "from", from);
        ReadText(r, "to", to);
        ReadText(r, "timing", timing);
        ReadFlag(r, "enabled", enabled);
        // ord advances just for objects, so skipped elements leave no gap: in [rule, 5, rule] the
        // two rules are stored with 0 and 1.
        auto ins = stmt->Exec(created->ID, ord++, from, to, NormalizeTiming(timing), enabled);
        if (!ins) return base::Fail(ins.error());
      }
    }

    const base::Json& dict = member(doc, "dictionary");
    std::string dict_name;
    ReadText(dict, "name", dict_name);
    // Without a name no dictionary is made, even when entries are present.
    if (internal::Blank(dict_name)) return created;
    Dictionary d;
    d.UserID = user_id;
    d.OrgID = org_id;
    d.Name = dict_name;
    auto made = internal::InsertDictionary(tx, d);
    if (!made && base::Is(made.error(), internal::kDictNameExists)) {
      d.Name = dict_name + " (imported)";
      made = internal::InsertDictionary(tx, d);
    }
    // Both names taken: the profile comes without the dictionary.
    if (!made && base::Is(made.error(), internal::kDictNameExists)) return created;
    if (!made) return base::Fail(made.error());
    if (auto it = dict.find("entries"); it != dict.end() && it->is_array()) {
      // When an original occurs twice, the first entry stays and the later one is ignored.
      auto stmt = tx.Prepare(
          "INSERT INTO dictionary_entries (dictionary_id, original, replacement) VALUES (?, ?, ?) "
          "ON CONFLICT(dictionary_id, original) DO NOTHING");
      if (!stmt) return base::Fail(stmt.error());
      for (const auto& e : *it) {
        if (!e.is_object()) continue;
        std::string original, replacement;
        ReadText(e, "original", original);
        ReadText(e, "replacement", replacement);
        if (auto r = stmt->Exec(made->ID, original, replacement); !r) return base::Fail(r.error());
      }
    }
    if (auto st = internal::LinkDictionary(tx, created->ID, made->ID, true); !st) {
      return base::Fail(st.error());
    }
    // Carries the name actually stored, which may be the changed one.
    return created;
  });
}

}  // namespace velisk::store

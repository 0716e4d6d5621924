// The profile record: normalisers, settings JSON and the row reader.
#include "store/profile.h"

#include <algorithm>
#include <array>

#include "base/utf8.h"
#include "store/internal.h"
#include "store/timestamp.h"

namespace velisk::store {

namespace {

// Turns profile records into JSON and table text and back, and brings free-form values to the
// accepted ones. A table row goes through ScanProfile, which hands its two JSON columns to the
// unmarshal functions; the marshal functions go the other way. Settings are read by laying the
// JSON over a record that is already complete, so the base record decides what an absent key
// means. ScanProfile does not normalise the plain text columns, which is why NormalizeProfile has
// to run before a write.
std::string Clean(std::string_view s) { return internal::Lower(internal::TrimSpace(s)); }

// Compares the trimmed, lower-cased text with the list, so entries of allowed must be lower case
// to match; fallback is returned as it stands and need not be in the list.
template <size_t N>
std::string OneOf(std::string_view s, const std::array<std::string_view, N>& allowed,
                  std::string_view fallback) {
  std::string v = Clean(s);
  return std::find(allowed.begin(), allowed.end(), v) != allowed.end() ? v : std::string(fallback);
}

// Field readers for the overlay: a present value of the right type replaces
// the field; null, a missing key or a wrong type keeps it.
void Read(const base::Json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  if (it != j.end() && it->is_string()) out = it->get<std::string>();
}
void Read(const base::Json& j, const char* key, bool& out) {
  auto it = j.find(key);
  if (it != j.end() && it->is_boolean()) out = it->get<bool>();
}
void Read(const base::Json& j, const char* key, int64_t& out) {
  auto it = j.find(key);
  if (it == j.end()) return;
  if (it->is_number_integer()) {
    out = it->get<int64_t>();
  } else if (it->is_number_float()) {
    double d = it->get<double>();
    // A float counts when it has no fraction: 12.0 becomes 12, while 12.5 keeps the old value.
    if (d == static_cast<double>(static_cast<int64_t>(d))) out = static_cast<int64_t>(d);
  }
}
// The pointer refers into j, so j must outlive its use; a null result makes the caller skip the
// whole section.
const base::Json* Object(const base::Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_object() ? &*it : nullptr;
}

}  // namespace

std::string NormalizeMethod(std::string_view s) {
  static constexpr std::array<std::string_view, 5> kMethods = {"synthetic", "redaction",
                                                               "replacement", "llm_gen", "js"};
  std::string v = Clean(s);
  // The alias is resolved before the list check, which would otherwise turn " Redact " into
  // "synthetic".
  if (v == "redact") return "redaction";
  return OneOf(v, kMethods, "synthetic");
}

std::string NormalizePIIFieldMode(std::string_view s) {
  return OneOf(s, std::array<std::string_view, 3>{"auto", "custom", "explicit"}, "auto");
}

std::string NormalizeNumericAmountsMethod(std::string_view s) {
  return OneOf(s, std::array<std::string_view, 4>{"global", "redaction", "synthetic", "replacement"},
               "global");
}

std::string NormalizePromptPosition(std::string_view s) {
  return Clean(s) == "prefix" ? "prefix" : "postfix";
}

std::string NormalizeTiming(std::string_view s) { return Clean(s) == "before" ? "before" : "after"; }

// "omit" is missing from the list because it is the fallback: it comes back unchanged, and unknown
// text joins it.
std::string NormalizePIIFieldState(std::string_view s) {
  return OneOf(s, std::array<std::string_view, 2>{"include", "exclude"}, "omit");
}

std::string NormalizeOutputNaming(std::string_view s) {
  return s == "date" || s == "hash" ? std::string(s) : "number";
}

ProfileMethodConfig DefaultProfileMethodConfig() { return ProfileMethodConfig{}; }

ProfileMethodConfig ProfileMethodConfig::Zero() {
  ProfileMethodConfig c;
  // The values follow the declaration order of the struct's fields, so reordering or inserting a
  // field there shifts them. LLMGen is not reset because it has no fields.
  c.Synthetic = {0, "", false, false, false, "", false};
  c.Redaction = {"", "", 0, "", "", "", {}};
  c.Replacement = {""};
  c.JS = {"", 0, ""};
  c.OutputNaming = "";
  return c;
}

// Key names here must match those OverlayMethodSettings reads, or a saved setting falls back to
// its base value on the next load. The llm_gen object is written empty and is not read back.
base::OrderedJson MethodSettingsJson(const ProfileMethodConfig& c) {
  base::OrderedJson formats = base::OrderedJson::object();
  for (const auto& [k, v] : c.Redaction.FormatByType) formats[k] = v;  // std::map: sorted
  return {
      {"synthetic",
       {{"seed", c.Synthetic.Seed},
        {"locale", c.Synthetic.Locale},
        {"use_existing", c.Synthetic.UseExisting},
        {"add_to_dictionary", c.Synthetic.AddToDictionary},
        {"any_gender", c.Synthetic.AnyGender},
        {"length", c.Synthetic.Length},
        {"loose_places", c.Synthetic.LoosePlaces}}},
      {"redaction",
       {{"token", c.Redaction.Token},
        {"length_mode", c.Redaction.LengthMode},
        {"fixed_length", c.Redaction.FixedLength},
        {"fill_preset", c.Redaction.FillPreset},
        {"fill_char", c.Redaction.FillChar},
        {"fill_string", c.Redaction.FillString},
        {"format_by_type", formats}}},
      {"replacement", {{"token_format", c.Replacement.TokenFormat}}},
      {"llm_gen", base::OrderedJson::object()},
      {"js", {{"code", c.JS.Code}, {"seed", c.JS.Seed}, {"locale", c.JS.Locale}}},
      {"output_naming", c.OutputNaming},
  };
}

std::string MarshalMethodSettings(const ProfileMethodConfig& c) {
  return base::DumpJson(MethodSettingsJson(c));
}

// Sections and keys that are absent or of the wrong type leave cfg untouched, so the caller
// chooses the base: UnmarshalMethodSettings passes the defaults, the profile import passes the
// zero record.
void OverlayMethodSettings(const base::Json& j, ProfileMethodConfig& cfg) {
  if (!j.is_object()) return;
  if (const auto* s = Object(j, "synthetic")) {
    Read(*s, "seed", cfg.Synthetic.Seed);
    Read(*s, "locale", cfg.Synthetic.Locale);
    Read(*s, "use_existing", cfg.Synthetic.UseExisting);
    Read(*s, "add_to_dictionary", cfg.Synthetic.AddToDictionary);
    Read(*s, "any_gender", cfg.Synthetic.AnyGender);
    Read(*s, "length", cfg.Synthetic.Length);
    Read(*s, "loose_places", cfg.Synthetic.LoosePlaces);
  }
  if (const auto* r = Object(j, "redaction")) {
    Read(*r, "token", cfg.Redaction.Token);
    Read(*r, "length_mode", cfg.Redaction.LengthMode);
    Read(*r, "fixed_length", cfg.Redaction.FixedLength);
    Read(*r, "fill_preset", cfg.Redaction.FillPreset);
    Read(*r, "fill_char", cfg.Redaction.FillChar);
    Read(*r, "fill_string", cfg.Redaction.FillString);
    if (auto it = r->find("format_by_type"); it != r->end()) {
      // Null empties the map, while an object is merged into it: {"b":"y"} over {"a":"x"} leaves
      // both keys. Values that are not strings are skipped one by one.
      if (it->is_null()) {
        cfg.Redaction.FormatByType.clear();
      } else if (it->is_object()) {
        for (auto f = it->begin(); f != it->end(); ++f) {
          if (f->is_string()) cfg.Redaction.FormatByType[f.key()] = f->get<std::string>();
        }
      }
    }
  }
  if (const auto* r = Object(j, "replacement")) Read(*r, "token_format", cfg.Replacement.TokenFormat);
  if (const auto* s = Object(j, "js")) {
    Read(*s, "code", cfg.JS.Code);
    Read(*s, "seed", cfg.JS.Seed);
    Read(*s, "locale", cfg.JS.Locale);
  }
  Read(j, "output_naming", cfg.OutputNaming);
}

ProfileMethodConfig UnmarshalMethodSettings(std::string_view text) {
  ProfileMethodConfig cfg = DefaultProfileMethodConfig();
  if (text.empty() || text == "{}") return cfg;
  auto j = base::ParseJson(text);
  if (j) OverlayMethodSettings(*j, cfg);
  // The overlay copies any string, so the naming is checked after it; "Date" becomes "number"
  // since the match is exact.
  cfg.OutputNaming = NormalizeOutputNaming(cfg.OutputNaming);
  return cfg;
}

// No rules give JSON null here, but the stored column gets "[]" from MarshalPIIFields, which tests
// for empty itself so that "null" is not written.
base::OrderedJson PIIFieldsJson(const std::vector<PIIFieldRule>& rules) {
  if (rules.empty()) return nullptr;
  base::OrderedJson out = base::OrderedJson::array();
  for (const auto& r : rules) out.push_back({{"catalog_id", r.CatalogID}, {"state", r.State}});
  return out;
}

std::string MarshalPIIFields(const std::vector<PIIFieldRule>& rules) {
  if (rules.empty()) return "[]";
  return base::DumpJson(PIIFieldsJson(rules));
}

std::vector<PIIFieldRule> UnmarshalPIIFields(std::string_view text) {
  if (text.empty() || text == "[]") return {};
  auto j = base::ParseJson(text);
  if (!j || !j->is_array()) return {};
  std::vector<PIIFieldRule> out;
  for (const auto& e : *j) {
    // One element that is not an object discards the whole list, including rules already read; a
    // missing key inside an object just leaves that member empty.
    if (!e.is_object()) return {};
    PIIFieldRule r;
    Read(e, "catalog_id", r.CatalogID);
    Read(e, "state", r.State);
    out.push_back(std::move(r));
  }
  return out;
}

std::string TruncateString(std::string_view s) {
  size_t pos = 0;
  // pos advances by whole decoded sequences, so the cut falls between code points: 600 letters of
  // two bytes each end at byte 1000.
  for (int n = 0; n < 500 && pos < s.size(); ++n) pos += base::utf8::Decode(s, pos).len;
  return std::string(s.substr(0, pos));
}

// Changes p in place. The method settings and the catalog ids are left as given, and a name of
// blanks becomes empty without an error, so InsertProfile and UpdateProfile check the name first.
void NormalizeProfile(Profile& p) {
  p.Method = NormalizeMethod(p.Method);
  p.PIIFieldMode = NormalizePIIFieldMode(p.PIIFieldMode);
  p.NumericAmountsMethod = NormalizeNumericAmountsMethod(p.NumericAmountsMethod);
  p.SystemMessagePosition = NormalizePromptPosition(p.SystemMessagePosition);
  p.UserPromptPosition = NormalizePromptPosition(p.UserPromptPosition);
  p.DictionaryTiming = NormalizeTiming(p.DictionaryTiming);
  p.Name = std::string(internal::TrimSpace(p.Name));
  p.Description = TruncateString(p.Description);
  for (auto& r : p.PIIFields) r.State = NormalizePIIFieldState(r.State);
}

Profile ScanProfile(const db::RowReader& row) {
  Profile p;
  int64_t is_default = 0;
  std::string settings, fields, created, updated;
  // Scan fills the targets by position, so this list must keep the order of kProfileColumns in the
  // profile store; the default flag, JSON texts and times need conversion and go through locals.
  row.Scan(p.ID, p.UserID, p.OrgID, p.Name, p.Description, p.Method, is_default, settings,
           p.UseOriginalPrompt, p.CustomPrompt, p.PIIFieldMode, fields, p.NumericAmountsMethod,
           p.SystemMessagePosition, p.SystemMessageText, p.UserPromptPosition, p.UserPromptText,
           p.UseDictionary, p.DictionaryTiming, created, updated);
  p.IsDefault = is_default == 1;
  p.MethodSettings = UnmarshalMethodSettings(settings);
  p.PIIFields = UnmarshalPIIFields(fields);
  p.CreatedAt = ParseTimeOrZero(created);
  p.UpdatedAt = ParseTimeOrZero(updated);
  return p;
}

base::OrderedJson ToJson(const Profile& p) {
  return {{"id", p.ID},
          {"user_id", p.UserID},
          {"org_id", p.OrgID},
          {"name", p.Name},
          {"description", p.Description},
          {"method", p.Method},
          {"is_default", p.IsDefault},
          {"method_settings", MethodSettingsJson(p.MethodSettings)},
          {"use_original_prompt", p.UseOriginalPrompt},
          {"custom_prompt", p.CustomPrompt},
          {"pii_field_mode", p.PIIFieldMode},
          {"pii_fields", PIIFieldsJson(p.PIIFields)},
          {"numeric_amounts_method", p.NumericAmountsMethod},
          {"system_message_position", p.SystemMessagePosition},
          {"system_message_text", p.SystemMessageText},
          {"user_prompt_position", p.UserPromptPosition},
          {"user_prompt_text", p.UserPromptText},
          {"use_dictionary", p.UseDictionary},
          {"dictionary_timing", p.DictionaryTiming},
          {"created_at", JsonTime(p.CreatedAt)},
          {"updated_at", JsonTime(p.UpdatedAt)}};
}

// The export puts this whole record under "replacements"; the import reads back from, to, timing
// and enabled, and numbers the rules anew.
base::OrderedJson ToJson(const ProfileReplacement& r) {
  return {{"id", r.ID},
          {"profile_id", r.ProfileID},
          {"ord", r.Ord},
          {"from", r.From},
          {"to", r.To},
          {"timing", r.Timing},
          {"enabled", r.Enabled},
          {"created_at", JsonTime(r.CreatedAt)},
          {"updated_at", JsonTime(r.UpdatedAt)}};
}

}  // namespace velisk::store

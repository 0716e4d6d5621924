// Profiles: a user's named anonymisation recipe, its method settings, its
// PII field choices and its ordered replacement rules.
//
// The normalisers bring free text to the allowed values (unknown values fall
// back to a default, never an error); the settings JSON is read over the
// defaults, field by field, so a partial or damaged text still gives a
// complete record.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "db/db.h"

namespace velisk::store {

struct SyntheticMethodConfig {
  int64_t Seed = 0;
  std::string Locale{};
  bool UseExisting = true;
  bool AddToDictionary = true;
  bool AnyGender = false;
  std::string Length{};
  bool LoosePlaces = false;
};

struct RedactionMethodConfig {
  std::string Token = "[REDACTED]";
  std::string LengthMode = "token";
  int64_t FixedLength = 0;
  std::string FillPreset = "asterisk";
  std::string FillChar = "*";
  std::string FillString{};
  std::map<std::string, std::string> FormatByType{};
};

struct ReplacementMethodConfig {
  std::string TokenFormat = "[TYPE_NUM]";
};

struct LLMGenMethodConfig {};

struct JSMethodConfig {
  std::string Code{};
  int64_t Seed = 0;
  std::string Locale{};
};

struct ProfileMethodConfig {
  SyntheticMethodConfig Synthetic{};
  RedactionMethodConfig Redaction{};
  ReplacementMethodConfig Replacement{};
  LLMGenMethodConfig LLMGen{};
  JSMethodConfig JS{};
  std::string OutputNaming = "number";

  // Every field empty, zero or false (what a document without settings gives).
  static ProfileMethodConfig Zero();
};

struct PIIFieldRule {
  std::string CatalogID{};
  std::string State{};  // "include", "exclude" or "omit"
  bool operator==(const PIIFieldRule&) const = default;
};

struct Profile {
  std::string ID{};
  int64_t UserID = 0;
  int64_t OrgID = 0;
  std::string Name{};
  std::string Description{};
  std::string Method{};
  bool IsDefault = false;
  ProfileMethodConfig MethodSettings{};
  bool UseOriginalPrompt = false;
  std::string CustomPrompt{};
  std::string PIIFieldMode{};
  std::vector<PIIFieldRule> PIIFields{};
  std::string NumericAmountsMethod{};
  std::string SystemMessagePosition{};
  std::string SystemMessageText{};
  std::string UserPromptPosition{};
  std::string UserPromptText{};
  bool UseDictionary = false;
  std::string DictionaryTiming{};
  base::Time CreatedAt{};
  base::Time UpdatedAt{};
};

// One ordered from/to rule of a profile.
struct ProfileReplacement {
  int64_t ID = 0;
  std::string ProfileID{};
  int64_t Ord = 0;
  std::string From{};
  std::string To{};
  std::string Timing{};  // "before" or "after"
  bool Enabled = false;
  base::Time CreatedAt{};
  base::Time UpdatedAt{};
};

std::string NormalizeMethod(std::string_view s);
std::string NormalizePIIFieldMode(std::string_view s);
std::string NormalizeNumericAmountsMethod(std::string_view s);
std::string NormalizePromptPosition(std::string_view s);
std::string NormalizeTiming(std::string_view s);
std::string NormalizePIIFieldState(std::string_view s);
// Exact comparison: no case folding, no trimming.
std::string NormalizeOutputNaming(std::string_view s);

ProfileMethodConfig DefaultProfileMethodConfig();
std::string MarshalMethodSettings(const ProfileMethodConfig& c);
ProfileMethodConfig UnmarshalMethodSettings(std::string_view text);
std::string MarshalPIIFields(const std::vector<PIIFieldRule>& rules);
std::vector<PIIFieldRule> UnmarshalPIIFields(std::string_view text);

// Applies the normalisers, trims the name and cuts the description.
void NormalizeProfile(Profile& p);
// At most 500 code points.
std::string TruncateString(std::string_view s);

// Reads the 21 profile columns in record order; times that do not parse are
// the zero time. Texts come back as stored.
Profile ScanProfile(const db::RowReader& row);

base::OrderedJson MethodSettingsJson(const ProfileMethodConfig& c);
// Reads settings JSON over cfg, field by field.
void OverlayMethodSettings(const base::Json& j, ProfileMethodConfig& cfg);
base::OrderedJson PIIFieldsJson(const std::vector<PIIFieldRule>& rules);
base::OrderedJson ToJson(const Profile& p);
base::OrderedJson ToJson(const ProfileReplacement& r);

}  // namespace velisk::store

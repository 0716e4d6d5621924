// A profile as a job runs it: the method and its settings, the prompt
// additions, the PII field rules, the replacement rules and the dictionary.
// The application core fills these records from the stored profile; they
// have no serialised form of their own (the stored profile has).
//
//   ProfileConfig p{.ID = id, .Name = "Contracts", .Method = "synthetic"};
//   p.MethodSettings.Synthetic.Seed = 42;
//   p.Replacements.push_back({.ID = 7, .From = "ACME", .To = "Firm", .Timing = "before",
//                             .Enabled = true});
//   p.Dictionary = {.Enabled = true, .Timing = "after", .ID = dict_id, .Name = "Default"};
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "anonymize/method_settings.h"
#include "engine/mode.h"
#include "engine/run_records.h"

namespace velisk::engine {

struct SyntheticSettings {
  int64_t Seed = 0;              // 0: a seed from the clock
  std::string Locale{};          // a locale option id, "mixed", or empty
  bool UseExisting = false;      // earlier dictionary pairs are reused first
  bool AddToDictionary = false;  // read by the application core after the run
  bool AnyGender = false;
  std::string Length{};  // "tight", "close" or "free"
  bool LoosePlaces = false;
};

struct JSSettings {
  std::string Code{};  // empty: the default script
  int64_t Seed = 0;
  std::string Locale{};
};

struct LLMGenSettings {};

struct MethodSettings {
  SyntheticSettings Synthetic{};
  anonymize::RedactionSettings Redaction{};
  anonymize::ReplacementSettings Replacement{};
  LLMGenSettings LLMGen{};
  JSSettings JS{};
};

// One replacement rule of a profile.
struct PhaseMapping {
  int64_t ID = 0;  // the stored rule's id
  std::string From{};
  std::string To{};
  std::string Timing{};  // "before" or "after"
  bool Enabled = false;
};

struct DictionaryEntry {
  std::string Original{};
  std::string Replacement{};
};

struct DictionaryConfig {
  bool Enabled = false;  // the profile uses its dictionary as rules
  std::string Timing{};  // "before" or "after"
  std::string ID{};
  std::string Name{};
  std::vector<DictionaryEntry> Entries{};
};

struct ProfileConfig {
  std::string ID{};
  std::string Name{};     // also handed to the user script
  engine::Mode Method{};  // one of the five mode names, taken as it is
  engine::MethodSettings MethodSettings{};
  bool UseOriginalPrompt = false;  // carried; the run does not read it
  std::string CustomPrompt{};      // carried; the run does not read it
  std::string PIIFieldMode{};  // "auto", "explicit" or "custom" (only this one hands the rules on)
  std::vector<PIIFieldRule> PIIFields{};
  std::vector<PIIFieldCatalogEntry> PIICatalog{};
  std::string NumericAmountsMethod{};  // "global" or a method name for amount-like values
  std::string SystemMessagePosition{};
  std::string SystemMessageText{};
  std::string UserPromptPosition{};
  std::string UserPromptText{};
  std::vector<PhaseMapping> Replacements{};  // in the profile's order
  DictionaryConfig Dictionary{};             // when one was loaded
  std::string SnapshotJSON{};                // stored with the document
};

}  // namespace velisk::engine

// The types every stage of the local detector shares: one detected span
// (Finding) and the settings of one detection (Config).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lite/core/label.h"
#include "lite/core/role_map.h"

namespace velisk::lite {

// One detected span of a text. Offsets are bytes into the UTF-8 text that was
// scanned, Start inclusive, End exclusive; Text holds exactly those bytes.
// A Score of 1.0 means a check-digit validator confirmed the value.
// Detection holds many findings at once, so Type, Source and Locale, which
// come from small vocabularies, are 4-byte labels kept together with the
// cluster, and Roles is a flat map: a finding is 96 bytes.
struct Finding {
  Label Type;           // "NAME", "ORG", "ADDRESS", "EMAIL", "PHONE", "URL", "IP", "ID",
                        // "ACCOUNT", "CARD", "DOB" or "OTHER"
  Label Source;         // "regex:<pattern>", "label:<name>", "phone", "ner", "expand", ...
  Label Locale;         // carried along; no stage of the detector fills it
  int32_t Cluster = 0;  // person group set by name expansion; 0 for none
  int64_t Start = 0;
  int64_t End = 0;
  std::string Text;
  double Score = 0;
  RoleMap Roles;  // e.g. "iban" -> "1"

  // Context words of the recognizer that made the finding (lower case, no
  // accents), shared with the recognizer; read by the context boost.
  std::shared_ptr<const std::vector<std::string>> triggers;
};

// Settings of one detection. The zero value is a valid configuration.
struct Config {
  double Threshold = 0;                   // <= 0 means 0.35
  std::vector<std::string> Locales;       // empty: identified from the text
  std::vector<std::string> IncludeTypes;  // trimmed and upper-cased before use
  std::vector<std::string> ExcludeTypes;
  std::string Sensitivity;  // "low", "medium" (also empty or unknown) or "high"
  bool Ensemble = false;
};

}  // namespace velisk::lite

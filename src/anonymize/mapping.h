// Mapping: one substitution, original text to replacement, with its entity
// type and where it came from. Every pass of the engine reads and writes
// lists of these; a Replacer (replacer.h) applies them.
//
//   Mapping m{.Type = "NAME", .Original = "Ana Ruiz", .Replacement = "[NAME_1]"};
//   base::OrderedJson j = MappingJson(m);   // {"type":…,"original":…,"replacement":…}
//   auto back = MappingFromJson(j);         // error names the field that is wrong
//
// Generator prefixes carry meaning: "profile:" and "dictionary:" mark pairs
// the user defined (keep rules and the risk threshold never touch them), and
// "profile:before:" and "dictionary:before:" mark before-phase pairs, which
// win overlaps in a Replacer.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace velisk::anonymize {

struct Mapping {
  std::string Type{};         // "NAME", "ORG", …; "REPLACEMENT" for profile rules
  std::string Original{};     // the exact bytes to find
  std::string Replacement{};  // what goes in their place (may be empty)
  std::string Generator{};    // provenance; JSON "generator", left out when empty
  bool Kept = false;          // stored and reported, never applied; JSON "kept" when true
  int Risk = 0;               // 1..100, 0 = not scored; JSON "risk" when not 0

  bool operator==(const Mapping&) const = default;
};

// The generator begins with "profile:before:" or "dictionary:before:".
bool BeforeRule(const Mapping& m);
// The generator begins with "profile:" or "dictionary:".
bool userDefined(const Mapping& m);

// {"type","original","replacement"[,"generator"][,"kept"][,"risk"]}.
base::OrderedJson MappingJson(const Mapping& m);
base::OrderedJson MappingsJson(const std::vector<Mapping>& list);
// Reads one object: "original" is required, the other keys may be missing;
// a key of the wrong kind is an error ("mapping: \"kept\" is not a boolean").
base::Result<Mapping> MappingFromJson(const base::Json& j);
// Reads an array of mapping objects ("mappings: item 3: …" on error).
base::Result<std::vector<Mapping>> MappingsFromJson(const base::Json& j);

}  // namespace velisk::anonymize

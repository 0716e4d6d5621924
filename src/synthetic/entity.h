// The records in which the engine hands entities to plan resolution and
// receives replacement pairs back.
//
//   Entity e;
//   e.ID = "NAME_1"; e.Type = "NAME"; e.Locale = "es";
//   e.Parts = {{"", "", "Juan Pérez", "fullName"}, {"", "", "Sr. Pérez", "prefixLastName"}};
//   auto r = generator->ResolvePlan({e}, nullptr);   // generator.h
//
// JSON keys: "id", "type", "locale", "generator", "parts" and "keep"; a
// part has "id", "role", "original" and "transform".
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace velisk::synthetic {

// One mention of an entity.
struct Part {
  std::string ID{};
  std::string Role{};       // as the detector or model labels it; passed along
  std::string Original{};   // the exact text found in the document
  std::string Transform{};  // the transform that renders it (generators.h)
  bool operator==(const Part&) const = default;
};

// One real-world thing to be replaced, with every mention of it.
struct Entity {
  std::string ID{};         // "NAME_1"; equal ids get one fake
  std::string Type{};       // "NAME", "ORG", ...; compared ignoring case
  std::string Locale{};     // any common form (es, pt-BR, en_ZA)
  std::string Generator{};  // a generator key ("person.name") or empty
  std::vector<Part> Parts{};
  bool Keep = false;  // stays unreplaced; its pairs are still made, marked Kept
  bool operator==(const Entity&) const = default;
};

// One pair of plan resolution.
struct ResolvedMapping {
  std::string Type{};  // the generator's placeholder type ("NAME")
  std::string Original{};
  std::string Replacement{};
  // Provenance, for display: "dictionary:" or "natid:" and the entity id, or
  // a one-line JavaScript snippet naming the transform.
  std::string Generator{};
  bool Kept = false;
};

// Earlier pairs (a profile dictionary, an earlier run): original to
// replacement, consulted before anything is generated.
using DictLookup = std::map<std::string, std::string, std::less<>>;

// Entities from a JSON list; "plan: entity 3: ..." names what was wrong.
base::Result<std::vector<Entity>> EntitiesFromJson(const base::Json& list);

}  // namespace velisk::synthetic

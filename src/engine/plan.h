// The detection plan that a model or the local detector hands to the
// synthetic generator: entities, each with every mention (part) of one
// real-world item, and the lookup of earlier pairs.
//
//   Entity e{.ID = "n1", .Type = "NAME", .Locale = "es", .Generator = "person.name",
//            .Parts = {{.Role = "fullName", .Original = "Ana Ruiz", .Transform = "fullName"}}};
//   base::OrderedJson j = EntityJson(e);   // {"id","type","locale","generator","parts"[,"keep"]}
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace velisk::engine {

struct Part {
  std::string ID{};
  std::string Role{};
  std::string Original{};
  std::string Transform{};
  bool operator==(const Part&) const = default;
};

struct Entity {
  std::string ID{};
  std::string Type{};
  std::string Locale{};
  std::string Generator{};
  std::vector<Part> Parts{};
  bool Keep = false;
  bool operator==(const Entity&) const = default;
};

// Earlier pairs: original → replacement, read by exact key.
using DictLookup = std::map<std::string, std::string, std::less<>>;

// The user's synthesis controls; the empty value means no preferences.
struct Control {
  std::string Locale{};  // a locale option id, "mixed" or empty
  bool AnyGender = false;
  std::string Length{};  // "tight", "close" or "free"
  bool LoosePlaces = false;
};

// {"id","type","locale","generator","parts"[,"keep"]}; a part
// {["id"],["role"],"original","transform"} (id and role left out when empty).
base::OrderedJson EntityJson(const Entity& e);
base::OrderedJson EntitiesJson(const std::vector<Entity>& list);

// Reads one entity object as a model writes it: missing keys and nulls are
// empty; a key of the wrong kind fails ("entity: \"parts\" is not an array").
base::Result<Entity> EntityFromJson(const base::Json& j);

}  // namespace velisk::engine

// The detection plan that a model or the local detector hands to the
// synthetic generator: entities, each with every mention (part) of one
// real-world item, and the lookup of earlier pairs.
//
//   Entity e{.ID = "n1", .Type = "NAME", .Locale = "es", .Generator = "person.name",
//            .Parts = {{.Role = "fullName", .Original = "Ana Ruiz", .Transform = "fullName"}}};
//   base::OrderedJson j = EntityJson(e);   // {"id","type","locale","generator","parts"[,"keep"]}
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "synthetic/control.h"
#include "synthetic/entity.h"

namespace velisk::engine {

// The generator's own records: entities and parts, earlier pairs read by
// exact key, and the user's synthesis controls (the empty value means no
// preferences).
using Part = synthetic::Part;
using Entity = synthetic::Entity;
using DictLookup = synthetic::DictLookup;
using Control = synthetic::Control;

// {"id","type","locale","generator","parts"[,"keep"]}; a part
// {["id"],["role"],"original","transform"} (id and role left out when empty).
base::OrderedJson EntityJson(const Entity& e);
base::OrderedJson EntitiesJson(const std::vector<Entity>& list);

// Reads one entity object as a model writes it: missing keys and nulls are
// empty; a key of the wrong kind fails ("entity: \"parts\" is not an array").
base::Result<Entity> EntityFromJson(const base::Json& j);

}  // namespace velisk::engine

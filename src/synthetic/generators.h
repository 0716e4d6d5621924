// The fixed vocabulary of synthetic replacement: sixteen generator keys
// ("person.name", "location.address", ...), each with a script module, a
// placeholder type and named transforms; which generator an entity type or
// id implies; and the default template of one value.
//
//   DefaultGeneratorTemplate("name", "John Smith", "en_GB")
//     -> "{{person.NAME_ca6d.fullName.en_GB}}"
//   AllTransforms().at("person.name").at("commaName").Template
//     -> "{lastName}, {firstName}"
//
// Tables are built once and read-only; any thread may use them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "synthetic/entity.h"

namespace velisk::synthetic {

// One named rendering: each "{name}" names a method of the generator's
// script module; "{prefix}" is the mention's honorific when it has one.
struct Transform {
  std::string Template;
};

using TransformTable = std::map<std::string, Transform, std::less<>>;

// Generator key -> transform name -> transform, for all sixteen keys.
const std::map<std::string, TransformTable, std::less<>>& AllTransforms();

// The transforms of one generator key; nullptr for an unknown key.
const TransformTable* transformsOf(std::string_view generator);
// The script module ("person") and placeholder type ("NAME") of a generator
// key; empty for an unknown key.
std::string_view generatorModule(std::string_view generator);
std::string_view generatorType(std::string_view generator);
// The generator of an upper-cased entity type ("NAME" -> "person.name");
// empty when the type has none.
std::string_view generatorForType(std::string_view upperType);
// "location.address", "company.name" and "internet.url": chosen among several
// draws by length.
bool isLengthFitted(std::string_view generator);

// The default synthetic template of one value: "{{module.ID.method.locale}}"
// for the 35 known types, "{{generic.ID.value.locale}}" otherwise, ID being
// the trimmed, upper-cased type (or OTHER), "_" and stableID in hex; the
// locale part is left out when the trimmed locale is empty.
std::string DefaultGeneratorTemplate(std::string_view type, std::string_view original,
                                     std::string_view locale);

// FNV-1a 32 of the original's bytes, modulo 65535. Different originals may
// share an id; the generator keeps them apart (Generator::ResolveTemplate).
uint32_t stableID(std::string_view original);

// The generator implied by an id's prefix before its first "_" ("name_3" ->
// "person.name"); empty when there is none.
std::string inferGeneratorFromID(std::string_view id);

// Whether an entity is a person: its generator is "person.name", or it has no
// known generator and its type is NAME.
bool isPersonEntity(const Entity& e);

// The generator an entity resolves with: its trimmed generator when known,
// else that of its upper-cased type, else that implied by its id.
std::string effectiveGenerator(const Entity& e);

}  // namespace velisk::synthetic

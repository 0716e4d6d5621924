// Pieces of plan resolution (Generator::ResolvePlan, generator.h) that stand
// on their own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "synthetic/entity.h"

namespace velisk::synthetic {

// The first entity of each id passes; a later one with the same id keeps
// only the mentions the first lacks and becomes id + "_" + n (the first n
// from 2 not taken), or is dropped when none is left or its id is blank.
std::vector<Entity> distinctEntityIDs(const std::vector<Entity>& entities);

// The provenance of a transform-rendered pair, for display only:
//   const NAME_1 = veliskFaker.person.name("es"); `${NAME_1.fullName}` /* transform: fullName */
// Document text in the template is escaped for the template literal, and an
// id that is no plain identifier is written with "_" for each other byte.
std::string snippetForPlan(std::string_view id, std::string_view generator, std::string_view locale,
                           std::string_view transform, std::string_view tmpl);

// Pairs in production order, except that each goes before the first pair
// whose original is a proper prefix of its own ("Anna Smith" before "Anna").
std::vector<ResolvedMapping> longerFirst(const std::vector<ResolvedMapping>& pairs);

// The script's spellings record: entity id -> {"locale", "spellings"} for
// date, IP, string and company entities.
std::string spellingsJSON(const std::vector<Entity>& plan);

}  // namespace velisk::synthetic

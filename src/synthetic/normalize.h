// Person normalisation: partial mentions of one person reported as separate
// entities (Juan Pérez García, Sr. Pérez, J. Pérez) are merged into the
// entity of the fullest matching name, unless a partial mention could belong
// to another person too; then every mention of a person gets the transform
// that renders its own form ("firstName", "lastName", "prefixLastName",
// "commaName", "initialLast" or "fullName").
//
//   auto merged = normalizePersonEntities(entities);  // other entities untouched
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "synthetic/entity.h"

namespace velisk::synthetic {

std::vector<Entity> normalizePersonEntities(const std::vector<Entity>& entities);

// The name tokens of one mention: titles, suffixes, a possessive and a
// trailing "." removed, folded.
std::vector<std::string> nameTokensIn(std::string_view mention, std::string_view locale);

// The transform of one mention given the tokens of the person's longest
// mention; "" when no rule applies.
std::string deriveNameTransform(std::string_view mention, const std::vector<std::string>& longest,
                                std::string_view locale);

}  // namespace velisk::synthetic

// Shaped person rendering: one shape per person from all its mentions, one
// fake per name token from the generator script, and each mention written
// with those fakes in its own shape (initials stay initials, capitals stay
// capitals, particles, titles, suffixes and possessives stay as written, a
// surname first where the mention puts it first).
//
//   personShape s = shapePerson(gen, "fr", entity);
//   gen.setPersonTokens(s.id, s.locale, personTokensJSON(s));
//   auto fakes = personFakes(gen, s);
//   Rendered r = renderShaped("Dupont, J.-P.", *fakes, s);  // "Leroy, M.-A."
//
// These make bridge calls that take the generator's lock one by one: never
// call them with the lock held.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "synthetic/entity.h"
#include "synthetic/name_form.h"

namespace velisk::synthetic {

class Generator;

using KeySet = std::set<std::string, std::less<>>;

// The shape of a person entity; otherSurnames and otherGiven are the name
// keys of the plan's other persons (empty on a first pass).
personShape shapePersonIn(Generator& g, std::string_view locale, const KeySet& otherSurnames,
                          const KeySet& otherGiven, const Entity& entity);
personShape shapePerson(Generator& g, std::string_view locale, const Entity& entity);

// "female", "male" or "unisex" from the titles and the given name.
std::string voteSex(Generator& g, const Entity& entity, const personShape& shape);

// [{"key", "role", "lens", "sex"?}, ...] for the script's setPersonTokens.
std::string personTokensJSON(const personShape& shape);

// The script's fake per token (empty for particles).
base::Result<std::vector<std::string>> personFakes(Generator& g, const personShape& shape);

struct Rendered {
  bool ok = false;
  std::string text;  // the mention with its name words replaced
  std::string tmpl;  // the same with fields ("{firstName}", "{lastInitial}") for the words
};

// Fails when a word matches no token, a fake is empty, or nothing changes.
Rendered renderShaped(std::string_view mention, const std::vector<std::string>& fakes,
                      const personShape& shape);

}  // namespace velisk::synthetic

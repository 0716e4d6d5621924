// Length fitting and address redraw. For the generators whose values vary
// most in length ("location.address", "company.name", "internet.url"),
// bestDraw picks, once per entity, the draw of the generator script whose
// values come closest to its mentions' lengths; the user's length mode sets
// how many draws are tried and how much difference is tolerated:
//
//   mode     draws  tolerated difference for n characters
//   "tight"  32     max(1, 0.08 n)
//   "close"  16     max(2, 0.15 n)
//   "free"   1      (the one draw is taken)
//
// Draw 0 is the entity id, draw i the id, "~" and i. Address mentions get a
// transform from their own shape (a postal code, a city, a street, a full
// address), and an address whose value collides is redrawn.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "synthetic/entity.h"
#include "synthetic/generators.h"

namespace velisk::synthetic {

class Generator;

// How badly a candidate's length (in characters) misses the original's under
// mode: 0 within the tolerance, else the excess over it divided by n.
double lengthCost(std::string_view mode, std::string_view original, std::string_view candidate);

// The draw id for every mention of entity; the entity id when every draw fails.
std::string bestDraw(Generator& g, std::string_view module, std::string_view locale,
                     const TransformTable& transforms, const Entity& entity);

struct PartTransform {
  std::string name;
  std::string tmpl;
};
// The transform that renders a mention (for "location", chosen by
// addressTransform); the first by name when the table lacks it; none for an
// empty table.
std::optional<PartTransform> partTransform(const TransformTable& transforms,
                                           std::string_view module, const Part& part);

std::string addressTransform(std::string_view original, std::string_view transform);
// The text after the last "," or line break names a country.
bool namesCountry(std::string_view text);
// Some word is a street word or ends like a compound street name.
bool streetWords(std::string_view text);

// Replacement text -> the original it stands for.
using UsedReplacements = std::map<std::string, std::string, std::less<>>;

struct RedrawContext {
  const TransformTable& transforms;
  std::string_view module;
  std::string_view entityID;
  std::string_view locale;
  const UsedReplacements& used;
  PartTransform current;
};

struct Redrawn {
  std::string replacement;
  PartTransform transform;
};
// Another address for a mention whose value stands for another original or
// equals its own; none when all seventeen candidates fail.
std::optional<Redrawn> redrawAddress(Generator& g, const Part& part, const RedrawContext& ctx);

}  // namespace velisk::synthetic

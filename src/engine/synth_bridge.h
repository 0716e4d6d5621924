// What the engine uses of the synthetic generator beyond single templates:
// resolving an entity plan into replacement pairs, the controls, the
// merging of company spellings and the person-region hook.
//
//   auto gen = pool.Acquire(seed);
//   setControl(*gen, control);
//   PlanResult r = resolvePlan(*gen, entities, dict);   // r.Mappings, r.Unresolved
#pragma once

#include <string>
#include <vector>

#include "engine/plan.h"
#include "synthetic/generator.h"

namespace velisk::engine {

// One pair of plan resolution.
struct ResolvedMapping {
  std::string Type{};
  std::string Original{};
  std::string Replacement{};
  std::string Generator{};  // "dictionary:" + entity id, or the script expression
  bool Kept = false;
};

// A mention that got no pair; the caller must not leave it as it is.
struct UnresolvedMention {
  std::string EntityID{};
  std::string Type{};
  std::string Original{};
  std::string Reason{};
};

struct PlanResult {
  std::vector<ResolvedMapping> Mappings{};
  std::vector<UnresolvedMention> Unresolved{};
};

// One pair per part with an original and a transform; an original found in
// dict (may be null) takes its value with the generator "dictionary:" and
// the entity id; every pair carries its entity's keep flag.
PlanResult resolvePlan(synthetic::Generator& gen, const std::vector<Entity>& entities,
                       const DictLookup* dict);

// Hands the user's controls to the generator.
void setControl(synthetic::Generator& gen, const Control& control);

// Company entities that spell one company merged into the first of them.
std::vector<Entity> mergeCompanySpellings(const std::vector<Entity>& entities);

// Installs the local detector's person-region lookup as the planner's hook
// (once per process; later calls do nothing).
void installPersonRegionHook();

}  // namespace velisk::engine

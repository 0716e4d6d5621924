// Synthetic assembly: the findings of one text grouped into entities for
// the synthetic value generator -- one per person, with the written form of
// each mention, and one per distinct other value -- and the years of date
// ranges shifted by one or two as direct mappings. Assemble calls
// assembleSynthetic (assemble.h) in mode "synthetic".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lite/assemble.h"
#include "lite/core/finding.h"
#include "lite/lexicon/name_model_view.h"

namespace velisk::lite {

// The NAME findings by cluster (in order of first appearance), then each
// unclustered NAME finding alone.
std::vector<std::vector<const Finding*>> groupNameClusters(const std::vector<Finding>& findings);

// The region of the person: the model's region of the longest mention, else
// region.
std::string personRegion(const std::vector<const Finding*>& mentions, std::string_view region,
                         const nameModelView* model);

// The form of one mention and its transform ("fullName", "titledLastName" /
// "prefixLastName", "possessiveFullName", "firstName", ...). givenUnits and
// familyUnits hold folded units.
std::pair<std::string, std::string> classifyNameForm(
    std::string_view mention, const std::unordered_set<std::string>& givenUnits,
    const std::unordered_set<std::string>& familyUnits);

// The person entity of a group; no parts when the group has no text.
EntityOut nameEntity(std::string id, const std::vector<const Finding*>& mentions,
                     std::string region);

// Years a date range moves under a region locale: 1 or 2.
int rangeYearDelta(std::string_view region);

// assembleSynthetic over the given model (null for none).
Result assembleSyntheticWith(std::string_view text, const std::vector<Finding>& findings,
                             std::string_view locale, const nameModelView* model);

}  // namespace velisk::lite

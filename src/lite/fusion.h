// Overlap resolution: turns the combined findings of every source into one
// list in which each stretch of text is claimed by one finding, chosen by
// type-aware rules, and applies the threshold, type lists and sensitivity.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lite/core/finding.h"

namespace velisk::lite {

// The resolved, filtered list sorted by Start. Findings that the filters
// drop (threshold, type lists, sensitivity) are removed before overlaps are
// resolved, so they can never displace a finding that survives.
std::vector<Finding> fuse(std::vector<Finding> findings, const Config& config);
// fuse(findings, config), where findings[0, fused) is a list fuse gave and
// the rest was added to it: only the additions are sorted. A fused count
// past the list's end counts the whole list.
std::vector<Finding> fuseAdded(std::vector<Finding> findings, size_t fused, const Config& config);

// Removes in place what fuse's filters drop (no score, empty span, below the
// threshold, type lists, sensitivity); fuse starts with it. Findings are
// judged one by one, so a list may be filtered in parts.
void dropFiltered(std::vector<Finding>& findings, const Config& config);

// Winner of two overlapping findings, a kept and b new (b never starts
// before a): true when b takes a's place.
bool resolveOverlap(const Finding& a, const Finding& b);

// Whether an ADDRESS finding absorbs a NAME finding inside it.
bool addressHolds(const Finding& address, const Finding& name);

// Entries trimmed and upper-cased; nullopt for an empty list.
std::optional<std::set<std::string>> toSet(const std::vector<std::string>& types);

// The configuration's threshold, 0.35 when it is 0 or below.
double effectiveThreshold(const Config& config);

// Whether the sensitivity rules keep a finding: "ner" findings of type
// "OTHER" need "high"; "low" also drops "expand" findings below 0.6.
bool keptBySensitivity(const Finding& f, const Config& config);

}  // namespace velisk::lite

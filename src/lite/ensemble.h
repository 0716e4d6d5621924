// Optional merging of agreeing findings from different sources (noisy-OR)
// and demotion of soft findings that rest on one weak source. Runs only when
// Config::Ensemble is set.
#pragma once

#include <string_view>
#include <vector>

#include "lite/core/finding.h"

namespace velisk::lite {

std::vector<Finding> applyEnsemble(std::vector<Finding> findings, const Config& config);
// Merged list, seeds ordered by length, longest first.
std::vector<Finding> mergeAgreeing(const std::vector<Finding>& findings);
// Multiplies by 0.6 the score of soft-type findings from one weak source.
void dualConfirm(std::vector<Finding>& findings);

// Intersection over union of two spans (0 when they do not overlap).
double overlapRatio(const Finding& x, const Finding& y);
// "gazetteer:..." , "expand" or "ner".
bool weakSource(std::string_view source);

}  // namespace velisk::lite

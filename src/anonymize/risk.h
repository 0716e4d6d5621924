// Risk scores: how identifying a mapping's value is, 1..100, from its type,
// the shape of the value and, where the local detector found the same text,
// the detector's confidence. With a risk threshold above 0 in the job's
// context, detected values scoring below it are kept instead of replaced.
//
//   ScoreMap scores = findingScores({}, findings);      // normWS(text) → best score
//   keepUnderThreshold(WithRiskThreshold(ctx, 40), mappings, scores);
//   Risk("NAME", "Ana Ruiz", false, -1) == 85;  Risk("NAME", "Ana Ruiz", false, 0.5) == 66
//
// Pairs the user defined (generator "profile:…" or "dictionary:…") are
// scored but never kept by the threshold.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "anonymize/mapping.h"
#include "base/context.h"
#include "lite/core/finding.h"

namespace velisk::anonymize {

// Finding text normalised by normWS (unicode.h) → the highest local-detector
// score for it (only scores above 0 are stored).
using ScoreMap = std::unordered_map<std::string, double>;

// The score of one value; score < 0 (or not a number) means no detector score.
int Risk(std::string_view type, std::string_view value, bool kept, double score);

// Sets Risk on every mapping, with the score of its normalised original.
void scoreRisk(std::vector<Mapping>& mappings, const ScoreMap& scores);

// scoreRisk, then, with a threshold above 0 in ctx, Kept on every detected
// mapping whose risk is below it.
void keepUnderThreshold(const base::Context& ctx, std::vector<Mapping>& mappings,
                        const ScoreMap& scores);

// The map with the findings' scores added (the higher one wins).
ScoreMap findingScores(ScoreMap scores, const std::vector<lite::Finding>& findings);

// A child context carrying the risk threshold (0 or less: off).
base::Context WithRiskThreshold(const base::Context& ctx, int threshold);
// The threshold in ctx; 0 when absent or not an integer.
int riskThreshold(const base::Context& ctx);

// d/m/y, m/d/y (with "/", "." or "-") or y-m-d with day 1..31 and month 1..12.
bool isDate(std::string_view value);
// Letters (Unicode L) and decimal digits in value.
int64_t alnumLen(std::string_view value);

}  // namespace velisk::anonymize

/*
 * Raises the score of findings that several sources agree on and lowers the poorly supported ones,
 * before fusion. Findings of one type from different sources that overlap enough become one; soft
 * types still resting on a weak source are then marked down. Merging must come first, as its
 * "ensemble" label spares a confirmed finding that cut.
 */
#include "lite/ensemble.h"

#include <algorithm>
#include <numeric>

namespace velisk::lite {

bool weakSource(std::string_view source) {
  return source.starts_with("gazetteer:") || source == "expand" || source == "ner";
}

double overlapRatio(const Finding& x, const Finding& y) {
  const int64_t i = std::min(x.End, y.End) - std::max(x.Start, y.Start);
  if (i <= 0) return 0;
  // Spans 0-10 and 5-15 share 5 of 15 bytes: 1/3, too little to merge.
  const int64_t u = (x.End - x.Start) + (y.End - y.Start) - i;
  if (u <= 0) return 0;
  return static_cast<double>(i) / static_cast<double>(u);
}

std::vector<Finding> mergeAgreeing(const std::vector<Finding>& findings) {
  std::vector<size_t> order(findings.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return findings[a].End - findings[a].Start > findings[b].End - findings[b].Start;
  });
  std::vector<bool> used(findings.size(), false);
  std::vector<Finding> out;
  for (size_t si : order) {
    if (used[si]) continue;
    used[si] = true;
    const Finding& seed = findings[si];
    Finding m = seed;
    bool merged = false;
    for (size_t oi : order) {
      if (used[oi]) continue;
      const Finding& o = findings[oi];
      if (o.Type != seed.Type || o.Source == seed.Source) continue;
      // Measured against the seed, whose span m keeps, so matches cannot chain outwards.
      if (overlapRatio(seed, o) < 0.5) continue;
      used[oi] = true;
      // Scores 0.6 and 0.5 give 1 - 0.4 * 0.5 = 0.8.
      m.Score = 1 - (1 - m.Score) * (1 - o.Score);
      merged = true;
    }
    if (merged) {
      m.Score = std::min(m.Score, 0.99);
      m.Source = "ensemble";
    }
    out.push_back(std::move(m));
  }
  return out;
}

void dualConfirm(std::vector<Finding>& findings) {
  for (Finding& f : findings) {
    const bool soft = f.Type == "DOB" || f.Type == "ORG" || f.Type == "OTHER" || f.Type == "ADDRESS";
    // An ORG from "ner" at 0.5 falls to 0.3, under the engine's default threshold of 0.35.
    if (soft && f.Score < 1.0 && f.Source != "ensemble" && weakSource(f.Source)) f.Score *= 0.6;
  }
}

std::vector<Finding> applyEnsemble(std::vector<Finding> findings, const Config& config) {
  if (!config.Ensemble || findings.empty()) return findings;
  std::vector<Finding> merged = mergeAgreeing(findings);
  dualConfirm(merged);
  return merged;
}

}  // namespace velisk::lite

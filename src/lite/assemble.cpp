/*
 * Builds one draft per distinct finding text, either with a fixed mark or with a numbered
 * placeholder, then orders and filters the drafts in one shared step. Synthetic mode takes its
 * whole result from assembleSynthetic instead. Whichever branch ran, the mappings pass through
 * selfCheck last.
 */
#include "lite/assemble.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

namespace velisk::lite {
namespace {

struct MappingDraft {
  MappingOut m;
  int64_t firstStart = 0;
};

// Longest originals come first, so applying the list in order meets "Ann Lee" before "Ann"; equal
// lengths follow firstStart.
std::vector<MappingOut> finalizeMappings(std::vector<MappingDraft> drafts) {
  std::stable_sort(drafts.begin(), drafts.end(), [](const MappingDraft& a, const MappingDraft& b) {
    if (a.m.Original.size() != b.m.Original.size()) {
      return a.m.Original.size() > b.m.Original.size();
    }
    return a.firstStart < b.firstStart;
  });
  std::vector<MappingOut> out;
  out.reserve(drafts.size());
  for (MappingDraft& d : drafts) {
    if (d.m.Original.empty() || d.m.Original == d.m.Replacement) continue;
    out.push_back(std::move(d.m));
  }
  return out;
}

std::vector<MappingOut> Redaction(const std::vector<Finding>& findings) {
  std::unordered_set<std::string_view> seen;
  std::vector<MappingDraft> drafts;
  for (const Finding& f : findings) {
    // The first finding of a text decides the mapping's Type and firstStart; later duplicates are
    // skipped.
    if (f.Text.empty() || !seen.insert(f.Text).second) continue;
    drafts.push_back({{f.Type, f.Text, "[REDACTED]", ""}, f.Start});
  }
  return finalizeMappings(std::move(drafts));
}

std::vector<MappingOut> Placeholders(const std::vector<Finding>& findings) {
  std::unordered_map<std::string_view, std::string> by_text;
  std::unordered_map<int64_t, std::string> by_cluster;
  std::unordered_map<std::string_view, int> counters;
  std::vector<MappingDraft> drafts;
  for (const Finding& f : findings) {
    if (f.Text.empty() || by_text.contains(f.Text)) continue;
    std::string placeholder;
    // Cluster 0 means no cluster, so such a finding is never looked up or stored.
    auto cluster = f.Cluster != 0 ? by_cluster.find(f.Cluster) : by_cluster.end();
    if (cluster != by_cluster.end()) {
      placeholder = cluster->second;
    } else {
      // Numbers run per Type in findings order: "Ann Lee" in cluster 7 gets [NAME_1], "Lee" in
      // cluster 7 reuses it, and an unclustered "Bob" gets [NAME_2].
      placeholder = fmt::format("[{}_{}]", f.Type, ++counters[f.Type]);
      if (f.Cluster != 0) by_cluster.emplace(f.Cluster, placeholder);
    }
    by_text.emplace(f.Text, placeholder);
    // The move must stay last, since both maps copy placeholder before it.
    drafts.push_back({{f.Type, f.Text, std::move(placeholder), ""}, f.Start});
  }
  return finalizeMappings(std::move(drafts));
}

}  // namespace

std::vector<MappingOut> selfCheck(std::string_view text, std::vector<MappingOut> mappings) {
  std::erase_if(mappings, [&](const MappingOut& m) {
    return m.Original.empty() || m.Original == m.Replacement ||
           text.find(m.Original) == std::string_view::npos;
  });
  return mappings;
}

Result Assemble(std::string_view text, const std::vector<Finding>& findings,
                std::string_view mode, std::string_view locale) {
  Result r;
  if (mode == "redaction") {
    r.Mappings = Redaction(findings);
  } else if (mode == "synthetic") {
    r = assembleSynthetic(text, findings, locale);
  } else {
    r.Mappings = Placeholders(findings);
  }
  // Only Mappings are filtered; Entities pass through unchanged.
  r.Mappings = selfCheck(text, std::move(r.Mappings));
  return r;
}

}  // namespace velisk::lite

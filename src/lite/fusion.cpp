#include "lite/fusion.h"

#include <algorithm>
#include <numeric>

namespace velisk::lite {
namespace {

bool Contains(const Finding& x, const Finding& y) { return x.Start <= y.Start && y.End <= x.End; }
int64_t Len(const Finding& x) { return x.End - x.Start; }
bool Confirmed(const Finding& x) { return x.Score >= 1.0; }
bool HasLF(const Finding& x) { return x.Text.find('\n') != std::string::npos; }
bool IdentifierLike(const std::string& t) { return t == "ID" || t == "CARD" || t == "ACCOUNT"; }
bool OtherOrAddress(const std::string& t) { return t == "OTHER" || t == "ADDRESS"; }
bool DobOrPhone(const std::string& t) { return t == "DOB" || t == "PHONE"; }

// Rule 5: on equal scores the longer new finding wins.
bool EqualScores(const Finding& a, const Finding& b) { return Len(b) > Len(a); }

// Returns 1 when b wins, 0 when a stays, -1 when the scores are equal.
int ByScore(const Finding& a, const Finding& b) {
  if (b.Score > a.Score) return 1;
  if (b.Score < a.Score) return 0;
  return -1;
}

bool OrgAbsorbs(const Finding& org, const Finding& name) {
  return Contains(org, name) && Len(name) < Len(org) && org.Score >= 0.6 &&
         org.Score >= name.Score - 0.15 && !HasLF(org);
}

std::string Trimmed(const std::string& s) {
  const char* ws = " \t\n\r\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

bool WebAddress(const std::string& type) { return type == "URL" || type == "EMAIL"; }

}  // namespace

bool addressHolds(const Finding& address, const Finding& name) {
  if (!Contains(address, name) || address.Score < 0.5 || HasLF(address)) return false;
  return address.Score >= 0.8 || (address.Start < name.Start && name.End < address.End);
}

bool resolveOverlap(const Finding& a, const Finding& b) {
  if (a.Type == "ADDRESS" && Contains(a, b) && OtherOrAddress(b.Type)) return false;
  if (b.Type == "ADDRESS" && Contains(b, a) && OtherOrAddress(a.Type)) return true;
  if (a.Type == b.Type) {
    if (a.Type == "NAME") {
      if (Contains(b, a) && Len(a) < Len(b) && b.Score >= a.Score - 0.15 && !HasLF(b)) return true;
      if (Contains(a, b) && Len(b) < Len(a) && a.Score >= b.Score - 0.15 && !HasLF(a)) {
        return false;
      }
    }
    int s = ByScore(a, b);
    return s >= 0 ? s == 1 : EqualScores(a, b);
  }
  if (a.Type == "ADDRESS" && b.Type == "NAME" && addressHolds(a, b)) return false;
  if (b.Type == "ADDRESS" && a.Type == "NAME" && addressHolds(b, a)) return true;
  if (b.Type == "ORG" && a.Type == "NAME" && OrgAbsorbs(b, a)) return true;
  // A name inside a web or mail address is covered by it; letting the name win
  // would leave the rest of the address in clear.
  if (WebAddress(a.Type) && b.Type == "NAME" && Contains(a, b)) return false;
  if (WebAddress(b.Type) && a.Type == "NAME" && Contains(b, a)) return true;
  if (a.Type == "ORG" && b.Type == "NAME" && OrgAbsorbs(a, b)) return false;
  if (Confirmed(b) && !Confirmed(a)) return true;
  if (Confirmed(a) && !Confirmed(b)) return false;
  if (IdentifierLike(b.Type) && DobOrPhone(a.Type) && b.Score >= a.Score) return true;
  if (IdentifierLike(a.Type) && DobOrPhone(b.Type) && a.Score >= b.Score) return false;
  int s = ByScore(a, b);
  return s >= 0 ? s == 1 : EqualScores(a, b);
}

std::optional<std::set<std::string>> toSet(const std::vector<std::string>& types) {
  if (types.empty()) return std::nullopt;
  std::set<std::string> out;
  for (const std::string& t : types) {
    std::string s = Trimmed(t);
    for (char& c : s) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    out.insert(std::move(s));
  }
  return out;
}

double effectiveThreshold(const Config& config) {
  return config.Threshold > 0 ? config.Threshold : 0.35;
}

bool keptBySensitivity(const Finding& f, const Config& config) {
  const std::string& s = config.Sensitivity;
  if (s != "high" && f.Source == "ner" && f.Type == "OTHER") return false;
  if (s == "low" && f.Source == "expand" && f.Score < 0.6) return false;
  return true;
}

void dropFiltered(std::vector<Finding>& findings, const Config& config) {
  const double threshold = effectiveThreshold(config);
  const auto include = toSet(config.IncludeTypes);
  const auto exclude = toSet(config.ExcludeTypes);
  auto keep = [&](const Finding& f) {
    if (!(f.Score > 0) || f.Start >= f.End) return false;
    if (f.Score < threshold) return false;
    if (include && !include->contains(f.Type)) return false;
    if (exclude && exclude->contains(f.Type)) return false;
    return keptBySensitivity(f, config);
  };
  std::erase_if(findings, [&](const Finding& f) { return !keep(f); });
}

std::vector<Finding> fuse(std::vector<Finding> findings, const Config& config) {
  dropFiltered(findings, config);

  // Sort and sweep small keys rather than findings: a Finding is large, and
  // its fields lie far apart in memory. The index breaks ties, so the order
  // is that of a stable sort.
  struct Key {
    int64_t start, end;
    double score;
    size_t idx;
  };
  std::vector<Key> keys;
  keys.reserve(findings.size());
  for (size_t i = 0; i < findings.size(); ++i)
    keys.push_back({findings[i].Start, findings[i].End, findings[i].Score, i});
  std::sort(keys.begin(), keys.end(), [](const Key& x, const Key& y) {
    if (x.start != y.start) return x.start < y.start;
    if (x.end - x.start != y.end - y.start) return x.end - x.start > y.end - y.start;
    if (x.score != y.score) return x.score > y.score;
    return x.idx < y.idx;
  });

  std::vector<Key> output;     // the kept findings' keys
  std::vector<size_t> active;  // positions in output, in order of addition
  output.reserve(keys.size());
  for (const Key& k : keys) {
    std::erase_if(active, [&](size_t d) { return output[d].end <= k.start; });
    auto hit = std::find_if(active.begin(), active.end(), [&](size_t d) {
      return output[d].start < k.end && k.start < output[d].end;
    });
    if (hit == active.end()) {
      active.push_back(output.size());
      output.push_back(k);
    } else if (resolveOverlap(findings[output[*hit].idx], findings[k.idx])) {
      output[*hit] = k;
    }
  }

  std::stable_sort(output.begin(), output.end(),
                   [](const Key& x, const Key& y) { return x.start < y.start; });
  // The kept findings are swapped to the front, into their order, so no
  // second list is held beside the first.
  std::vector<size_t> where(findings.size()), at(findings.size());
  std::iota(where.begin(), where.end(), size_t{0});
  std::iota(at.begin(), at.end(), size_t{0});
  for (size_t r = 0; r < output.size(); ++r) {
    const size_t from = where[output[r].idx];
    if (from == r) continue;
    std::swap(findings[r], findings[from]);
    const size_t moved = at[r];
    where[moved] = from;
    at[from] = moved;
    where[output[r].idx] = r;
    at[r] = output[r].idx;
  }
  findings.resize(output.size());
  return findings;
}

}  // namespace velisk::lite

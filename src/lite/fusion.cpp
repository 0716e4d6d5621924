#include "lite/fusion.h"

#include <algorithm>

#include "lite/core/sort_runs.h"

namespace velisk::lite {
namespace {

// The labels the rules compare, each looked up once: comparing labels
// compares their numbers.
const Label kName = "NAME", kOrg = "ORG", kAddress = "ADDRESS", kOther = "OTHER", kID = "ID",
            kCard = "CARD", kAccount = "ACCOUNT", kDOB = "DOB", kPhone = "PHONE", kURL = "URL",
            kEmail = "EMAIL", kNER = "ner", kExpand = "expand";

bool Contains(const Finding& x, const Finding& y) { return x.Start <= y.Start && y.End <= x.End; }
int64_t Len(const Finding& x) { return x.End - x.Start; }
bool Confirmed(const Finding& x) { return x.Score >= 1.0; }
bool HasLF(const Finding& x) { return x.Text.find('\n') != std::string::npos; }
bool IdentifierLike(Label t) { return t == kID || t == kCard || t == kAccount; }
bool OtherOrAddress(Label t) { return t == kOther || t == kAddress; }
bool DobOrPhone(Label t) { return t == kDOB || t == kPhone; }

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

bool WebAddress(Label type) { return type == kURL || type == kEmail; }

}  // namespace

bool addressHolds(const Finding& address, const Finding& name) {
  if (!Contains(address, name) || address.Score < 0.5 || HasLF(address)) return false;
  return address.Score >= 0.8 || (address.Start < name.Start && name.End < address.End);
}

bool resolveOverlap(const Finding& a, const Finding& b) {
  if (a.Type == kAddress && Contains(a, b) && OtherOrAddress(b.Type)) return false;
  if (b.Type == kAddress && Contains(b, a) && OtherOrAddress(a.Type)) return true;
  if (a.Type == b.Type) {
    if (a.Type == kName) {
      if (Contains(b, a) && Len(a) < Len(b) && b.Score >= a.Score - 0.15 && !HasLF(b)) return true;
      if (Contains(a, b) && Len(b) < Len(a) && a.Score >= b.Score - 0.15 && !HasLF(a)) {
        return false;
      }
    }
    int s = ByScore(a, b);
    return s >= 0 ? s == 1 : EqualScores(a, b);
  }
  if (a.Type == kAddress && b.Type == kName && addressHolds(a, b)) return false;
  if (b.Type == kAddress && a.Type == kName && addressHolds(b, a)) return true;
  if (b.Type == kOrg && a.Type == kName && OrgAbsorbs(b, a)) return true;
  // A name inside a web or mail address is covered by it; letting the name win
  // would leave the rest of the address in clear.
  if (WebAddress(a.Type) && b.Type == kName && Contains(a, b)) return false;
  if (WebAddress(b.Type) && a.Type == kName && Contains(b, a)) return true;
  if (a.Type == kOrg && b.Type == kName && OrgAbsorbs(a, b)) return false;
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
  if (f.Source == kNER && f.Type == kOther && s != "high") return false;
  if (f.Source == kExpand && f.Score < 0.6 && s == "low") return false;
  return true;
}

namespace {

// What fuse's filters keep.
class keepFilter {
 public:
  explicit keepFilter(const Config& config)
      : config_(config),
        threshold_(effectiveThreshold(config)),
        include_(toSet(config.IncludeTypes)),
        exclude_(toSet(config.ExcludeTypes)) {}

  bool operator()(const Finding& f) const {
    if (!(f.Score > 0) || f.Start >= f.End) return false;
    if (f.Score < threshold_) return false;
    if (include_ && !include_->contains(f.Type)) return false;
    if (exclude_ && exclude_->contains(f.Type)) return false;
    // The sensitivity rules drop ner and expand findings alone.
    return (f.Source != kNER && f.Source != kExpand) || keptBySensitivity(f, config_);
  }

 private:
  const Config& config_;
  double threshold_;
  std::optional<std::set<std::string>> include_, exclude_;
};

}  // namespace

void dropFiltered(std::vector<Finding>& findings, const Config& config) {
  const keepFilter keep(config);
  std::erase_if(findings, [&](const Finding& f) { return !keep(f); });
}

namespace {

// A finding as the sweep sorts and reads it: a Finding is large, and its
// fields lie far apart in memory.
struct fuseKey {
  int64_t start, end;
  double score;
  size_t idx;
};

// The sweep's order: by start, the longer first, then the higher score. The
// index breaks ties, so the order is that of a stable sort.
bool keyBefore(const fuseKey& x, const fuseKey& y) {
  if (x.start != y.start) return x.start < y.start;
  if (x.end - x.start != y.end - y.start) return x.end - x.start > y.end - y.start;
  if (x.score != y.score) return x.score > y.score;
  return x.idx < y.idx;
}

// Sorts keys into sweep order. A long list is the lists of the sources one
// after the other, most in order of Start already.
void sortKeys(std::vector<fuseKey>& keys) { sortRuns(keys, keyBefore, 4096, keys.size() / 8); }

// The keys of findings[from, to) that the filters keep, in index order.
void addKeys(const std::vector<Finding>& findings, size_t from, size_t to, const keepFilter& keep,
             std::vector<fuseKey>& keys) {
  for (size_t i = from; i < to; ++i) {
    const Finding& f = findings[i];
    if (keep(f)) keys.push_back({f.Start, f.End, f.Score, i});
  }
}

// Moves the findings of kept[0].idx, kept[1].idx, ... (distinct indexes; the
// keys' other fields are not read) to the front, in that order, and drops
// the rest. Each moves once: a chain starts at a slot whose finding nobody
// wants, and a closed cycle goes through one temporary.
void keepInOrder(std::vector<Finding>& findings, const std::vector<fuseKey>& kept) {
  const size_t n = kept.size();
  const auto src = [&](size_t j) { return kept[j].idx; };
  // Most short lists keep their findings where they are: none moves.
  size_t still = 0;
  while (still < n && src(still) == still) ++still;
  if (still == n) {
    findings.resize(n);
    return;
  }
  std::vector<char> wanted(findings.size(), 0), filled(n, 0);
  for (const fuseKey& k : kept) wanted[k.idx] = 1;
  for (size_t j = 0; j < n; ++j) {
    if (filled[j] || wanted[j]) continue;
    for (size_t to = j;;) {
      const size_t from = src(to);
      findings[to] = std::move(findings[from]);
      filled[to] = 1;
      wanted[from] = 0;
      if (from >= n || filled[from]) break;
      to = from;
    }
  }
  for (size_t j = 0; j < n; ++j) {
    if (filled[j]) continue;
    filled[j] = 1;
    if (src(j) == j) continue;
    Finding first = std::move(findings[j]);
    size_t to = j;
    for (size_t from = src(to); from != j; to = from, from = src(to)) {
      findings[to] = std::move(findings[from]);
      filled[from] = 1;
    }
    findings[to] = std::move(first);
  }
  findings.resize(n);
}

// Resolves the overlaps of the findings whose keys are given in sweep order
// and keeps the winners, in order of Start, at the front of findings. What
// has no key is dropped with the findings that lose.
std::vector<Finding> sweep(std::vector<Finding> findings, std::vector<fuseKey> keys) {
  // The keys come in order of start and the kept findings do not overlap,
  // so only the last one kept may reach the next key, which starts within
  // it when it ends past that start. Whoever wins that place keeps the
  // order of start. The indexes of the kept findings gather at the front of
  // keys, each written at or before the place it was read from; the other
  // fields there are left as they were.
  size_t kept = 0;
  int64_t lastEnd = 0;  // of the last one kept
  for (size_t j = 0; j < keys.size(); ++j) {
    const fuseKey& k = keys[j];
    if (kept == 0 || lastEnd <= k.start) {
      lastEnd = k.end;
      keys[kept++].idx = k.idx;
    } else if (resolveOverlap(findings[keys[kept - 1].idx], findings[k.idx])) {
      lastEnd = k.end;
      keys[kept - 1].idx = k.idx;
    }
  }
  keys.resize(kept);
  // The kept findings are moved to the front, into their order, so no
  // second list is held beside the first.
  keepInOrder(findings, keys);
  return findings;
}

}  // namespace

std::vector<Finding> fuse(std::vector<Finding> findings, const Config& config) {
  const keepFilter keep(config);
  std::vector<fuseKey> keys;
  keys.reserve(findings.size());
  addKeys(findings, 0, findings.size(), keep, keys);
  sortKeys(keys);
  return sweep(std::move(findings), std::move(keys));
}

std::vector<Finding> fuseAdded(std::vector<Finding> findings, size_t fused, const Config& config) {
  fused = std::min(fused, findings.size());
  const keepFilter keep(config);
  std::vector<fuseKey> keys;
  keys.reserve(findings.size());
  addKeys(findings, 0, fused, keep, keys);
  const auto added = static_cast<std::ptrdiff_t>(keys.size());
  addKeys(findings, fused, findings.size(), keep, keys);
  // A fused list is in sweep order already: its spans do not overlap, so
  // no two start together. Should it not be, everything is sorted.
  if (std::is_sorted(keys.begin(), keys.begin() + added, keyBefore)) {
    std::sort(keys.begin() + added, keys.end(), keyBefore);
    std::inplace_merge(keys.begin(), keys.begin() + added, keys.end(), keyBefore);
  } else {
    std::sort(keys.begin(), keys.end(), keyBefore);
  }
  return sweep(std::move(findings), std::move(keys));
}

}  // namespace velisk::lite

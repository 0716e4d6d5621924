/*
 * Asks the generator script's namesVote function how many names belong to each candidate locale
 * and turns the counts into decisions. The three deciding methods go through votes, which calls
 * ready to load the script on first need and then exchanges JSON text with it. The interpreter and
 * the kept function are reused by later votes of the same object. Failures surface as an empty
 * map, which the deciding methods read as zero counts.
 */
#include "tabular/names_voter.h"

#include <algorithm>

#include "base/json.h"
#include "lite/lexicon/name_stats.h"
#include "synthetic/script.h"

namespace velisk::tabular {

namespace {

constexpr size_t kMaxVoted = 300;
constexpr size_t kMinNames = 3;
// The vote's interpreter holds the generator script and little else.
constexpr size_t kVoterMemory = size_t{256} << 20;

const std::vector<std::string> kSouthAfricanCandidates = {"en_za", "en", "de", "da", "sv"};
// The order matters: listsLocale replaces its best only on a strictly higher count, so the earlier
// candidate wins a tie.
const std::vector<std::string> kListCandidates = {"da", "sv", "de", "en"};

// The script's locale keys are lower case with "_".
std::string scriptLocale(std::string_view locale) {
  std::string out;
  for (char c : locale) {
    out.push_back(c == '-' ? '_' : c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  return out;
}

}  // namespace

namesVoter::namesVoter() = default;
namesVoter::~namesVoter() = default;

bool namesVoter::ready() {
  // A failed load is remembered, so later votes return at once instead of loading the script
  // again.
  if (failed_) return false;
  if (vm_) return true;
  auto vm = js::Interpreter::New({.memory_limit = kVoterMemory});
  if (!vm) {
    failed_ = true;
    return false;
  }
  auto fn = (*vm)->Do([](js::Scope& s) -> base::Result<js::Persistent> {
    if (auto st = synthetic::LoadFakerBridge(s); !st) return base::Fail(st.error());
    auto bridge = s.GetGlobal("veliskFaker");
    if (!bridge) return base::Fail(bridge.error());
    auto vote = s.Get(*bridge, "namesVote");
    if (!vote || !s.IsFunction(*vote)) return base::Fail("namesVote missing");
    return s.Keep(*vote);
  });
  if (!fn) {
    failed_ = true;
    return false;
  }
  // The members are set only after the whole load has succeeded, so a non-null vm_ implies a
  // usable vote_. Since vote_ is declared after vm_, it is destroyed first, while its interpreter
  // still exists.
  vm_ = std::move(*vm);
  vote_ = *fn;
  return true;
}

std::map<std::string, int64_t> namesVoter::votes(const std::vector<std::string>& names,
                                                 const std::vector<std::string>& candidates) {
  if (!ready()) return {};
  std::vector<std::string> sent(names.begin(), names.begin() + std::min(names.size(), kMaxVoted));
  std::string values = base::DumpJson(base::Json(sent));
  std::string locales = base::DumpJson(base::Json(candidates));
  auto text = vm_->Do([&](js::Scope& s) -> base::Result<std::string> {
    auto r = s.Call(s.Restore(vote_), {s.String(values), s.String(locales)});
    if (!r) return base::Fail(r.error());
    return s.ToString(*r);
  });
  if (!text) return {};
  auto j = base::ParseJson(*text);
  if (!j || !j->is_object()) return {};
  std::map<std::string, int64_t> out;
  for (const auto& [k, v] : j->items()) {
    // One count that is not an integer discards the whole answer, so that no decision rests on
    // part of a vote.
    if (!v.is_number_integer()) return {};
    out[k] = v.get<int64_t>();
  }
  return out;
}

bool namesVoter::southAfrican(const std::vector<std::string>& names) {
  if (names.size() < kMinNames) return false;
  auto v = votes(names, kSouthAfricanCandidates);
  double za = static_cast<double>(v["en_za"]);
  // Of 5 names, 40 % would be 2, so the floor of 3 decides; of 10 names 4 votes are needed, and of
  // 300 or more, 120.
  return za >= 3 && za >= 0.4 * static_cast<double>(std::min(names.size(), kMaxVoted));
}

std::string namesVoter::listsLocale(const std::vector<std::string>& names) {
  if (names.size() < kMinNames) return "";
  auto v = votes(names, kListCandidates);
  if (v.empty()) return "";
  std::string best;
  int64_t best_count = 0;
  for (const std::string& c : kListCandidates) {
    if (v[c] > best_count) {
      best = c;
      best_count = v[c];
    }
  }
  // The half is taken of all names, not just those sent: 7 names need 4 votes, and 302 names need
  // 151 of the 300 voted on.
  if (best.empty() || lite::NamesPlace(best) || best_count < 3 ||
      2 * best_count < static_cast<int64_t>(names.size())) {
    return "";
  }
  return best;
}

bool namesVoter::favours(const std::vector<std::string>& names, std::string_view a,
                         std::string_view b) {
  const std::string ka = scriptLocale(a), kb = scriptLocale(b);
  if (names.empty() || ka == kb) return false;
  auto v = votes(names, {ka, kb});
  // Missing keys read as 0 and equal counts give false, so an empty vote never favours a.
  return v[ka] > v[kb];
}

}  // namespace velisk::tabular

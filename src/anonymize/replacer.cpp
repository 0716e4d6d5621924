/*
 * Finds the originals of a set of pairs in a text and swaps in their replacements. An automaton
 * reports each occurrence, word-edge rules discard those inside longer words, and Select picks a
 * set without overlaps by total weight. Finding and applying share this path through Chosen, so
 * they agree on what is replaced. Pairs, their precomputed facts and the automaton's patterns
 * share one index, set up in NewReplacer and only read by the searches here.
 */
#include "anonymize/replacer.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "anonymize/typographic.h"
#include "anonymize/unicode.h"
#include "base/utf8.h"

namespace velisk::anonymize {

const base::Error ErrTextTooLarge =
    base::Error::Fixed("text too large for the replacer (4 GiB or more)");

namespace {

// Glued case endings and the possessive, tried in this order.
constexpr std::string_view kNameEndings[] = {"rentzat", "entzat", "rekin", "ekin", "rren", "ren",
                                             "rek",     "rri",    "tik",   "ek",   "en",   "es",
                                             "ns",      "ri",     "ra",    "s",    "n",    "k"};

base::Status checkSize(std::string_view text) {
  // Places store their start, and pairs their length, in 32 bits, so each public search checks the
  // size before it looks for candidates.
  if (text.size() > kMaxReplacerText) {
    return base::Fail(base::Extend(ErrTextTooLarge, fmt::format("{} bytes", text.size())));
  }
  return base::Ok();
}

char32_t lastBase(std::string_view s) {
  for (size_t end = s.size(); end > 0;) {
    base::utf8::Rune r = base::utf8::DecodeLast(s, end);
    // Combining marks are skipped so that an "e" followed by a combining accent is classed by the
    // letter. Text with nothing but marks, or none at all, gives the replacement character.
    if (!isNonspacingMark(r.cp)) return r.cp;
    end -= r.len;
  }
  return base::utf8::kReplacement;
}

bool asciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Only A to Z are folded. Other bytes must be equal, which is enough because the endings are
    // plain ASCII.
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// A name followed by a glued case ending that ends the word.
bool caseEndingAt(std::string_view text, size_t b) {
  for (std::string_view e : kNameEndings) {
    // An ending that fits but does not end the word is passed over, and the shorter ones still get
    // their turn. After "Mikel", the "ek" of "Mikelek" is accepted, while in "Mikelekt" a letter
    // follows it and no ending fits.
    if (b + e.size() > text.size() || !asciiEqualFold(text.substr(b, e.size()), e)) continue;
    size_t after = b + e.size();
    if (after == text.size() ||
        wordClass(base::utf8::Decode(text, after).cp) == WordClass::kOther) {
      return true;
    }
  }
  return false;
}

// Whether the scan of candidate places from `from` stops at byte a: it steps
// over whole valid characters and over invalid bytes one at a time.
bool scanStopsAt(std::string_view text, size_t from, size_t a) {
  if (base::utf8::IsCharStart(static_cast<unsigned char>(text[a]))) return true;
  // The automaton matches bytes and could begin in the middle of a character. Such a byte is a
  // valid start only when it belongs to no character (p == a), or when its character begins before
  // from and so is never stepped over whole.
  size_t p = base::utf8::CharStartAtOrBefore(text, a);
  return p == a || p < from;
}

}  // namespace

Replacer::PairInfo Replacer::InfoOf(std::string_view original, bool before) {
  // The original must not be empty, as its first character is decoded. NewReplacer and AtWordEdges
  // both rule that out beforehand.
  PairInfo p{};
  p.len = static_cast<uint32_t>(original.size());
  p.spaceless = hasSpacelessChar(original);
  p.before = before;
  char32_t first = base::utf8::Decode(original, 0).cp;
  // Only capitalised originals of some length may carry a glued ending; for short ones, ordinary
  // longer words would too often look like a name with an ending.
  p.name_like = isUpper(first) && typesetLen(original) >= 4;
  p.first_class = static_cast<uint8_t>(wordClass(first));
  p.last_class = static_cast<uint8_t>(wordClass(lastBase(original)));
  return p;
}

bool Replacer::Passes(std::string_view text, size_t a, size_t b, const PairInfo& p,
                      const std::set<int64_t>* joins) {
  if (p.spaceless) return true;
  auto joined = [&](size_t at) {
    return joins != nullptr && joins->count(static_cast<int64_t>(at));
  };
  // An edge fails when the character outside it has the same class as the one inside, as "Ana"
  // does before the "b" of "Anabel". Edges of class kOther need no check, and an offset in joins
  // counts as a word edge whatever stands there.
  if (a > 0 && p.first_class != static_cast<uint8_t>(WordClass::kOther) && !joined(a)) {
    char32_t left = base::utf8::DecodeLast(text, a).cp;
    if (static_cast<uint8_t>(wordClass(left)) == p.first_class && !spacelessScript(left)) {
      return false;
    }
  }
  if (b < text.size() && p.last_class != static_cast<uint8_t>(WordClass::kOther) && !joined(b)) {
    char32_t right = base::utf8::Decode(text, b).cp;
    // Only the right edge makes an exception for endings, since they are glued after a name and
    // not before it.
    if (static_cast<uint8_t>(wordClass(right)) == p.last_class && !spacelessScript(right) &&
        !(p.name_like && caseEndingAt(text, b))) {
      return false;
    }
  }
  return true;
}

Replacer NewReplacer(std::vector<Mapping> mappings) {
  Replacer r;
  std::vector<size_t> keep;
  {
    // The set holds views into mappings. It goes out of scope before the pairs are moved out
    // below, which would leave those views dangling.
    std::unordered_set<std::string_view> seen;
    for (size_t i = 0; i < mappings.size(); ++i) {
      const Mapping& m = mappings[i];
      // This test runs before the original is recorded, so a kept or unchanged mapping does not
      // block a later usable one with the same original. Among usable ones the first wins.
      if (m.Kept || m.Original.empty() || m.Original == m.Replacement) continue;
      if (m.Original.size() > kMaxReplacerText) continue;  // cannot fit in any accepted text
      if (seen.insert(m.Original).second) keep.push_back(i);
    }
  }
  r.pairs_.reserve(keep.size());
  r.info_.reserve(keep.size());
  std::vector<std::string> originals;
  originals.reserve(keep.size());
  for (size_t i : keep) {
    Mapping& m = mappings[i];
    // The facts and the copy for the automaton must be taken before the mapping is moved. All
    // three lists grow together, so the automaton's pattern number is also the index into pairs_
    // and info_.
    r.info_.push_back(Replacer::InfoOf(m.Original, BeforeRule(m)));
    r.longest_ = std::max<int64_t>(r.longest_, static_cast<int64_t>(m.Original.size()));
    originals.push_back(m.Original);
    r.pairs_.push_back(std::move(m));
  }
  r.automaton_ = lite::AhoCorasick(originals);
  return r;
}

void Replacer::Candidates(std::string_view text, size_t from, size_t stop,
                          const std::set<int64_t>* joins, std::vector<Place>& out) const {
  stop = std::min(stop, text.size());
  if (pairs_.empty() || from >= stop) return;
  // A match that starts on the last byte before stop can run longest_ - 1 bytes past it. With stop
  // 10 and a longest original of 5, the scan goes to 14 and covers bytes 9 to 13.
  size_t scan_end = std::min(text.size(), stop + static_cast<size_t>(longest_) - 1);
  automaton_.ForEach(text.substr(from, scan_end - from),
                     [&](size_t end, uint32_t len, uint32_t pair) {
                       // The automaton counts from the start of the substring: from 10, end 7 and
                       // length 3 give a start of 14.
                       size_t a = from + end - len;
                       if (a >= stop || !scanStopsAt(text, from, a)) return;
                       // The edge test gets the whole text, so a match right at from is still
                       // judged by the character before it.
                       if (!Passes(text, a, a + len, info_[pair], joins)) return;
                       out.push_back({static_cast<uint32_t>(a), pair});
                     });
  // The automaton reports by end; places go by start, the longer first.
  auto before = [&](const Place& x, const Place& y) {
    return x.start != y.start ? x.start < y.start : info_[x.pair].len > info_[y.pair].len;
  };
  // Originals are distinct, so no two places agree in both start and length, and an unstable sort
  // still gives one fixed order. The check spares the sort when the order is already right.
  if (!std::is_sorted(out.begin(), out.end(), before)) std::sort(out.begin(), out.end(), before);
}

std::vector<Replacer::Place> Replacer::Select(std::string_view text,
                                              const std::vector<Place>& places) const {
  // Places must come sorted as Candidates leaves them: the clusters, the merged spans and the
  // binary searches all rely on rising starts.
  const size_t n = places.size();
  auto endOf = [&](const Place& p) { return uint64_t{p.start} + info_[p.pair].len; };
  std::vector<Place> out;
  out.reserve(n);
  auto take = [&](const Place& p) { out.push_back(p); };
  // Weights put before-phase bytes first: w = len + (len(text) + 1) × ruled.
  // For texts below 4 GiB every sum of weights of non-overlapping candidates
  // stays below 2^64.
  const uint64_t scale = uint64_t{text.size()} + 1;
  std::vector<uint64_t> weight, best;
  std::vector<uint32_t> next;
  std::vector<std::pair<uint64_t, uint64_t>> ruled;  // merged before-phase spans
  std::vector<uint64_t> sum;

  // Candidates chained by overlap form a cluster (one starting at or after
  // the reach so far begins the next); no choice in one cluster bears on
  // another, so each is solved alone and a lone candidate is simply taken.
  for (size_t i = 0; i < n;) {
    uint64_t reach = endOf(places[i]);
    size_t j = i + 1;
    for (; j < n && places[j].start < reach; ++j) reach = std::max(reach, endOf(places[j]));
    if (j == i + 1) {
      take(places[i++]);
      continue;
    }
    const size_t k = j - i;
    auto at = [&](size_t c) -> const Place& { return places[i + c]; };
    weight.assign(k, 0);
    for (size_t c = 0; c < k; ++c) weight[c] = info_[at(c).pair].len;
    ruled.clear();
    for (size_t c = 0; c < k; ++c) {
      const Place& p = at(c);
      if (!info_[p.pair].before) continue;
      // Spans that overlap or touch become one, so a byte under several before-phase candidates
      // counts once: 2..5 and 5..8 become 2..8. With rising starts only the last span can be
      // affected.
      if (!ruled.empty() && p.start <= ruled.back().second) {
        ruled.back().second = std::max(ruled.back().second, endOf(p));
      } else {
        ruled.push_back({p.start, endOf(p)});
      }
    }
    if (!ruled.empty()) {
      sum.assign(ruled.size() + 1, 0);
      for (size_t r = 0; r < ruled.size(); ++r) {
        sum[r + 1] = sum[r] + (ruled[r].second - ruled[r].first);
      }
      for (size_t c = 0; c < k; ++c) {
        const uint64_t a = at(c).start, b = endOf(at(c));
        // Spans ending after a, up to the last one starting before b.
        size_t lo = std::upper_bound(ruled.begin(), ruled.end(), a,
                                     [](uint64_t v, const auto& s) { return v < s.second; }) -
                    ruled.begin();
        size_t hi = std::lower_bound(ruled.begin(), ruled.end(), b,
                                     [](const auto& s, uint64_t v) { return s.first < v; }) -
                    ruled.begin();
        if (lo >= hi) continue;
        // The prefix sums give the full length of the spans touched, and the parts outside the
        // candidate are taken off. For spans 0..4 and 6..10 and a candidate 2..8 that is 8 - 2 - 2
        // = 4, the bytes 2, 3, 6 and 7.
        uint64_t covered = sum[hi] - sum[lo];
        if (ruled[lo].first < a) covered -= a - ruled[lo].first;
        if (ruled[hi - 1].second > b) covered -= ruled[hi - 1].second - b;
        // Each candidate earns this for the before-phase bytes it covers, whether or not its own
        // pair is of that phase. In a text of 100 bytes the scale is 101, so a candidate of length
        // 5 with 2 such bytes weighs 5 + 202 = 207. One such byte outweighs all the plain length
        // the text can hold.
        weight[c] += scale * covered;
      }
    }
    next.assign(k, 0);
    for (size_t c = 0; c < k; ++c) {
      const uint64_t end = endOf(at(c));
      // This is the first candidate of the cluster that starts at or after this one's end, counted
      // from the cluster's start, or k when there is none.
      next[c] = static_cast<uint32_t>(
          std::lower_bound(places.begin() + static_cast<ptrdiff_t>(i + c + 1),
                           places.begin() + static_cast<ptrdiff_t>(j), end,
                           [](const Place& p, uint64_t v) { return p.start < v; }) -
          (places.begin() + static_cast<ptrdiff_t>(i)));
    }
    best.assign(k + 1, 0);
    // best[c] is the greatest weight to be had from candidate c onward. It is filled from the back
    // because next[c] is always greater than c. For 0..4, 3..9 and 8..12 without before-phase
    // pairs, best is 8, 6, 4, 0, so the two outer candidates beat the longer middle one.
    for (size_t c = k; c-- > 0;) best[c] = std::max(weight[c] + best[next[c]], best[c + 1]);
    for (size_t c = 0; c < k;) {
      // On equal weight the earlier candidate is taken, and the longer one where two start
      // together.
      if (weight[c] + best[next[c]] >= best[c + 1]) {
        take(at(c));
        c = next[c];
      } else {
        ++c;
      }
    }
    i = j;
  }
  return out;
}

base::Result<std::vector<Replacer::Place>> Replacer::Chosen(std::string_view text, size_t from,
                                                            const std::set<int64_t>* joins) const {
  if (auto st = checkSize(text); !st) return base::Fail(st.error());
  std::vector<Place> places;
  // A from at or past the end of the text gives no candidates, and so an empty result instead of
  // an error.
  Candidates(text, from, text.size(), joins, places);
  return Select(text, places);
}

base::Result<std::vector<Match>> Replacer::Find(std::string_view text, size_t from,
                                                const std::set<int64_t>* joins) const {
  auto chosen = Chosen(text, from, joins);
  if (!chosen) return base::Fail(chosen.error());
  std::vector<Match> out;
  out.reserve(chosen->size());
  for (const Place& p : *chosen) {
    const int64_t start = p.start;
    out.push_back({start, start + info_[p.pair].len, pairs_[p.pair].Replacement});
  }
  return out;
}

base::Result<std::vector<Match>> Replacer::Matches(std::string_view text) const {
  return Find(text, 0, nullptr);
}

base::Result<std::vector<Match>> Replacer::MatchesFrom(std::string_view text, int64_t from) const {
  return Find(text, static_cast<size_t>(std::max<int64_t>(from, 0)), nullptr);
}

base::Result<std::vector<Match>> Replacer::MatchesBetween(std::string_view text,
                                                          const std::set<int64_t>& joins) const {
  return Find(text, 0, &joins);
}

base::Result<Applied> Replacer::Apply(std::string_view text) const {
  // The fill and the cut are placeholders here; Produce reads them only when fitted is true.
  return Produce(text, false, 0, FitCut::kCharacters);
}

base::Result<Applied> Replacer::ApplyFitted(std::string_view text, char fill, FitCut cut) const {
  return Produce(text, true, fill, cut);
}

base::Result<Applied> Replacer::Produce(std::string_view text, bool fitted, char fill,
                                        FitCut cut) const {
  auto chosen = Chosen(text, 0, nullptr);
  if (!chosen) return base::Fail(chosen.error());
  if (chosen->empty()) return Applied{std::string(text), 0};
  size_t grown = 0;
  // The bytes that get replaced are not taken off, so the reserved size is an upper bound and out
  // never has to grow again.
  for (const Place& p : *chosen) grown += pairs_[p.pair].Replacement.size();
  std::string out;
  out.reserve(text.size() + grown);
  size_t at = 0;
  for (const Place& p : *chosen) {
    out.append(text.substr(at, p.start - at));
    const size_t n = info_[p.pair].len;
    std::string_view r = pairs_[p.pair].Replacement;
    if (!fitted || r.size() == n) {
      out.append(r);
    } else {
      // In fitted mode every replacement ends up exactly n bytes long, so offsets after it do not
      // move. A shorter one is filled up: "ab" in 3 bytes with fill "." gives "ab.". A longer one
      // is cut at n, or where CutPoint says, with the fill taking up what remains.
      size_t keep = r.size() < n                 ? r.size()
                    : cut == FitCut::kExactBytes ? n
                                                 : base::utf8::CutPoint(r, n);
      out.append(r.substr(0, keep));
      out.append(n - keep, fill);
    }
    at = p.start + n;
  }
  out.append(text.substr(at));
  return Applied{std::move(out), static_cast<int64_t>(chosen->size())};
}

base::Result<int64_t> Replacer::Settled(std::string_view text, int64_t from, int64_t limit) const {
  if (auto st = checkSize(text); !st) return base::Fail(st.error());
  from = std::clamp<int64_t>(from, 0, static_cast<int64_t>(text.size()));
  // A limit at or before from leaves nothing to examine and is returned as given.
  if (limit <= from) return limit;
  // A candidate starting at limit or later begins a cluster that returns
  // limit, so none past it needs finding.
  std::vector<Place> places;
  Candidates(text, static_cast<size_t>(from), static_cast<size_t>(limit), nullptr, places);
  int64_t reach = from, cluster = from;
  for (const Place& p : places) {
    int64_t start = p.start, end = start + info_[p.pair].len;
    // A place that starts where the reach ends opens a new cluster, the same rule as in Select.
    // With limit 10, places 2..5 and 8..12 return 8, because the second crosses the limit; with
    // 2..5 alone the answer is 10.
    if (start >= reach) cluster = start;
    reach = std::max(reach, end);
    if (reach > limit) return std::min(limit, cluster);
  }
  return limit;
}

base::Result<int64_t> Replacer::CandidateCount(std::string_view text) const {
  if (auto st = checkSize(text); !st) return base::Fail(st.error());
  std::vector<Place> places;
  Candidates(text, 0, text.size(), nullptr, places);
  // This counts places before Select, overlapping ones included, so it can be larger than the
  // number of replacements made.
  return static_cast<int64_t>(places.size());
}

bool AtWordEdges(std::string_view text, int64_t a, int64_t b) {
  // An empty or reversed span passes before its offsets are looked at. After the next check both
  // offsets lie inside the text and the casts keep their values.
  if (a >= b) return true;
  if (a < 0 || static_cast<uint64_t>(b) > text.size()) return false;
  std::string_view span = text.substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
  // The span is judged by the rule used for matches, without joins. The before flag is passed as
  // false because Passes does not read it.
  return Replacer::Passes(text, static_cast<size_t>(a), static_cast<size_t>(b),
                          Replacer::InfoOf(span, false), nullptr);
}

}  // namespace velisk::anonymize

// Random pair sets over small random texts, checked against a literal
// search: a character-by-character scan of every pair (first byte, longest
// first) and an exhaustive choice among the candidates.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "anonymize/replacer.h"
#include "base/utf8.h"
#include "random_text.h"

namespace velisk::anonymize {
namespace {

// One possible match: the bytes from start up to but not including end, the index of its pair in
// the filtered list, and whether that pair is a before-phase rule.
struct Place {
  size_t start, end;
  size_t pair;
  bool before;
};

// Literal candidate places: every fitting pair at every character position.
std::vector<Place> literalCandidates(const std::vector<Mapping>& pairs, std::string_view text) {
  std::vector<size_t> order(pairs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Longest first; the stable sort leaves originals of equal length in input order, which settles
  // ties later in the search.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return pairs[a].Original.size() > pairs[b].Original.size();
  });
  std::vector<Place> out;
  // Steps by whole characters, so no candidate starts in the middle of a multi-byte one.
  for (size_t p = 0; p < text.size(); p += base::utf8::Decode(text, p).len) {
    for (size_t i : order) {
      const std::string& o = pairs[i].Original;
      // Expects non-empty originals; both callers filter out empty ones first.
      if (o[0] != text[p] || p + o.size() > text.size() || text.substr(p, o.size()) != o) continue;
      if (AtWordEdges(text, static_cast<int64_t>(p), static_cast<int64_t>(p + o.size()))) {
        out.push_back({p, p + o.size(), i, BeforeRule(pairs[i])});
      }
    }
  }
  return out;
}

// The best set by weight, the lexicographically first among equals (the
// first one a take-before-skip search meets).
struct Exhaustive {
  // A reference, so the candidate list must outlive the search. It has to be ordered by start,
  // because run compares a start only with the end of the last place taken.
  const std::vector<Place>& c;
  std::vector<bool> ruled;  // byte inside a before-phase span
  uint64_t scale;
  std::vector<size_t> cur, best;
  uint64_t best_w = 0;
  bool found = false;

  // Counts the bytes of the place plus scale for each ruled byte. With scale one more than the
  // text size, a single ruled byte outweighs any amount of plain length: in a 10-byte text, a
  // 3-byte place with one ruled byte weighs 3 + 11 = 14, and places without ruled bytes add up to
  // 10 at most.
  uint64_t weight(const Place& p) const {
    uint64_t r = 0;
    for (size_t b = p.start; b < p.end; ++b) r += ruled[b];
    return (p.end - p.start) + scale * r;
  }
  // Decides on candidate i, with free_from the end of the last place taken and w the weight so
  // far. Taking is tried before skipping.
  void run(size_t i, size_t free_from, uint64_t w) {
    if (i == c.size()) {
      // The strict comparison keeps the first set found among equal weights; accepting equals
      // would change which one wins a tie.
      if (!found || w > best_w) best = cur, best_w = w, found = true;
      return;
    }
    if (c[i].start >= free_from) {
      cur.push_back(i);
      run(i + 1, c[i].end, w + weight(c[i]));
      cur.pop_back();
    }
    run(i + 1, free_from, w);
  }
};

std::vector<Match> literalMatches(const std::vector<Mapping>& input, std::string_view text) {
  std::vector<Mapping> pairs;
  std::unordered_set<std::string> seen;
  for (const Mapping& m : input) {
    // Skipped before the duplicate check, so a kept or self-mapping pair does not block a later
    // pair with the same original.
    if (m.Kept || m.Original.empty() || m.Original == m.Replacement) continue;
    if (seen.insert(m.Original).second) pairs.push_back(m);
  }
  std::vector<Place> c = literalCandidates(pairs, text);
  Exhaustive ex{c, std::vector<bool>(text.size(), false), text.size() + 1, {}, {}};
  for (const Place& p : c) {
    // Marks the bytes of every before-phase candidate, chosen or not, and must run before the
    // search, whose weights read these flags. An ordinary pair overlapping such a span gains
    // weight for the shared bytes.
    if (p.before) std::fill(ex.ruled.begin() + p.start, ex.ruled.begin() + p.end, true);
  }
  ex.run(0, 0, 0);
  std::vector<Match> out;
  // The chosen indexes rise with the candidates' starts, so the matches come out in text order.
  for (size_t i : ex.best) {
    out.push_back({int64_t(c[i].start), int64_t(c[i].end), pairs[c[i].pair].Replacement});
  }
  return out;
}

// Sizes the search before it is run. It applies the filters of literalMatches except the one on
// Kept, which randomPairs does not set.
size_t candidateCount(const std::vector<Mapping>& input, std::string_view text) {
  std::vector<Mapping> pairs;
  std::unordered_set<std::string> seen;
  for (const Mapping& m : input) {
    if (!m.Original.empty() && m.Original != m.Replacement && seen.insert(m.Original).second) {
      pairs.push_back(m);
    }
  }
  return literalCandidates(pairs, text).size();
}

// The alphabet is small and repeats some entries so that originals collide often. It holds é both
// as one code point and as e with a combining accent, plus two bytes that are not valid UTF-8 on
// their own.
constexpr const char* kUnits[] = {"a", "a", "b", "A", "A", "s",         "n",  "k",    " ",
                                  " ", "-", "1", "1", "é", "e\xcc\x81", "東", "\xff", "\xc3"};

std::string randomPiece(std::mt19937& rng, size_t max_units) {
  return randomUnits(rng, kUnits, max_units);
}

// Up to max_pairs pairs "<i>", about one in before_every of them
// before-phase (its generator `before`), one in self_every mapping to
// itself (0: none).
std::vector<Mapping> randomPairs(std::mt19937& rng, size_t max_pairs, size_t max_units,
                                 unsigned before_every, const std::string& before,
                                 unsigned self_every) {
  std::vector<Mapping> pairs;
  for (size_t i = 0, n = 1 + rng() % max_pairs; i < n; ++i) {
    // The replacement carries the pair's index, so a mismatch shows which pair was chosen. No unit
    // contains "<", so it equals the original only when set so below.
    Mapping m{.Type = "NAME",
              .Original = randomPiece(rng, max_units),
              .Replacement = "<" + std::to_string(i) + ">"};
    if (before_every != 0 && rng() % before_every == 0) m.Generator = before + std::to_string(i);
    if (self_every != 0 && rng() % self_every == 0) m.Replacement = m.Original;
    pairs.push_back(m);
  }
  return pairs;
}

TEST(ReplacerProperty, MatchesAreTheBestNonOverlappingSet) {
  // A fixed seed makes a failing trial repeatable. Adding or removing a draw anywhere changes all
  // later trials.
  std::mt19937 rng(20240611);
  int checked = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    std::vector<Mapping> pairs = randomPairs(rng, 6, 4, 4, "profile:before:", 10);
    const size_t n = pairs.size();
    // Texts built partly from the originals themselves, so that candidates
    // overlap and tie often.
    std::string text;
    while (text.size() < 10) {
      text += rng() % 2 ? pairs[rng() % n].Original : randomPiece(rng, 3);
    }
    // The search can visit up to 2^n sets, about four million for 22 candidates, so larger cases
    // are skipped.
    if (candidateCount(pairs, text) > 22) continue;
    ++checked;
    Replacer r = NewReplacer(pairs);
    auto got = r.Matches(text);
    ASSERT_TRUE(got);
    std::vector<Match> want = literalMatches(pairs, text);
    ASSERT_EQ(*got, want) << "text [" << text << "] trial " << trial;
    for (size_t i = 1; i < got->size(); ++i) {
      ASSERT_LE((*got)[i - 1].End, (*got)[i].Start);
    }
  }
  // Guards against the skip above quietly leaving the property almost untested.
  EXPECT_GT(checked, 3000);
}

// Emitting a stream up to Settled offsets, holding back the longest
// original plus the look-ahead until the end, gives what one Apply gives.
TEST(ReplacerProperty, StreamedOutputEqualsWholeApply) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 1500; ++trial) {
    std::vector<Mapping> pairs = randomPairs(rng, 5, 5, 5, "dictionary:before:", 0);
    std::string text;
    for (int k = 0; k < 6; ++k) text += randomPiece(rng, 8);
    Replacer r = NewReplacer(pairs);
    // A match starting before the limit may need this many more bytes to be seen whole, together
    // with what follows it.
    const int64_t hold = r.LongestOriginal() + EdgeLookahead;

    std::string streamed;
    int64_t emitted = 0;
    size_t received = 0;
    // Writes the text from emitted up to upto, with matches replaced. The buffer always begins at
    // the start of the text, so offsets stay absolute and the text before emitted remains visible
    // for word edges.
    auto emit = [&](std::string_view buf, int64_t upto) {
      auto ms = r.MatchesFrom(buf, emitted);
      ASSERT_TRUE(ms);
      int64_t at = emitted;
      for (const Match& m : *ms) {
        if (m.End > upto) break;
        streamed.append(buf.substr(at, m.Start - at));
        streamed += m.Replacement;
        at = m.End;
      }
      streamed.append(buf.substr(at, upto - at));
      emitted = upto;
    };
    while (received < text.size()) {
      // Grows by 1 to 7 bytes, so the buffer may end in the middle of a character or of an
      // original.
      received = std::min(text.size(), received + 1 + rng() % 7);
      std::string_view buf(text.data(), received);
      bool last = received == text.size();
      // Signed arithmetic matters here: early on, received is smaller than hold and the limit is
      // negative, which the next line skips.
      int64_t limit = last ? int64_t(received) : int64_t(received) - hold;
      if (limit <= emitted) continue;
      // The cut may fall short of the limit but never behind what was already written; the rest
      // waits for a later round.
      auto cut = r.Settled(buf, emitted, limit);
      ASSERT_TRUE(cut);
      ASSERT_LE(*cut, limit);
      ASSERT_GE(*cut, emitted);
      emit(buf, *cut);
    }
    // On the last round nothing is held back, so the cut must reach the end of the text.
    ASSERT_EQ(emitted, int64_t(text.size())) << text;
    auto whole = r.Apply(text);
    ASSERT_TRUE(whole);
    ASSERT_EQ(streamed, whole->Text) << "text [" << text << "] trial " << trial;
  }
}

}  // namespace
}  // namespace velisk::anonymize

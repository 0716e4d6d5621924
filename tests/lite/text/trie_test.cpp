#include "lite/text/trie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace velisk::lite {
namespace {

// Renumbered by a random permutation, a trie of short terms over "ab" (some
// empty, some repeated) reports each match it reported before by the new
// index, in the same order, with the same length.
TEST(Trie, RenumberedTermsAreReportedByTheirNewIndex) {
  std::mt19937 rng(41);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> terms(1 + rng() % 10);
    for (std::string& t : terms) {
      for (size_t len = rng() % 4; len > 0; --len) t.push_back("ab"[rng() % 2]);
    }
    std::string text;
    for (int j = 0; j < 30; ++j) text.push_back("ab"[rng() % 2]);
    std::vector<uint32_t> to(terms.size());
    std::iota(to.begin(), to.end(), 0u);
    std::shuffle(to.begin(), to.end(), rng);
    const Trie before(terms);
    Trie after(terms);
    after.Renumber(to);
    using Hit = std::tuple<size_t, size_t, uint32_t, uint32_t>;
    std::vector<Hit> want, got;
    for (size_t start = 0; start <= text.size(); ++start) {
      before.ForEachPrefix(text, start, [&](size_t end, uint32_t t) {
        want.push_back({start, end, to[t], before.TermLength(t)});
      });
      after.ForEachPrefix(text, start, [&](size_t end, uint32_t t) {
        got.push_back({start, end, t, after.TermLength(t)});
      });
    }
    EXPECT_EQ(got, want) << "round " << round;
    if (!after.empty()) {
      EXPECT_THROW(after.Renumber({}), std::invalid_argument);
    }
  }
}

// Few terms are sorted at once and many run by run of their first two
// bytes: either way each prefix of a text is reported by the index of the
// first term it repeats, as a naive search finds it.
TEST(Trie, FewAndManyTermsReportWhatANaiveSearchFinds) {
  std::mt19937 rng(43);
  for (const size_t count : {size_t{20}, size_t{6000}}) {
    std::vector<std::string> terms(count);
    for (std::string& t : terms) {
      for (size_t len = rng() % 11; len > 0; --len) t.push_back("ab\0"[rng() % 3]);
    }
    std::string text;
    for (int j = 0; j < 400; ++j) text.push_back("ab\0"[rng() % 3]);
    std::vector<uint32_t> first(terms.size(), Trie::kNone);
    std::map<std::string, uint32_t> seen;
    for (uint32_t i = 0; i < terms.size(); ++i) {
      if (!terms[i].empty()) first[i] = seen.try_emplace(terms[i], i).first->second;
    }
    std::vector<uint32_t> reported;
    const Trie trie(terms, &reported);
    EXPECT_EQ(reported, first) << count;
    for (size_t start = 0; start <= text.size(); ++start) {
      std::vector<std::pair<size_t, uint32_t>> want, got;
      for (size_t end = start + 1; end <= text.size() && end - start <= 10; ++end) {
        if (auto it = seen.find(text.substr(start, end - start)); it != seen.end())
          want.push_back({end, it->second});
      }
      trie.ForEachPrefix(text, start, [&](size_t end, uint32_t t) { got.push_back({end, t}); });
      ASSERT_EQ(got, want) << count << " terms, at " << start;
    }
  }
}

}  // namespace
}  // namespace velisk::lite

#include "lite/text/trie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <stdexcept>
#include <tuple>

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

}  // namespace
}  // namespace velisk::lite

#include "lite/recognizers/span_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>

namespace velisk::lite {
namespace {

// Filled and cleared again and again, past its first room and with spans
// that share a start or an end, it answers as a std::set.
TEST(SpanSet, AnswersAsASetOfPairs) {
  std::mt19937 rng(7);
  SpanSet spans;
  for (int round = 0; round < 40; ++round) {
    std::set<std::pair<size_t, size_t>> want;
    const size_t n = round % 4 == 0 ? 2000 : rng() % 100;
    const size_t range = 1 + rng() % 300;
    for (size_t k = 0; k < n; ++k) {
      const size_t start = rng() % range;
      const size_t end = start + 1 + rng() % 8;
      ASSERT_EQ(spans.Insert(start, end), want.insert({start, end}).second)
          << round << ": " << start << ", " << end;
    }
    spans.Clear();
  }
  EXPECT_TRUE(spans.Insert(0, 1));
  EXPECT_FALSE(spans.Insert(0, 1));
  EXPECT_TRUE(spans.Insert(size_t{1} << 40, (size_t{1} << 40) + 1));
}

}  // namespace
}  // namespace velisk::lite

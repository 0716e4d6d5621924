/*
 * Checks how text is split into pieces of a limited byte size. The first test compares piece sizes
 * for hand-made texts, where the cut falls after a paragraph or line break if one fits and
 * otherwise before a whole character. The second joins the pieces of random texts again, so a
 * lost, doubled or oversized piece fails.
 */
#include "anonymize/chunk.h"

#include <gtest/gtest.h>

#include <random>

namespace velisk::anonymize {
namespace {

std::vector<size_t> Sizes(const std::vector<std::string>& chunks) {
  std::vector<size_t> out;
  for (const auto& c : chunks) out.push_back(c.size());
  return out;
}

TEST(ChunkText, Cuts) {
  // Three bytes in UTF-8: after 7999 bytes it would end at 8002, past the limit of 8000, so the
  // cut falls before it and the second piece has 3 + 998 = 1001 bytes.
  const std::string euro = "\xe2\x82\xac";
  struct Case {
    const char* name;
    std::string text;
    int64_t max;
    std::vector<size_t> want;
  } cases[] = {
      {"exactly the limit", std::string(8000, 'a'), 8000, {8000}},
      {"one byte more, no breaks", std::string(8001, 'a'), 8000, {8000, 1}},
      {"two paragraphs",
       std::string(4998, 'a') + "\n\n" + std::string(5000, 'b'),
       8000,
       {5000, 5000}},
      {"a long line cut before a character",
       std::string(7999, 'a') + euro + std::string(998, 'b'),
       8000,
       {7999, 1001}},
      {"lines packed up to the limit", "aaaa\nbbbb\ncc\n", 10, {10, 3}},
      {"paragraphs packed while they fit", "aa\n\nbb\n\ncc", 6, {4, 6}},
      {"no limit", "some text", 0, {9}},
      {"a negative limit", "some text", -5, {9}},
      {"empty text", "", 100, {0}},
      {"only continuation bytes still progress", std::string(20, '\x80'), 8, {8, 8, 4}},
  };
  for (const auto& c : cases) {
    auto chunks = chunkText(c.text, c.max);
    EXPECT_EQ(Sizes(chunks), c.want) << c.name;
  }
  auto two = chunkText(std::string(4998, 'a') + "\n\n" + std::string(5000, 'b'), 8000);
  EXPECT_TRUE(two[0].ends_with("\n\n"));
  auto cut = chunkText(std::string(7999, 'a') + euro + std::string(998, 'b'), 8000);
  EXPECT_TRUE(cut[1].starts_with(euro));
}

TEST(ChunkText, EveryByteOnceWithinTheLimit) {
  std::mt19937 rng(5);
  const char* pieces[] = {
      "a", "bb", " ", "\n", "\n\n", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
  for (int trial = 0; trial < 500; ++trial) {
    std::string text;
    for (size_t i = 0, n = rng() % 200; i < n; ++i) text += pieces[rng() % std::size(pieces)];
    // The range is 4 to 43. The longest piece above has 4 bytes, so even the smallest limit holds
    // a whole character.
    int64_t max = 4 + rng() % 40;
    std::string joined;
    for (const std::string& c : chunkText(text, max)) {
      ASSERT_LE(static_cast<int64_t>(c.size()), max);
      joined += c;
    }
    ASSERT_EQ(joined, text);
  }
}

}  // namespace
}  // namespace velisk::anonymize

/*
 * Feeds small hand-written probability tables to DecodeSpans and compares the spans that come
 * back. Rows flattens a table into the single float vector the decoder takes beside the tag list,
 * so each row needs one value per tag, in the order of kTags.
 */
#include "ner/decode.h"

#include <gtest/gtest.h>

namespace velisk::ner {
namespace {

const std::vector<std::string> kTags = {"O", "B-PER", "I-PER", "B-ORG", "I-ORG"};

// One row per word: the probability of each tag (the rest is spread evenly).
std::vector<float> Rows(const std::vector<std::vector<float>>& rows) {
  std::vector<float> out;
  for (const auto& r : rows) out.insert(out.end(), r.begin(), r.end());
  return out;
}

TEST(DecodeSpans, FollowsTheTagRules) {
  struct Case {
    const char* name;
    std::vector<std::vector<float>> rows;
    // First word, one past the last word, type: {0, 2, "PER"} covers words 0 and 1.
    std::vector<std::tuple<size_t, size_t, std::string>> want;
  };
  // In the third case the second word's highest value is I-ORG at .5, above O at .45, yet no ORG
  // span is expected.
  const Case cases[] = {
      {"plain B I", {{.1f, .8f, .05f, .03f, .02f}, {.1f, .05f, .8f, .03f, .02f}}, {{0, 2, "PER"}}},
      {"a lone I starts nothing on its own: O wins over an I without a B",
       {{.6f, .05f, .3f, .03f, .02f}},
       {}},
      {"an I of another type cannot continue: the span ends",
       {{.1f, .8f, .05f, .03f, .02f}, {.45f, .02f, .03f, .0f, .5f}},
       {{0, 1, "PER"}}},
      {"two spans side by side",
       {{.1f, .8f, .05f, .03f, .02f}, {.1f, .05f, .05f, .78f, .02f}},
       {{0, 1, "PER"}, {1, 2, "ORG"}}},
      {"nothing", {{.9f, .05f, .02f, .02f, .01f}}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::tuple<size_t, size_t, std::string>> got;
    for (const WordSpan& s : DecodeSpans(Rows(c.rows), kTags))
      got.emplace_back(s.first, s.end, s.type);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(DecodeSpans, ScoreIsTheMeanOfTheSpansTagProbabilities) {
  auto spans =
      DecodeSpans(Rows({{.1f, .8f, .05f, .03f, .02f}, {.1f, .05f, .6f, .03f, .22f}}), kTags);
  ASSERT_EQ(spans.size(), 1u);
  // B-PER of word 0 and I-PER of word 1: (0.8 + 0.6) / 2 = 0.7.
  EXPECT_NEAR(spans[0].score, 0.7, 1e-6);
  EXPECT_TRUE(DecodeSpans({}, kTags).empty());
}

}  // namespace
}  // namespace velisk::ner

/*
 * Checks the risk number given to a detected value and what is done with it. Risk starts from the
 * type and the shape of the value, then scales by the detector's score if there is one.
 * keepUnderThreshold marks low-risk mappings as kept, using a threshold carried in the context.
 * findingScores and scoreRisk link scores to mappings through whitespace-normalised text, so both
 * sides have to normalise alike.
 */
#include "anonymize/risk.h"

#include "anonymize/unicode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velisk::anonymize {
namespace {

// The shape of a value can outweigh its type. For PHONE, six digits give 25, seven 65 and nine 80,
// while an amount of money gives 10 and a date 5. A full date is worth 75 under DOB, though.
TEST(Risk, Scores) {
  // A negative score stands for no score and leaves the base value whole, as NaN does.
  const double none = -1;
  struct Case {
    const char* type;
    const char* value;
    bool kept;
    // A score of 0 still leaves 55% of the base: 0.55 × 85 = 46.75, rounded to 47. At 0.5 the
    // factor is 0.775, which gives 65.875 and so 66.
    double score;
    int want;
  } cases[] = {
      {"NAME", "Ana Ruiz", false, none, 85},
      {"NAME", "Ana Ruiz", false, 0.5, 66},
      {"NAME", "Ana Ruiz", false, 0, 47},
      {"NAME", "Ana Ruiz", false, 3, 85},  // scores above 1 scale by 1
      {"NAME", "Ana Ruiz", false, std::numeric_limits<double>::quiet_NaN(), 85},
      {" name ", "Ana", false, none, 50},
      {"ORG", "Ministerio de Sanidad", true, none, 8},
      {"ORG", "Acme", false, none, 35},
      {"ID", "31/12/1999", false, none, 5},
      {"ID", "X1234567", false, none, 95},
      {"ID", "A12", false, none, 40},
      {"PHONE", "123456", false, none, 25},
      {"PHONE", "6123456", false, none, 65},
      {"PHONE", "612 345 678", false, none, 80},
      {"PHONE", "1.234,56 €", false, none, 10},
      {"PHONE", "$ 99", false, none, 10},
      {"PHONE", "12/05/2020", false, none, 5},
      {"DOB", "1984", false, none, 35},
      {"DOB", "1984-02-03", false, none, 75},
      {"EMAIL", "info@acme.es", false, none, 35},
      {"EMAIL", "No-Reply@acme.es", false, none, 35},
      {"EMAIL", "ana@acme.es", false, none, 85},
      {"EMAIL", "info", false, none, 5},  // no "@": not an e-mail's shape
      {"ADDRESS", "Calle Mayor 5", false, none, 85},
      {"ADDRESS", "Madrid", false, none, 30},
      {"ADDRESS", "Calle Mayor", false, none, 60},
      {"IP", "10.0.0.1", false, none, 55},
      {"IP", "localhost", false, none, 5},
      {"CARD", "4111 1111 1111 1111", false, none, 95},
      {"IBAN", "ES91 2100 0418 4502 0005 1332", false, none, 95},
      {"ACCOUNT", "0049 1500 05", false, 0.1, 54},
      {"URL", "acme.es", false, none, 40},
      {"PLATE", "1234 BCD", false, none, 50},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Risk(c.type, c.value, c.kept, c.score), c.want) << c.type << " " << c.value;
  }
}

// Day and month may come in either order, and their ranges are checked rather than the calendar:
// "2021-02-30" passes, "32/13/1999" fits neither order. A year of three digits is refused.
TEST(Risk, IsDate) {
  for (const char* yes : {"31/12/1999", "12/31/99", "2021-02-30", "1.2.2020", "2020/1/9"}) {
    EXPECT_TRUE(isDate(yes)) << yes;
  }
  for (const char* no : {"32/13/1999", "00/05/2020", "2020-13-01", "1/2/123", "1999", "a/b/c"}) {
    EXPECT_FALSE(isDate(no)) << no;
  }
  // Counts characters, not bytes: A, 1, ñ and 2, although ñ takes two bytes.
  EXPECT_EQ(alnumLen("A-1 ñ·2"), 4);
}

TEST(Risk, ThresholdKeepsDetectedValuesBelowIt) {
  // Builds a fresh list for each context, because keepUnderThreshold changes the mappings in
  // place.
  auto run = [](const base::Context& ctx) {
    std::vector<Mapping> m = {
        {.Type = "ORG", .Original = "Acme", .Replacement = "X"},
        {.Type = "NAME", .Original = "Ana", .Replacement = "Y"},
        {.Type = "ORG", .Original = "Beta", .Replacement = "Z", .Generator = "profile:after:3"},
        {.Type = "ORG", .Original = "Gamma", .Replacement = "W", .Generator = "dictionary:after:1"},
    };
    keepUnderThreshold(ctx, m, {});
    return m;
  };
  auto at40 = run(WithRiskThreshold(base::Background(), 40));
  EXPECT_TRUE(at40[0].Kept);
  EXPECT_EQ(at40[0].Risk, 35);
  EXPECT_FALSE(at40[1].Kept);
  EXPECT_EQ(at40[1].Risk, 50);
  // Mappings whose generator names a profile or a dictionary are not kept for being under the
  // threshold. Their risk is still worked out: "Gamma" has 35, as "Acme" does.
  EXPECT_FALSE(at40[2].Kept);
  EXPECT_FALSE(at40[3].Kept);
  EXPECT_EQ(at40[3].Risk, 35);
  // Three ways to have no threshold: zero, none set, and a string stored under a plain key, which
  // is not taken for one set by WithRiskThreshold.
  for (const base::Context& off :
       {WithRiskThreshold(base::Background(), 0), base::Background(),
        base::WithValue(base::Background(), "anonymize.risk_threshold", std::string("40"))}) {
    for (const Mapping& m : run(off)) EXPECT_FALSE(m.Kept) << m.Original;
  }
}

TEST(Risk, ScoreMap) {
  auto f = [](std::string text, double score) {
    lite::Finding out;
    out.Text = std::move(text);
    out.Score = score;
    return out;
  };
  // All three spellings normalise to "Ana Ruiz". The highest score is kept wherever it comes in
  // the list, here in the middle.
  ScoreMap scores =
      findingScores({}, {f("Ana  Ruiz", 0.4), f(" Ana Ruiz\n", 0.7), f("Ana Ruiz", 0.5)});
  ASSERT_EQ(scores.size(), 1u);
  EXPECT_DOUBLE_EQ(scores["Ana Ruiz"], 0.7);
  // Blank texts and a score of 0 leave no entry, so such a value is later rated as one without a
  // score.
  EXPECT_TRUE(findingScores({}, {f("", 0.9), f("   ", 0.9), f("Bo", 0)}).empty());

  // The tab shows that scoreRisk normalises the original before it looks up the score.
  std::vector<Mapping> m = {{.Type = "NAME", .Original = "Ana\tRuiz", .Replacement = "X"}};
  scoreRisk(m, scores);
  EXPECT_EQ(m[0].Risk, 74);  // (0.55 + 0.45 × 0.7) × 85 = 73.525
  // The no-break space counts as whitespace, and the ends are trimmed.
  EXPECT_EQ(normWS("\u00A0 a \t b\n"), "a b");
}

}  // namespace
}  // namespace velisk::anonymize

/*
 * Checks the ensemble step, which raises the score where sources agree and lowers soft types that
 * only weak sources support. Most cases go through applyEnsemble with the option on; mergeAgreeing
 * and overlapRatio are also called directly for the overlap rule.
 */
#include "lite/ensemble.h"

#include <gtest/gtest.h>

#include "finding_builders.h"

namespace velisk::lite {
namespace {

using testing::F;

Config On() {
  Config c;
  c.Ensemble = true;
  return c;
}

TEST(Ensemble, OffOrEmptyPassesThrough) {
  // The shorter finding comes first, so the unchanged order shows that nothing was sorted or
  // merged.
  std::vector<Finding> in = {F("NAME", 5, 9, 0.5), F("NAME", 0, 20, 0.5, "ner")};
  auto out = applyEnsemble(in, Config{});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].Start, 5);
  EXPECT_EQ(out[1].Score, 0.5);
  EXPECT_TRUE(applyEnsemble({}, On()).empty());
}

TEST(Ensemble, MergesAgreeingSources) {
  auto out = applyEnsemble({F("NAME", 0, 10, 0.5, "regex:x"), F("NAME", 0, 10, 0.6, "gazetteer:name")},
                           On());
  ASSERT_EQ(out.size(), 1u);
  // The scores combine as 1 - (1 - 0.5) * (1 - 0.6) = 0.8.
  EXPECT_NEAR(out[0].Score, 0.8, 1e-12);
  EXPECT_EQ(out[0].Source, "ensemble");

  out = applyEnsemble({F("NAME", 0, 10, 0.9, "a"), F("NAME", 0, 10, 0.9, "b"), F("NAME", 0, 10, 0.9, "c")},
                      On());
  ASSERT_EQ(out.size(), 1u);
  // Three times 0.9 would give 1 - 0.001 = 0.999, so the cap of 0.99 applies.
  EXPECT_EQ(out[0].Score, 0.99);

  out = applyEnsemble({F("ID", 0, 10, 1.0, "a"), F("ID", 0, 10, 0.5, "b")}, On());
  // The cap holds even when one source was already at 1.0, so merging can lower a score.
  EXPECT_EQ(out[0].Score, 0.99);
}

TEST(Ensemble, MergeNeedsOtherSourceAndHalfOverlap) {
  // Same source never merges.
  EXPECT_EQ(mergeAgreeing({F("NAME", 0, 10, 0.5, "a"), F("NAME", 0, 10, 0.5, "a")}).size(), 2u);
  // Ratio exactly 0.5: [0,10) and [0,5) share 5 of 10.
  auto half = mergeAgreeing({F("NAME", 0, 10, 0.5, "a"), F("NAME", 0, 5, 0.5, "b")});
  EXPECT_EQ(half.size(), 1u);
  // Touching spans do not merge.
  EXPECT_EQ(mergeAgreeing({F("NAME", 0, 5, 0.5, "a"), F("NAME", 5, 10, 0.5, "b")}).size(), 2u);
  // The shared part over the union: 5 bytes of 15.
  EXPECT_DOUBLE_EQ(overlapRatio(F("X", 0, 10, 1), F("X", 5, 15, 1)), 5.0 / 15.0);
  // Results come longest first.
  auto order = mergeAgreeing({F("ID", 0, 2, 0.5, "a"), F("NAME", 10, 30, 0.5, "a")});
  EXPECT_EQ(order[0].Start, 10);
}

TEST(Ensemble, DemotesSoftTypesOnWeakSources) {
  auto out = applyEnsemble({F("ADDRESS", 0, 10, 0.7, "ner"), F("ADDRESS", 20, 30, 0.7, "regex:street"),
                            F("NAME", 40, 50, 0.7, "ner"), F("ORG", 60, 70, 0.5, "gazetteer:institution")},
                           On());
  ASSERT_EQ(out.size(), 4u);
  // A soft type from ner alone is scaled by 0.6: 0.7 * 0.6 = 0.42.
  EXPECT_NEAR(out[0].Score, 0.42, 1e-12);
  EXPECT_EQ(out[1].Score, 0.7);
  // NAME is not a soft type and keeps its score, although its source is ner too.
  EXPECT_EQ(out[2].Score, 0.7);
  EXPECT_NEAR(out[3].Score, 0.3, 1e-12);
}

}  // namespace
}  // namespace velisk::lite

/*
 * Checks that PatternGate saves work without changing what recognizers find. The gate is built
 * from a recognizer list, Run turns a text into live flags, and SetGate hands both to a Scan
 * before a recognizer reads it.
 */
#include "lite/pattern_gate.h"

#include <gtest/gtest.h>

#include "lite/pattern.h"
#include "lite/registry.h"

namespace velisk::lite {
namespace {

// The second recognizer needs a context word: "ref ABC 1234" has one for ABC, while a bare ABC
// does not.
std::vector<RecognizerPtr> Two() {
  std::vector<RecognizerPtr> out;
  out.push_back(std::make_unique<PatternRecognizer>(PatternSpec{
      .RName = "digits", .Type = "ID", .Patterns = {{"d", R"(\b\d{4}\b)", 0.5}}}));
  out.push_back(std::make_unique<PatternRecognizer>(
      PatternSpec{.RName = "gated",
                  .Type = "ID",
                  .Patterns = {{"g", R"(\b[A-Z]{3}\b)", 0.5}},
                  .Context = {"poliza", "ref"},
                  .NeedsContext = true}));
  return out;
}

// The gate must come from the same list. When Run gives no flags, the scan simply stays ungated.
std::vector<Finding> WithGate(const std::vector<RecognizerPtr>& recs, const PatternGate& gate,
                              size_t i, std::string_view text) {
  Scan scan(text);
  if (auto live = gate.Run(text)) scan.SetGate(&gate, std::move(*live));
  return recs[i]->Recognize(scan);
}

TEST(PatternGate, AnswersMatchTheUngatedScan) {
  auto recs = Two();
  PatternGate gate(recs);
  EXPECT_EQ(gate.size(), 2u);
  // Includes an accented capital form of "poliza" and near misses, such as five digits where four
  // are wanted.
  for (std::string_view text : {"no match here", "ref ABC 1234", "P\xc3\x93LIZA XYZ", "1234",
                                "abc ABCD 12345", ""}) {
    for (size_t i = 0; i < recs.size(); ++i) {
      auto gated = WithGate(recs, gate, i, text);
      auto plain = recognizeText(*recs[i], text);
      // Stops on unequal sizes, so the loop below cannot index past plain.
      ASSERT_EQ(gated.size(), plain.size()) << text;
      for (size_t k = 0; k < gated.size(); ++k) EXPECT_EQ(gated[k].Start, plain[k].Start);
    }
  }
}

TEST(PatternGate, WordsAnswerAnyWordIn) {
  auto recs = Two();
  PatternGate gate(recs);
  EXPECT_TRUE(gate.hasWords());
  Scan scan("Su P\xc3\x93LIZA");
  if (auto live = gate.Run(scan.text())) scan.SetGate(&gate, std::move(*live));
  EXPECT_TRUE(scan.AnyWordIn({"poliza"}));
  EXPECT_FALSE(scan.AnyWordIn({"ref"}));
  EXPECT_TRUE(scan.AnyWordIn({"su p"}));  // not a gate word: falls back to a search
  EXPECT_FALSE(scan.AnyWordIn({}));
}

TEST(PatternGate, CoversTheRegistry) {
  auto recs = defaultRecognizers();
  PatternGate gate(recs);
  EXPECT_GT(gate.size(), 0u);
  auto live = gate.Run("Write to ana@example.com");
  ASSERT_TRUE(live);
  size_t on = 0;
  for (bool b : *live) on += b ? 1 : 0;
  EXPECT_GE(on, 1u);
  // If every flag were on, the gate would rule nothing out.
  EXPECT_LT(on, gate.size());
}

}  // namespace
}  // namespace velisk::lite

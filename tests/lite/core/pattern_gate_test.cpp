#include "lite/core/pattern_gate.h"

#include <gtest/gtest.h>

#include "lite/core/pattern.h"
#include "lite/engine.h"
#include "lite/recognizers/registry.h"

namespace velisk::lite {
namespace {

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
  for (std::string_view text : {"no match here", "ref ABC 1234", "P\xc3\x93LIZA XYZ", "1234",
                                "abc ABCD 12345", ""}) {
    for (size_t i = 0; i < recs.size(); ++i) {
      auto gated = WithGate(recs, gate, i, text);
      auto plain = recognizeText(*recs[i], text);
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
  EXPECT_LT(on, gate.size());
}

// Every recognizer of the registry finds the same with the gate's answer as
// without it, on a text that exercises many of them.
TEST(PatternGate, RegistryFindsTheSameWithAndWithoutTheGate) {
  const std::string text =
      "Estimada Sra. L\xc3\xb3pez, DNI 12345678Z, NIE X1234567L, IBAN ES91 2100 0418 4502 0005 1332.\n"
      "Tel. +34 612 345 678, fecha de nacimiento 12/03/1985, C/ Mayor 5, 28013 Madrid.\n"
      "Dear Mr Smith, NINO AB123456C, NHS 943 476 5919, SSN 536-90-4399, card 4111 1111 1111 1111.\n"
      "Codice fiscale RSSMRA85T10A562S, P.IVA 07654321004; CPF 390.533.447-05; VAT DE136695976.\n"
      "Host 192.168.1.20, fe80::1, mail ana@example.com, https://example.org/x, ref AB-123456/X1.\n"
      "Nombre;DNI;Tel\xc3\xa9" "fono\nAna;12345678Z;612345678\n";
  auto recs = defaultRecognizers();
  PatternGate gate(recs);
  Scan plain(text, defaultLocales);
  Scan gated(text, defaultLocales);
  auto live = gate.Run(text);
  ASSERT_TRUE(live);
  gated.SetGate(&gate, std::move(*live));
  size_t total = 0;
  for (const RecognizerPtr& r : recs) {
    auto a = r->Recognize(plain);
    auto b = r->Recognize(gated);
    total += a.size();
    ASSERT_EQ(a.size(), b.size()) << r->Name();
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].Start, b[i].Start) << r->Name();
      EXPECT_EQ(a[i].End, b[i].End) << r->Name();
      EXPECT_EQ(a[i].Score, b[i].Score) << r->Name();
    }
  }
  EXPECT_GT(total, 20u);
}

}  // namespace
}  // namespace velisk::lite

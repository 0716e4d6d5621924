/*
 * Checks the built-in model catalog: its URLs, its ids old and new, its pins, and the words for
 * reasoning effort. The catalog is one table shared by the whole process; FillCatalog and
 * LoadSources write URLs into it, and the lookups read from it. A test that loads its own sources
 * therefore has to call FillCatalog at the end, or later tests would see its made-up URLs.
 */
#include "model/catalog.h"

#include <gtest/gtest.h>

namespace velisk::model {
namespace {

TEST(Catalog, CompiledSourcesFillEveryURL) {
  ASSERT_TRUE(FillCatalog().has_value());
  ASSERT_EQ(Catalog().size(), 3u);
  for (const ModelDef& m : Catalog()) {
    EXPECT_TRUE(m.model_url.starts_with("https://")) << m.id;
    // A model has both a projector file and its URL, or neither.
    EXPECT_EQ(m.mmproj_url.empty(), m.mmproj_file.empty()) << m.id;
  }
  EXPECT_TRUE(Catalog()[0].is_default);
  base::OrderedJson large = ToJson(*CatalogByID("velisk-local-llm-large"));
  std::vector<std::string> keys;
  // OrderedJson keeps insertion order, so order is checked as well as presence. The large model
  // has no projector, and its mmproj keys are left out rather than written empty.
  for (auto it = large.begin(); it != large.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "size", "parameters",
                                            "model_url", "model_file", "is_default"}));
  EXPECT_EQ(ToJson(Catalog()[0])["mmproj_file"], "velisk-local-llm-small-mmproj.gguf");
  EXPECT_EQ(CatalogByID("Velisk-local-llm-large"), nullptr);
}

TEST(Catalog, BrokenSourcesAreNamed) {
  struct Case {
    std::string text, error;
  };
  // The parse error goes on in the JSON parser's words, so just the front is compared. The other
  // texts break one thing at a time for the small model: no entry, no model_url, no mmproj_url.
  const std::vector<Case> cases = {
      {"{", "model: parse sources.json: "},
      {R"({"models":{}})", R"(model: sources.json missing entry for "velisk-local-llm-small")"},
      {R"({"models":{"velisk-local-llm-small":{"mmproj_url":"x"}}})",
       R"(model: sources.json entry "velisk-local-llm-small" has no model_url)"},
      {R"({"models":{"velisk-local-llm-small":{"model_url":"x"}}})",
       R"(model: sources.json entry "velisk-local-llm-small" has no mmproj_url but catalog expects one)"},
  };
  for (const Case& c : cases) {
    auto st = LoadSources(c.text);
    ASSERT_FALSE(st.has_value()) << c.text;
    EXPECT_EQ(st.error().message().substr(0, c.error.size()), c.error);
  }
  // A large model needs no projector URL; extra ids are ignored.
  ASSERT_TRUE(LoadSources(R"({"models":{
      "velisk-local-llm-small":{"model_url":"s","mmproj_url":"sp"},
      "velisk-local-llm-medium":{"model_url":"m","mmproj_url":"mp"},
      "velisk-local-llm-large":{"model_url":"l","mmproj_url":"unused"},
      "other":{"model_url":"o"}}})").has_value());
  // The catalog decides whether a model has a projector; the large one names no file, so the URL
  // from the sources is dropped.
  EXPECT_EQ(CatalogByID("velisk-local-llm-large")->mmproj_url, "");
  EXPECT_EQ(CatalogByID("velisk-local-llm-medium")->mmproj_url, "mp");
  ASSERT_TRUE(FillCatalog().has_value());
}

TEST(Catalog, LegacyIDs) {
  EXPECT_EQ(CanonicalModelID("gemma-4-e4b"), "velisk-local-llm-medium");
  EXPECT_EQ(CanonicalModelID("velisk-local-llm-medium"), "velisk-local-llm-medium");
  // Matching is exact, and an id that is not a known old one comes back unchanged.
  EXPECT_EQ(CanonicalModelID("GEMMA-4-E4B"), "GEMMA-4-E4B");
  EXPECT_EQ(CanonicalModelID("unknown"), "unknown");
}

TEST(ReasoningEffort, Words) {
  struct Case {
    const char* effort;
    bool valid;
    int64_t budget;
    const char* remote;
  };
  // An unknown word, or a known one in the wrong case, is invalid but still gets 512 tokens, as
  // "low" does, and no remote word.
  const std::vector<Case> cases = {
      {"", true, 512, ""},          {"off", true, 0, "minimal"},     {"low", true, 512, "low"},
      {"medium", true, 2048, "medium"}, {"high", true, 8192, "high"}, {"High", false, 512, ""},
      {"HIGH", false, 512, ""},     {"turbo", false, 512, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidReasoningEffort(c.effort), c.valid) << c.effort;
    EXPECT_EQ(ReasoningBudgetTokens(c.effort), c.budget) << c.effort;
    EXPECT_EQ(OpenAIReasoningEffort(c.effort), c.remote) << c.effort;
  }
}

TEST(Pins, EveryCatalogFileHasAnEntry) {
  for (const ModelDef& m : Catalog()) {
    EXPECT_TRUE(PinFor(m.model_file).has_value()) << m.model_file;
    if (!m.mmproj_file.empty()) {
      EXPECT_TRUE(PinFor(m.mmproj_file).has_value()) << m.mmproj_file;
    }
  }
  EXPECT_FALSE(PinFor("other.gguf").has_value());
}

}  // namespace
}  // namespace velisk::model

/*
 * Checks how detection results are combined, on values built by hand and without a model process.
 * Replies for the chunks of a document are merged into one, its entities become placeholder
 * mappings, and texts from the local detector are compared with what the model already covers.
 * That last question has two implementations, a literal test and an index, which must give the
 * same answers on listed cases and on random ones. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <random>

#include "anonymize/unicode.h"
#include "engine/cover_index.h"
#include "engine/lite_detector.h"
#include "engine/run.h"

namespace velisk::engine {
namespace {

using anonymize::Mapping;

// Generator and transform are the same whatever the type, so the cases below differ only in ID,
// type, originals and keep.
Entity E(std::string id, std::string type, std::vector<std::string> originals, bool keep = false) {
  Entity e{.ID = std::move(id), .Type = std::move(type), .Generator = "person.name", .Keep = keep};
  for (auto& o : originals) e.Parts.push_back({.Original = std::move(o), .Transform = "fullName"});
  return e;
}

TEST(MergeModelResponses, Rules) {
  modelResponse a, b;
  a.SystemPrompt = "sys";
  a.RawOutput = "one";
  a.ChunkCount = 1;
  a.ModelMs = 5;
  a.Usage = {.prompt_tokens = 10,
             .total_tokens = 12,
             .cost_total = 0.5,
             .cost_currency = "EUR",
             .finish_reason = "stop"};
  a.Scores = {{"ana", 0.4}, {"zero", 0}};
  a.Entities = {E("n1", "name", {"Ana", "Ana Ruiz"}, true), E("n2", "ORG", {"Acme"})};
  a.Mappings = {{.Original = "x", .Replacement = "1"}, {.Original = "", .Replacement = "e"}};
  a.ImageRedactions = {{.ImageID = "i1", .Action = "blur"}};
  b.RawOutput = "two";
  b.ChunkCount = 1;
  b.ModelMs = 7;
  b.Usage.prompt_tokens = 3;
  b.Usage.total_tokens = 4;
  b.Usage.finish_reason = "length";
  b.Scores = {{"ana", 0.9}};
  // The first entity has the content of a's n1 once the type is trimmed and upper-cased, so the
  // two become one despite their different IDs. The second reuses the ID n1 for other content and
  // has to be renamed. Five entities therefore merge into four.
  b.Entities = {E("n9", " NAME ", {"Ana", "Ana Ruiz"}, false), E("n1", "NAME", {"Eva"}),
                E("", "ID", {"7"})};
  // The original x is already mapped by the first reply, whose replacement 1 wins. With the empty
  // original dropped, x and y remain.
  b.Mappings = {{.Original = "x", .Replacement = "2"}, {.Original = "y", .Replacement = "3"}};
  b.ImageRedactions = {{.ImageID = "i2", .Action = "cover"}};

  modelResponse m = mergeModelResponses({a, b});
  EXPECT_EQ(m.SystemPrompt, "sys");
  EXPECT_EQ(m.RawOutput, "one\ntwo");
  EXPECT_EQ(m.ChunkCount, 2);
  EXPECT_EQ(m.ModelMs, 12);
  EXPECT_EQ(m.Usage.prompt_tokens, 13);
  EXPECT_EQ(m.Usage.total_tokens, 16);
  EXPECT_EQ(m.Usage.cost_currency, "EUR");
  // In the chat API "length" marks output cut off at the token limit, so the merged reply shows it
  // although the first one ended with "stop".
  EXPECT_EQ(m.Usage.finish_reason, "length");
  // The two scores for ana become 0.9, and the zero score drops out.
  EXPECT_EQ(m.Scores, (anonymize::ScoreMap{{"ana", 0.9}}));
  ASSERT_EQ(m.Entities.size(), 4u);
  EXPECT_FALSE(m.Entities[0].Keep);  // only one copy was kept
  EXPECT_EQ(m.Entities[2].ID, "n1#c2");
  EXPECT_EQ(m.Entities[3].ID, "");
  ASSERT_EQ(m.Mappings.size(), 2u);
  EXPECT_EQ(m.Mappings[0].Replacement, "1");
  EXPECT_EQ(m.ImageRedactions.size(), 2u);
  EXPECT_EQ(m.LiteUnionAdded, 0);

  // One reply stays exactly as parsed.
  modelResponse one = mergeModelResponses({a});
  // The empty original and the zero score, which a merge of two replies drops, are still there.
  EXPECT_EQ(one.Mappings.size(), 2u);
  EXPECT_EQ(one.Scores.size(), 2u);
  // The length is given because the key contains NUL bytes, at which the plain constructor would
  // stop after ORG. The separators keep the originals A and B distinct from a single AB.
  EXPECT_EQ(entityContentKey(E("x", " org ", {"A", "B"})), std::string("ORG\0A\0B", 7));
}

TEST(FlattenEntityMappings, Placeholders) {
  std::vector<Entity> entities = {E("a", "NAME", {"Ana Ruiz", "Ana"}), E("b", "name", {"Eva"}),
                                  E("c", "", {"XYZ-1"}), E("d", "NAME", {"Solo"}, true),
                                  E("e", "NAME", {"Ana"})};
  std::vector<Mapping> given = {{.Type = "ID", .Original = "Solo", .Replacement = "[ID_9]"},
                                {.Type = "ID", .Original = "Solo", .Replacement = "dup"},
                                {.Type = "ID", .Original = "", .Replacement = "empty"}};
  std::vector<Mapping> out = flattenEntityMappings("replacement", entities, given);
  // Longer originals come first, so that Ana cannot be replaced inside Ana Ruiz. Parts of one
  // entity share a number, and name and NAME share a counter, which makes Eva number 2. Ana occurs
  // again in entity e but keeps the number of its first entity. The first given mapping for Solo
  // wins over the entity and over its own duplicate.
  const std::vector<Mapping> want = {
      {.Type = "NAME", .Original = "Ana Ruiz", .Replacement = "[NAME_1]"},
      {.Type = "OTHER", .Original = "XYZ-1", .Replacement = "[OTHER_1]"},
      {.Type = "ID", .Original = "Solo", .Replacement = "[ID_9]"},
      {.Type = "NAME", .Original = "Ana", .Replacement = "[NAME_1]"},
      {.Type = "NAME", .Original = "Eva", .Replacement = "[NAME_2]"}};
  EXPECT_EQ(out, want);
  for (const Mapping& m : flattenEntityMappings("redaction", entities, {})) {
    EXPECT_EQ(m.Replacement, "[REDACTED]");
  }
  // A kept entity still takes a number and stays kept.
  std::vector<Mapping> kept =
      flattenEntityMappings("js", {E("k", "ORG", {"Gov"}, true), E("o", "ORG", {"Acme"})}, {});
  // Numbers follow the order of the entities but the output is sorted by length, so Gov, with
  // number 1, comes after the longer Acme.
  EXPECT_TRUE(kept[1].Kept);
  EXPECT_EQ(kept[1].Replacement, "[ORG_1]");
  EXPECT_EQ(kept[0].Replacement, "[ORG_2]");
}

TEST(LiteUnionCovered, Cases) {
  const std::vector<std::string> covering = {"Ana Ruiz Gil", "write to ana.ruiz@correo.es today",
                                             "ES9121"};
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"Ana", "NAME", false},                 // a given name is not covered by the full name
      {" Ana  Ruiz\nGil ", "NAME", true},     // equal once white space is normalised
      {"ana.ruiz@correo.es", "EMAIL", true},  // inside a longer original
      {"Ruiz", "ID", true},                   // any other type: inside
      {"IBAN ES9121 0418", "IBAN", true},     // contains a covering text of 4 bytes or more
      {"zzz", "ID", false}};
  for (const auto& [text, type, want] : cases) {
    EXPECT_EQ(liteUnionCovered(text, type, covering), want) << text;
    // The index is handed text with normalised white space, while the literal test accepts it raw,
    // as the second case shows.
    EXPECT_EQ(coverIndex(covering).Covered(anonymize::normWS(text), type), want) << text;
  }
  EXPECT_FALSE(liteUnionCovered("aES9b", "ID", {"ES9"}));  // 3 bytes cover nothing that holds them
  EXPECT_FALSE(liteUnionCovered("x", "ID", {}));
}

// The index answers what the literal test answers, on random texts over a
// small alphabet (so that containment is frequent).
TEST(CoverIndex, AgreesWithLiteralTest) {
  // The fixed seed produces the same texts on every run, so a failure can be repeated from the
  // round and text in its message.
  std::mt19937 rng(31);
  auto word = [&](int max) {
    std::string s;
    int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(max));
    for (int i = 0; i < n; ++i) s.push_back("ab \xc3\xa9"[rng() % 4]);
    return anonymize::normWS(s);
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> covering;
    int n = static_cast<int>(rng() % 12);
    // Blank words are not filtered out here, so both implementations also meet empty covering
    // texts, and sometimes an empty list.
    for (int i = 0; i < n; ++i) covering.push_back(word(9));
    coverIndex index(covering);
    for (int q = 0; q < 40; ++q) {
      std::string t = word(7);
      if (t.empty()) continue;
      // One type for each rule: NAME needs the whole text to be equal, EMAIL also accepts
      // containment.
      for (std::string type : {"NAME", "EMAIL"}) {
        ASSERT_EQ(index.Covered(t, type), liteUnionCovered(t, type, covering))
            << "round " << round << " t=" << t << " type=" << type;
      }
    }
  }
}

TEST(LlmCover, KeptAndCovering) {
  modelResponse r;
  r.Entities = {E("a", "ORG", {"Ministerio  de Sanidad"}, true), E("b", "NAME", {"Ana\nRuiz"})};
  r.Mappings = {{.Original = "Kept Co", .Kept = true}, {.Original = "x@y.es"}};
  // White space is normalised on both sides, and kept texts go into their own set instead of
  // counting as covering.
  auto [covering, kept] = llmCover(r);
  EXPECT_EQ(covering, (std::vector<std::string>{"Ana Ruiz", "x@y.es"}));
  EXPECT_EQ(kept, (std::set<std::string>{"Ministerio de Sanidad", "Kept Co"}));
  EXPECT_EQ(liteUnionTarget("DOB"), nullptr);
  EXPECT_EQ(liteUnionTarget("OTHER"), nullptr);
  EXPECT_EQ(liteUnionTarget("ACCOUNT")->Transform, "samePattern");
}

TEST(Estimates, Tokens) {
  // A token is taken as three bytes, rounded up: 8000 / 3 = 2666.7 becomes 2667. The same term
  // returns in the prompt total of 6764 below.
  EXPECT_EQ(estimateTokens(8000), 2667);
  EXPECT_EQ(estimatePromptTokens(2, 3, 8000), 2048 + 1 + 2667 + 2048);
  base::Json text = "body";
  applyUserPromptText(text, "extra", "prefix");
  EXPECT_EQ(text, "extra\n\nbody");
  base::Json parts =
      base::Json::array({{{"type", "text"}, {"text", "body"}}, {{"type", "image_url"}}});
  // With a content array the extra text goes into the text part, and the image part stays
  // separate.
  applyUserPromptText(parts, "extra", "suffix");
  EXPECT_EQ(parts[0]["text"], "body\n\nextra");
}

}  // namespace
}  // namespace velisk::engine

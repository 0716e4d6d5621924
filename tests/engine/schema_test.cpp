/*
 * Checks the JSON schemas that tell the model which form its reply must have. The schemas are
 * compared as serialised text, because the order of their keys is part of what is sent and a
 * comparison of parsed objects could miss a change in it. InOrder looks for keys one after another
 * in that text. The last tests cover the optional image details and the word lists behind the
 * enums.
 */
#include "engine/schema.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "chat/chat.h"
#include "engine/prompts.h"

namespace velisk::engine {
namespace {

// The order in which keys first appear in a serialised text.
bool InOrder(const std::string& text, const std::vector<std::string>& keys, size_t from = 0) {
  for (const std::string& k : keys) {
    // The colon in the pattern limits matches to keys, so names listed under "required" do not
    // count. The next search starts at this match and not after it, which is enough as long as
    // neighbouring keys in the list differ.
    size_t at = text.find("\"" + k + "\":", from);
    if (at == std::string::npos) return false;
    from = at;
  }
  return true;
}

TEST(Schema, KeyOrderOnTheWire) {
  const std::string mappings = base::DumpJson(SchemaFor("llm_gen", false));
  EXPECT_TRUE(mappings.starts_with(
      R"({"name":"pii_mappings","schema":{"additionalProperties":false,"properties":{"image_redactions":)"))
      << mappings;
  // In this schema the properties are sorted by name, while "required" keeps its own order with
  // "mappings" first.
  EXPECT_TRUE(InOrder(mappings, {"image_redactions", "mappings"}));
  EXPECT_NE(
      mappings.find(
          R"("items":{"additionalProperties":false,"properties":{"original":{"type":"string"},"replacement":{"type":"string"},"type":{"type":"string"}},"required":["type","original","replacement"],"type":"object"})"),
      std::string::npos);
  EXPECT_TRUE(mappings.ends_with(
      R"("required":["mappings","image_redactions"],"type":"object"},"strict":true})"));

  const std::string entities = base::DumpJson(SchemaFor("synthetic", false));
  EXPECT_TRUE(entities.starts_with(
      R"({"name":"pii_entities","schema":{"additionalProperties":false,"properties":{"entities":)"));
  // Entity properties are not sorted: the id and type come before the parts. The search below
  // starts here because words such as "type" are also schema keywords and could match earlier in
  // the text.
  size_t item = entities.find(R"("properties":{"id":{"type":"string"},"type":{"enum":["NAME",)");
  ASSERT_NE(item, std::string::npos) << entities;
  EXPECT_TRUE(InOrder(
      entities,
      {"id", "type", "locale", "generator", "keep", "parts", "role", "original", "transform"},
      item));
  EXPECT_NE(entities.find(R"("required":["id","type","locale","generator","keep","parts"])"),
            std::string::npos);
  EXPECT_NE(entities.find(R"("required":["role","original","transform"])"), std::string::npos);

  // The request keeps the schema's order (the chat contract carries it as built).
  chat::ChatRequest req = buildLLMRequest("s", "u", "js", 0);
  const std::string body = base::DumpJson(chat::ToJson(req));
  EXPECT_NE(body.find(R"("properties":{"id":{"type":"string"},"type":)"), std::string::npos);
}

TEST(Schema, ImageItems) {
  for (bool detail : {false, true}) {
    base::OrderedJson items = imageRedactionsSchema(detail)["items"];
    base::OrderedJson region = items["properties"]["regions"]["items"];
    // Detail adds one required key to the item, the description, and two to each region, text and
    // type: 4 becomes 5 and 4 becomes 6.
    EXPECT_EQ(items["required"].size(), detail ? 5u : 4u);
    EXPECT_EQ(region["required"].size(), detail ? 6u : 4u);
    EXPECT_EQ(items["properties"].contains("description"), detail);
    const std::string text = base::DumpJson(items);
    EXPECT_TRUE(
        detail ? InOrder(text, {"action", "description", "image_id", "reason", "regions", "h",
                                "text", "type", "w", "x", "y"})
               : InOrder(text, {"action", "image_id", "reason", "regions", "h", "w", "x", "y"}))
        << text;
    EXPECT_EQ(items["properties"]["action"]["enum"], base::OrderedJson({"blur", "cover"}));
  }
  base::OrderedJson only = ImageOnlySchemaFor(true);
  EXPECT_EQ(only["name"], "image_redactions");
  EXPECT_EQ(only["schema"]["required"], base::OrderedJson({"image_redactions"}));
}

TEST(Schema, Vocabularies) {
  // The sizes are fixed so that a word added to or lost from a list is noticed here.
  EXPECT_EQ(EntityTypes().size(), 13u);
  EXPECT_EQ(ValueLocales().size(), 17u);
  EXPECT_EQ(EntityGenerators().size(), 16u);
  EXPECT_EQ(PartRoles().size(), 25u);
  // Duplicates are removed and the first appearance decides the place; the result is not sorted.
  EXPECT_EQ(collectTransforms({"iban", "uuid", "iban", "samePattern", "uuid", "samePattern"}),
            (std::vector<std::string>{"iban", "uuid", "samePattern"}));
  base::OrderedJson transforms =
      SchemaFor("js", false)["schema"]["properties"]["entities"]["items"]["properties"]["parts"]
                            ["items"]["properties"]["transform"]["enum"];
  // A transform may be listed more than once at its source but must appear once in the enum.
  for (std::string name : {"samePattern", "iban", "uuid"}) {
    EXPECT_EQ(std::count(transforms.begin(), transforms.end(), name), 1) << name;
  }
}

}  // namespace
}  // namespace velisk::engine

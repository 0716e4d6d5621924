/*
 * Pins the wording and shape of what is sent to the model, without calling one. A mode name is
 * normalised, a worked example is chosen from the document's locales and text, and the system
 * prompt is built around that example. The user content joins file name, body and images, and a
 * request then wraps both messages. Many checks compare literal text, so a change to a prompt file
 * or to an example's headings must be matched here.
 */
#include "engine/prompts.h"

#include <gtest/gtest.h>

#include "anonymize/unicode.h"
#include "base/json.h"
#include "engine/mode.h"
#include "engine/prompt_files.h"
#include "engine/schema.h"

namespace velisk::engine {
namespace {

TEST(Mode, NormalizeAndProtocol) {
  // Case and surrounding white space are ignored and "redact" is accepted as an alias. Anything
  // else, such as a hyphen in place of the underscore, gives an empty mode and false.
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {" Redact ", "redaction", true},       {"SYNTHETIC", "synthetic", true}, {"js", "js", true},
      {"llm_gen", "llm_gen", true},          {"llm-gen", "", false},           {"", "", false},
      {"replacement\n", "replacement", true}};
  for (const auto& [in, want, ok] : cases) {
    auto [mode, got_ok] = NormalizeMode(in);
    EXPECT_EQ(mode, want) << in;
    EXPECT_EQ(got_ok, ok) << in;
  }
  EXPECT_TRUE(UsesEntityProtocol("redaction"));
  // These functions do not normalise the mode themselves. "Redaction" with a capital counts as
  // unknown and gets the mapping prompt, just like "bogus", so callers must pass the result of
  // NormalizeMode.
  EXPECT_FALSE(UsesEntityProtocol("Redaction"));
  EXPECT_FALSE(UsesEntityProtocol("llm_gen"));
  EXPECT_EQ(detectionTemperature("js"), 0);
  EXPECT_EQ(detectionTemperature("Redaction"), 0.2);
  EXPECT_EQ(systemPromptFor("Redaction", "es", false), systemPromptFor("bogus", "en_GB", true));
}

TEST(Prompts, ExampleLocale) {
  // The first locale in the list that is recognised decides, gl falls back to es, and an empty
  // list gives en_GB. For Portuguese the text decides instead: pt-BR alone yields pt_PT, while CPF
  // in capitals or R$ in the text yields pt_BR even when the locale is pt_pt. The lower-case cpf
  // does not count.
  const std::vector<std::tuple<std::vector<std::string>, std::string, std::string>> cases = {
      {{}, "", "en_GB"},
      {{"en-ZA", "da"}, "", "en_GB"},
      {{"xx", "gl"}, "", "es"},
      {{"pt-BR"}, "Contrato de aluguel", "pt_PT"},
      {{"pt-BR"}, "Nome e CPF do titular", "pt_BR"},
      {{"pt"}, "nome e cpf", "pt_PT"},
      {{"pt_pt"}, "valor R$ 20", "pt_BR"},
      {{"pt"}, "CPF 123.456.789-09", "pt_BR"},
      {{" DE ", "fr"}, "", "de"},
      {{"es_ES", "sv"}, "", "sv"},
      {{"en_us"}, "", "en_GB"}};
  for (const auto& [locales, text, want] : cases) {
    EXPECT_EQ(ExampleLocaleFor(locales, text), want) << text;
  }
}

TEST(Prompts, SystemPrompts) {
  // The last two entries have no example of their own and fall back to the en_GB one.
  for (std::string locale : {"de", "en_GB", "es", "fr", "it", "pt_BR", "pt_PT", "sv", "", "da"}) {
    std::string p = EntityDetectionPrompt(locale, false);
    EXPECT_EQ(p.find("{{EXAMPLE}}"), std::string::npos) << locale;
    // No white space at either end, because sections are joined with exactly one blank line, as
    // the image section is below.
    EXPECT_EQ(std::string(anonymize::trimSpace(p)), p) << locale;
    EXPECT_NE(p.find(entityExample(locale)), std::string::npos) << locale;
  }
  EXPECT_EQ(entityExample("da"), entityExample("en_GB"));
  EXPECT_EQ(entityExample(""), entityExample("en_GB"));
  const std::string images(*PromptFile("prompts/images.txt"));
  EXPECT_EQ(systemPromptFor("js", "fr", true),
            EntityDetectionPrompt("fr", false) + "\n\n" + images);
  EXPECT_TRUE(images.starts_with("IMAGES: document images are attached."));

  const std::string mappings = systemPromptFor("bogus", "es", true);
  const std::string llm_gen = systemPromptFor("llm_gen", "es", true);
  // Neither the locale nor the image flag changes the llm_gen prompt, which is the whole mapping
  // prompt followed by a section of its own.
  EXPECT_EQ(llm_gen, systemPromptFor("llm_gen", "en_GB", false));
  EXPECT_TRUE(llm_gen.starts_with(mappings + "\n\nMODE: llm_gen."));
  // The mapping prompt's rules keep their numbering order.
  size_t at = mappings.find("CRITICAL RULES:");
  // Each search starts at the previous hit, so the rules must appear in the order listed here,
  // with 7c before 7b and 10 before 9. The leading newline ties the number to the start of a line.
  // If the heading were missing, the first search would fail too.
  for (std::string rule :
       {"1.", "2.", "3.", "4.", "5.", "6.", "7.", "7c.", "7b.", "8.", "8b.", "10.", "9."}) {
    at = mappings.find("\n" + rule + " ", at);
    ASSERT_NE(at, std::string::npos) << rule;
  }
  EXPECT_NE(mappings.find("OUTPUT SIZE:", at), std::string::npos);

  EXPECT_TRUE(imageDetailRule("synthetic")
                  .ends_with("list it in entities too, exactly as written in the image."));
  EXPECT_TRUE(imageDetailRule("llm_gen").ends_with(
      "add a mapping for it too, exactly as written in the image."));
  EXPECT_TRUE(imageDetailRule("js").starts_with("IMAGE DETAIL:"));
}

TEST(Prompts, UserContent) {
  // Without images the content is a plain string rather than an array, and a document in one part
  // carries no note about parts.
  const std::string single =
      userContentPartFor("synthetic", "a.txt", "Hola Ana", {}, 1, 1).get<std::string>();
  EXPECT_TRUE(single.starts_with(
      "File name: a.txt\n\nDocument body:\n\nHola Ana\n\nReminder: scan BOTH the file "
      "name and the document body for PII. If the file name contains"));
  EXPECT_TRUE(single.ends_with(
      "\n\nNo document images were provided. Return image_redactions as an empty array."));
  EXPECT_EQ(single.find("This is part"), std::string::npos);

  const std::string part = userContentPartFor("llm_gen", "a.txt", "x", {}, 2, 3).get<std::string>();
  EXPECT_TRUE(part.starts_with(
      "This is part 2 of 3 of the document, split for processing. Detect PII in this part "
      "only; other parts are handled separately.\n\nFile name: a.txt"));
  EXPECT_NE(UserPromptFor("js", "n", "b"), UserPromptFor("llm_gen", "n", "b"));

  std::vector<ImageInput> images = {
      {.ID = "p1-0-Im0",
       .Page = 1,
       .Width = 640,
       .Height = 480,
       .PageRect = {10, 20.5, 300.125, 200},
       .DataURL = "data:image/jpeg;base64,AAAA"},
      {.ID = "word/media/image1.png", .DataURL = "data:image/png;base64,BBBB"}};
  // Five parts: the text, then a label and a picture for each of the two images. The label carries
  // the image ID that the model has to repeat in its reply.
  base::Json content = userContentPartFor("redaction", "a.pdf", "body", images, 1, 1);
  ASSERT_TRUE(content.is_array());
  ASSERT_EQ(content.size(), 5u);
  EXPECT_TRUE(content[0]["text"].get<std::string>().ends_with(
      "Document images follow. For each image, inspect the visual content and return "
      "image_redactions by "
      "image_id when visual PII is visible."));
  // The width 300.125 lies exactly between two roundings and goes to the even digit, 300.12.
  EXPECT_EQ(content[1]["text"],
            "Image ID: p1-0-Im0\nPage: 1\nImage pixels: 640x480\nPage rect: x=10.00 y=20.50 "
            "w=300.12 h=200.00");
  // Compared as dumped text, in which the keys stand in alphabetical order.
  EXPECT_EQ(base::DumpJson(content[2]),
            R"({"image_url":{"url":"data:image/jpeg;base64,AAAA"},"type":"image_url"})");
  // The second image sets only its ID and data, so page, size and rectangle are printed as zeros
  // instead of being left out.
  EXPECT_EQ(content[3]["text"],
            "Image ID: word/media/image1.png\nPage: 0\nImage pixels: 0x0\nPage rect: x=0.00 "
            "y=0.00 w=0.00 h=0.00");
}

TEST(Prompts, OneShotRequest) {
  chat::ChatRequest req = buildLLMRequest("sys", "user text", "llm_gen", 4096);
  base::OrderedJson j = chat::ToJson(req);
  EXPECT_EQ(j["messages"][0]["role"], "system");
  EXPECT_EQ(j["messages"][1]["content"], "user text");
  EXPECT_EQ(j["temperature"], 0.2);
  EXPECT_EQ(j["top_p"], 0.95);
  EXPECT_EQ(j["max_tokens"], 4096);
  EXPECT_EQ(j["stream"], false);
  EXPECT_EQ(j["response_format"]["json_schema"]["name"], "pii_mappings");
  // The field must be absent altogether, not present with a null value.
  EXPECT_FALSE(j.contains("reasoning_effort"));
}

// Every example shows a reply that the entity schema allows (but for the
// language locale "pt"), with originals taken from its fragment.
TEST(Prompts, ExamplesMatchTheirFragments) {
  auto in = [](const std::vector<std::string>& list, const std::string& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
  };
  const std::vector<std::string> transforms = allTransformNames();
  for (std::string locale : {"de", "en_GB", "es", "fr", "it", "pt_BR", "pt_PT", "sv"}) {
    SCOPED_TRACE(locale);
    std::string text = entityExample(locale);
    size_t out = text.find("\nCorrect output:\n");
    size_t note = text.find("\nNote:\n");
    ASSERT_TRUE(text.starts_with("Document fragment:\n    "));
    // Both headings must be found before the arithmetic below: a missing first one would make out
    // + 17 wrap around to 16 and cut the text at a wrong place.
    ASSERT_NE(out, std::string::npos);
    ASSERT_NE(note, std::string::npos);
    // Ends before the reply, so that an original found below really comes from the fragment and
    // not from the JSON that repeats it.
    std::string fragment = text.substr(0, out);
    // 17 is the length of the "Correct output" heading with both its newlines, so the substring is
    // just the JSON up to the note. Change the number together with the heading.
    auto reply = base::ParseJson(text.substr(out + 17, note - out - 17));
    ASSERT_TRUE(reply.has_value()) << reply.error().message();
    ASSERT_EQ((*reply)["image_redactions"], base::Json::array());
    const base::Json& entities = (*reply)["entities"];
    ASSERT_GE(entities.size(), 5u);
    bool has_iban = false;
    for (const base::Json& e : entities) {
      const std::string loc = e["locale"];
      EXPECT_TRUE(in(ValueLocales(), loc) || loc == "pt") << loc;
      // Entities carry the bare language, so en_GB becomes en and pt_PT becomes pt; only pt_BR
      // keeps its region.
      EXPECT_EQ(loc, locale == "pt_BR" ? "pt_BR" : locale.substr(0, 2));
      EXPECT_TRUE(in(EntityTypes(), e["type"])) << e["type"];
      EXPECT_TRUE(in(EntityGenerators(), e["generator"])) << e["generator"];
      has_iban = has_iban || e["generator"] == "finance.iban";
      for (const base::Json& p : e["parts"]) {
        EXPECT_TRUE(in(PartRoles(), p["role"])) << p["role"];
        EXPECT_TRUE(in(transforms, p["transform"])) << p["transform"];
        // The match is byte for byte, so an accent or a space that differs between fragment and
        // reply fails the test.
        EXPECT_NE(fragment.find(p["original"].get<std::string>()), std::string::npos)
            << p["original"];
      }
    }
    EXPECT_EQ(entities[0]["parts"].size(), 3u);
    // Each example must contain an IBAN, except the Brazilian one, which must not.
    EXPECT_EQ(has_iban, locale != "pt_BR");
  }
}

}  // namespace
}  // namespace velisk::engine

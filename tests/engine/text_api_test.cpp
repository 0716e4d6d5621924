#include "engine/text_api.h"

#include <gtest/gtest.h>

#include "engine/service.h"
#include "engine_fixture.h"
#include "lite/lexicon/tiny.h"
#include "log_capture.h"
#include "synthetic/control.h"

namespace velisk::engine {
namespace {

using anonymize::Mapping;

const std::string kMessage =
    "Hola, soy Lucía Fernández Gil. Escríbeme a lucia.fernandez@correo-ejemplo.es o llama al 612 "
    "345 678; "
    "mi DNI es 12345678Z.";

std::shared_ptr<const Service> LiteService() { return LiteEngine({}, TestLiteDetector()); }

// Starting an engine hands the local detector's name statistics to the
// planner, which refines a person's locale from them.
TEST(Engines, StartSetsThePersonRegionHook) {
  auto svc = LiteService();
  // A name that the name model places in a region of its locale.
  std::string name, locale, region;
  for (const char* n : {"João da Silva", "Guadalupe Hernández Ramírez", "Cuauhtémoc López",
                        "Xóchitl Martínez", "Thandiwe Nkosi"}) {
    for (const char* l : {"pt", "es", "en"}) {
      std::string r = lite::PersonRegion(n, l);
      if (region.empty() && !r.empty() && r != l) name = n, locale = l, region = r;
    }
  }
  ASSERT_FALSE(region.empty()) << "no name with a region in the name model";
  std::vector<Entity> refined =
      synthetic::personRegions({Entity{.ID = "n1",
                                       .Type = "NAME",
                                       .Locale = locale,
                                       .Generator = "person.name",
                                       .Parts = {{.Original = name, .Transform = "fullName"}}}});
  EXPECT_EQ(refined[0].Locale, region);
}

TEST(PromoteSyntheticFallbacks, CountersAndMarks) {
  const std::vector<std::pair<std::string, bool>> marks = {
      {"[REDACTED]", true}, {" [redacted] ", true}, {"[***]", true},           {"[XXXX]", true},
      {"[####]", true},     {"[n]", true},          {"[\u2588\u25A0x]", true}, {"[ *** ]", false},
      {"[]", false},        {"[N]", false},         {"REDACTED", false},       {"[NAME_1]", false}};
  for (const auto& [text, want] : marks) EXPECT_EQ(isRedactionToken(text), want) << text;

  DictLookup dict = {{"a", "[NAME_4]"},
                     {"b", "[EMAIL_2]"},
                     {"c", "[NAME]"},
                     {"d", "[_7]"},
                     {"e", "[NAME_2]"},
                     {"f", "[ID_x]"},
                     {"g", "[A_B_3]"},
                     // Counts numbering cannot follow: ignored.
                     {"h", "[EMAIL_-3]"},
                     {"i", "[EMAIL_0]"},
                     {"j", "[PHONE_9223372036854775807]"},
                     {"k", "[PHONE_-9223372036854775808]"},
                     {"l", "[CITY_0]"}};
  auto counters = seedFallbackCounters(dict);
  EXPECT_EQ(counters,
            (std::unordered_map<std::string, int64_t>{{"NAME", 4}, {"EMAIL", 2}, {"A_B", 3}}));

  std::vector<Mapping> list = {{.Type = "name", .Original = "Ana", .Replacement = "[REDACTED]"},
                               {.Type = "EMAIL", .Original = "a@b.es", .Replacement = "[***]"},
                               {.Type = "PHONE", .Original = "612", .Replacement = "[***]"},
                               {.Type = "PHONE", .Original = "613", .Replacement = "[***]"},
                               {.Type = "", .Original = "X1", .Replacement = "[REDACTED]"},
                               {.Type = "NAME", .Original = "Eva", .Replacement = "Clara"}};
  LogCapture logs;
  PromoteSyntheticFallbacks(list, &dict);
  EXPECT_EQ(list[0].Replacement, "[NAME_5]");
  EXPECT_EQ(list[0].Generator, "synthetic_fallback");
  EXPECT_EQ(list[1].Replacement, "[EMAIL_3]");
  EXPECT_EQ(list[2].Replacement, "[PHONE_1]");
  EXPECT_EQ(list[3].Replacement, "[PHONE_2]");
  EXPECT_EQ(list[4].Replacement, "[PII_1]");
  EXPECT_EQ(list[5].Replacement, "Clara");
  EXPECT_EQ(logs.All().find("a@b.es"), std::string::npos);
  EXPECT_NE(logs.All().find("promoted_to=[EMAIL_3]"), std::string::npos) << logs.All();
}

TEST(TextAPI, ModesOnTheLocalDetector) {
  auto svc = LiteService();
  const base::Context bg = base::Background();
  {
    auto r = svc->AnonymizeText(bg, kMessage, "redaction", nullptr);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->Text.find("Lucía"), std::string::npos);
    EXPECT_NE(r->Text.find("[REDACTED]"), std::string::npos);
    for (const Mapping& m : r->Mappings) EXPECT_EQ(m.Replacement, "[REDACTED]");
  }
  for (std::string mode : {"replacement", "js"}) {
    auto r = svc->AnonymizeText(bg, kMessage, mode, nullptr);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->Text,
              "Hola, soy [NAME_1]. Escríbeme a [EMAIL_1] o llama al [PHONE_1]; mi DNI es [ID_1].")
        << mode;
    EXPECT_EQ(r->Applied, 4);
  }
  {
    auto r = svc->AnonymizeText(bg, kMessage, "synthetic", nullptr);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    for (std::string original :
         {"Lucía Fernández Gil", "lucia.fernandez@correo-ejemplo.es", "612 345 678", "12345678Z"}) {
      EXPECT_EQ(r->Text.find(original), std::string::npos) << original << " in " << r->Text;
    }
    EXPECT_TRUE(r->Text.starts_with("Hola, soy ")) << r->Text;
    EXPECT_EQ(r->Applied, 4);
  }
  auto gen = svc->AnonymizeText(bg, kMessage, "llm_gen", nullptr);
  ASSERT_FALSE(gen.has_value());
  EXPECT_TRUE(
      gen.error().message().starts_with("detect: the LLM Generation method requires an LLM model"));
}

TEST(TextAPI, ModesAndEdges) {
  auto svc = LiteService();
  const base::Context bg = base::Background();
  auto empty = svc->DetectText(bg, "", "bogus");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->Empty());
  auto bad = svc->DetectText(bg, "x", "bogus");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "invalid mode \"bogus\"");
  EXPECT_FALSE(svc->DetectText(bg, "x", "Redaction").has_value());
  auto none = svc->ResolveDetection("", Detection(), "bogus", nullptr);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->Text, "");

  modelResponse images;
  images.ImageRedactions = {{.ImageID = "image", .Action = "blur"}};
  EXPECT_TRUE(Detection(images).Empty());

  // "replacement" numbers from 1 in every call; the dictionary plays no part.
  DictLookup dict = {{"Ana Ruiz", "[NAME_7]"}};
  auto one = svc->AnonymizeText(bg, "Carta de Ana Ruiz.", "replacement", &dict);
  auto two = svc->AnonymizeText(bg, "Carta de Pedro Gómez.", "replacement", &dict);
  ASSERT_TRUE(one.has_value() && two.has_value());
  EXPECT_EQ(one->Text, "Carta de [NAME_1].");
  EXPECT_EQ(two->Text, "Carta de [NAME_1].");
}

TEST(TextAPI, CachedDetectionsResolveAlike) {
  auto svc = LiteService();
  auto det = svc->DetectText(base::Background(), kMessage, "replacement");
  ASSERT_TRUE(det.has_value());
  const std::vector<Mapping> before = det->Mappings();
  for (std::string mode : {"redaction", "replacement", "js", "llm_gen", "bogus"}) {
    auto a = svc->ResolveDetection(kMessage, *det, mode, nullptr);
    auto b = svc->ResolveDetection(kMessage, *det, mode, nullptr);
    ASSERT_TRUE(a.has_value() && b.has_value()) << mode;
    EXPECT_EQ(base::DumpJson(TextResultJson(*a)), base::DumpJson(TextResultJson(*b))) << mode;
  }
  EXPECT_EQ(det->Mappings(), before);  // no keep flag or risk set on the detection's own list
}

TEST(TextAPI, SyntheticSeedsAndDictionary) {
  auto svc = LiteService();
  auto det = svc->DetectText(base::Background(), kMessage, "synthetic");
  ASSERT_TRUE(det.has_value());
  ASSERT_FALSE(det->Entities().empty());
  auto a = svc->ResolveDetectionSeeded(kMessage, *det, "synthetic", nullptr, 42);
  auto other = svc->ResolveDetectionSeeded(kMessage, *det, "synthetic", nullptr, 7);
  auto b =
      svc->ResolveDetectionSeeded(kMessage, *det, "synthetic", nullptr, 42);  // a reused generator
  ASSERT_TRUE(a.has_value() && b.has_value() && other.has_value());
  EXPECT_EQ(a->Text, b->Text);
  EXPECT_NE(a->Text, other->Text);

  DictLookup dict = {{"Lucía Fernández Gil", "Marta Ibáñez Roca"}};
  auto d = svc->ResolveDetectionSeeded(kMessage, *det, "synthetic", &dict, 42);
  ASSERT_TRUE(d.has_value());
  EXPECT_TRUE(d->Text.starts_with("Hola, soy Marta Ibáñez Roca.")) << d->Text;
}

// A mention that the plan cannot render (its entity has no id) falls back
// to a numbered placeholder that continues the dictionary's numbers.
TEST(TextAPI, UnrenderedMentionsFallBack) {
  auto svc = LiteService();
  modelResponse r;
  r.Entities = {
      Entity{.Type = "NAME", .Parts = {{.Original = "Ana Ruiz", .Transform = "fullName"}}}};
  DictLookup dict = {{"someone", "[NAME_4]"}};
  auto res = svc->ResolveDetectionSeeded("Carta de Ana Ruiz.", Detection(r), "synthetic", &dict, 1);
  ASSERT_TRUE(res.has_value()) << res.error().message();
  EXPECT_EQ(res->Text, "Carta de [NAME_5].");
}

TEST(TextAPI, ModelEngineInAllModes) {
  const std::string text = "Consulta de Lucía Fernández Gil, correo contacto1@correo-ejemplo.es.";
  base::Json gold = {{"entities",
                      {{{"id", "n1"},
                        {"type", "NAME"},
                        {"locale", "es"},
                        {"generator", "person.name"},
                        {"keep", false},
                        {"parts",
                         {{{"role", "fullName"},
                           {"original", "Lucía Fernández Gil"},
                           {"transform", "fullName"}}}}}}},
                     {"mappings",
                      {{{"type", "NAME"},
                        {"original", "Lucía Fernández Gil"},
                        {"replacement", "Rosa Prieto Luna"}},
                       {{"type", "EMAIL"},
                        {"original", "contacto1@correo-ejemplo.es"},
                        {"replacement", "rosa@correo.es"}}}}};
  Standin standin(gold);
  EngineSeams seams;
  auto svc = LocalLLMEngine(seams, standin.runtime, "model.gguf", TestLiteDetector());
  const base::Context bg = base::Background();
  auto expect = [&](std::string mode, std::string want) {
    auto r = svc->AnonymizeText(bg, text, mode, nullptr);
    ASSERT_TRUE(r.has_value()) << mode << ": " << r.error().message();
    EXPECT_EQ(r->Text, want) << mode;
  };
  // The e-mail address comes from the safety net in the entity modes.
  expect("replacement", "Consulta de [NAME_1], correo [EMAIL_1].");
  expect("js", "Consulta de [NAME_1], correo [EMAIL_1].");
  expect("redaction", "Consulta de [REDACTED], correo [REDACTED].");
  expect("llm_gen", "Consulta de Rosa Prieto Luna, correo rosa@correo.es.");
  auto syn = svc->AnonymizeText(bg, text, "synthetic", nullptr);
  ASSERT_TRUE(syn.has_value()) << syn.error().message();
  EXPECT_EQ(syn->Text.find("Lucía"), std::string::npos) << syn->Text;
  EXPECT_EQ(syn->Text.find("contacto1@correo-ejemplo.es"), std::string::npos) << syn->Text;
  for (const base::Json& req : standin.Requests()) {
    EXPECT_NE(req["messages"][1]["content"].get<std::string>().find("File name: chat-message\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace velisk::engine

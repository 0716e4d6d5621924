#include "anonymize/keep.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisk::anonymize {
namespace {

Mapping M(std::string type, std::string original, std::string generator = "") {
  return {.Type = std::move(type),
          .Original = std::move(original),
          .Replacement = "X",
          .Generator = std::move(generator)};
}

std::vector<bool> KeptFlags(std::vector<Mapping> m, std::string_view text,
                            const ScoreMap& scores = {}) {
  markKept(m, text, scores);
  std::vector<bool> out;
  for (const Mapping& x : m) out.push_back(x.Kept);
  return out;
}

TEST(KeepRules, PublicValues) {
  const std::string text =
      "Según el Instituto Nacional de Estadística Urbana (INEU), el Ministerio de Sanidad y Acme "
      "Holdings S.L. firman.";
  struct Case {
    Mapping m;
    bool want;
  } cases[] = {
      {M("ORG", "Ministerio de Sanidad"), true},
      {M("ORG", "Acme Holdings S.L."), false},
      {M("ORG", "INEU"), true},                      // introduced in brackets after the body's name
      {M(" org ", "Ministerio de Sanidad"), false},  // the type is not trimmed here
      {M("URL", "https://www.sanidad.gob.es/x"), true},
      {M("URL", "www.ineu.es"), true},
      {M("URL", "www.acme.es"), false},
      {M("PHONE", "aepd.es"), true},  // a bare lower-case web address
      {M("PHONE", "AEPD.ES"), false},
      {M("ORG", "Ministerio de Sanidad", "profile:after:2"), false},
      {M("URL", "www.aepd.es", "dictionary:before:1"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeptFlags({c.m}, text)[0], c.want) << c.m.Type << " " << c.m.Original;
  }
  // Without the text that introduces it, the acronym is nobody's.
  EXPECT_FALSE(KeptFlags({M("ORG", "INEU")}, "INEU")[0]);
  std::vector<Mapping> kept = {M("ORG", "Acme")};
  kept[0].Kept = true;
  markKept(kept, text, {});
  EXPECT_TRUE(kept[0].Kept);  // never cleared
}

struct Part {
  std::string Original;
};
struct Entity {
  std::string Type, Generator;
  std::vector<Part> Parts;
  bool Keep = false;
};

TEST(KeepRules, EntitiesOfAModelReply) {
  std::vector<Entity> entities = {
      {"URL", "", {{"https://sede.agenciatributaria.gob.es"}}, false},
      {"OTHER", "internet.url", {{"acme.es"}, {"www.gov.uk"}}, false},
      {"NAME", "person.name", {{"Ana Ruiz"}}, true},
      {"ORG", "company.name", {{"Acme Holdings"}}, true},
      {"ORG", "", {{"Acme"}}, false},
      {"PHONE", "company.name", {{"Ministerio de Sanidad"}}, false},
  };
  std::vector<Mapping> mappings = {M("ORG", "Ministerio de Sanidad")};
  markPublicEntities("texto", entities, mappings, {});
  std::vector<bool> keep;
  for (const Entity& e : entities) keep.push_back(e.Keep);
  EXPECT_THAT(keep, testing::ElementsAre(true, true, false, true, false, true));
  EXPECT_TRUE(mappings[0].Kept);
}

// A contract that capitalises its sentences and names a role at two of
// their starts, writing the role's word in lower case elsewhere.
const char kContract[] =
    "El contrato se firma hoy. Director general firmará el anexo. El director de área y el "
    "director técnico revisan. Cada director informa al director adjunto. Un director más. "
    "Director general aprobará el pago. Ana Pérez es la responsable.";

TEST(KeepRules, RoleWords) {
  const ScoreMap scores = {{"Director general", 0.6}, {"Ana Pérez", 0.9}};
  EXPECT_THAT(KeptFlags({M("NAME", "Director general"), M("NAME", "Ana Pérez")}, kContract, scores),
              testing::ElementsAre(true, false));
  // Another name shares the capitalised word: a person's name after all.
  EXPECT_THAT(
      KeptFlags({M("NAME", "Director general"), M("NAME", "Luis Director")}, kContract, scores),
      testing::ElementsAre(false, false));
  // Only the model found it.
  EXPECT_THAT(KeptFlags({M("NAME", "Director general")}, kContract, {{"Ana Pérez", 0.9}}),
              testing::ElementsAre(false));
  // Fewer than three sentence starts.
  EXPECT_THAT(KeptFlags({M("NAME", "Director general")},
                        "Director general firma. El director y el director y el director.", scores),
              testing::ElementsAre(false));
  // One run of letters is never a role word; nor is a role found with the wrong type.
  EXPECT_THAT(KeptFlags({M("NAME", "Director"), M("ORG", "Director general")}, kContract,
                        {{"Director", 0.5}, {"Director general", 0.6}}),
              testing::ElementsAre(false, false));
}

TEST(KeepRules, SentenceStarts) {
  const std::vector<std::string> words = {"Director", "general"};
  struct Case {
    const char* prose;
    bool want;
  } cases[] = {
      {"Director general firma.", true},
      {"Hoy firma. Director general asiste.", true},
      {"Firma el Dr. Director general hoy.", false},  // an abbreviation's stop
      {"Primero\n\nDirector general firma.", true},   // a paragraph break
      {"Primero\nDirector general firma.", false},
      {"Dijo: «Director general» y calló.", true},
      {"Hoy. Director general firma y el Director general asiste.", false},  // not every one
      {"Nada que ver.", false},
      {"Sub-Director general firma.", false},  // a hyphen joins
  };
  for (const auto& c : cases) EXPECT_EQ(sentenceStarts(c.prose, words), c.want) << c.prose;
}

TEST(KeepRules, ProseHelpers) {
  EXPECT_EQ(withoutAddresses("Mail ana@acme.es or see www.acme.es/x, the file a_b and S.L. now"),
            "Mail   or see   the file   and   now");
  EXPECT_TRUE(proseCased("Uno. Dos. Tres. cuatro."));
  EXPECT_FALSE(proseCased("Uno. dos. tres. Cuatro."));
  EXPECT_FALSE(proseCased("Uno. Dos."));
  EXPECT_TRUE(proseCased("Uno. «Dos. (Tres. ¿Cuatro?"));
  WordCounts c = wordCases("El director y el Director, DIRECTOR.");
  EXPECT_EQ(c.lower["director"], 1);
  EXPECT_EQ(c.capital["director"], 2);
  EXPECT_EQ(c.capital["el"], 1);
}

}  // namespace
}  // namespace velisk::anonymize

#include "lite/lexicon/publicbody.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>
#include <vector>

#include "lite/text/fold.h"

namespace velisk::lite {
namespace {

TEST(IsPublicBody, NamesAcronymsAndPrivateWords) {
  struct Case {
    const char* name;
    bool want;
  } cases[] = {
      {"Tribunal", true},
      {"  *Court*  ", true},
      {"Court Ltd", false},  // a company form wins over the head word
      {"AEPD", true},
      {"(AEPD)", true},
      {"aepd", false},       // acronyms are case-sensitive
      {"Agencia Española de Protección de Datos", true},
      {"Agencia Española de Protección de Datos S.A.", false},
      {"Fiscalía Provincial", true},
      {"Fiscaliaxyz", false},  // the piece must not continue the same word
      {"Department of Health", true},
      {"Department for Education", true},
      {"Mairie d'Ajaccio", true},
      {"Govern d’Andorra", true},
      {"Conselleria d'Educació", true},
      {"Hospital del Ministerio de Sanidad", false},
      {"Ministerio de Sanidad", true},
      {"Fundación Ministerio de Cultura", false},
      {"Ministerio de   Sanidad\n", true},  // white space collapsed
      {"Westminster City Council", true},
      {"Greater Manchester Police", true},
      {"Stockholms Tingsrätten", true},
      {"Bundesministerium der Finanzen", true},
      {"Acme Holdings", false},
      {"", false},
      // Pieces that open with a group or a class, each alone and after
      // others that share their first letter.
      {"Parliament of Finland", true},
      {"Competition and Markets Authority", true},
      {"Federal Department of Justice", true},
      {"Drug Enforcement Administration", true},
      {"National Weather Service Agency", true},
      {"Oberlandesgericht Köln", true},
      {"Landesbehörde", true},
      {"Behörde", true},
      {"Kronofogdemyndigheten", true},
      {"Union Europea", true},
      {"Unión Europea de Radio", false},
      {"1 Court Street", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPublicBody(c.name), c.want) << c.name;
}

TEST(IsPublicBody, CompanyFormsAndPrivateWordsReadAsTheirExpressions) {
  // A public body's name followed by a random tail is public exactly when
  // the tail, folded, holds no company form at its end and no private word,
  // as these expressions read them; bytes outside ASCII and bytes that make
  // no character stand beside the words.
  const RE2 company(
      R"((?:^|[\s,])(s\.?\s?l\.?(u\.?)?|s\.?\s?a\.?|ltd\.?|limited|plc|llc|inc\.?|corp\.?|gmbh|)"
      R"(ag|kg|sarl|sas|s\.?p\.?a\.?|s\.?r\.?l\.?|lda\.?|ltda\.?|ab|oy|bv|nv)$)");
  const RE2 privateWord(
      "(?:^|[^a-z])(?:care home|residencia|clinic|clinica|clinique|klinik|hospital|pharmacy|"
      "farmacia|pharmacie|apotheke|dental|dentist|church|iglesia|eglise|kirche|chiesa|ministries|"
      "evangelico|cafe|caffe|restaurant|restaurante|ristorante|pizzeria|bar|hotel|hostal|shop|"
      "tienda|therapy|terapia|practice|consulting|consultores|abogados|lawyers|asociacion|"
      "association|club|fundacion|foundation|propietarios|arbitral|agriturismo)(?:[^a-z]|$)");
  const char* const pieces[] = {"s",    "l",    "u",         "a",       "p",      "r",
                                ".",    "ltd",  "limited",   "inc",     "corp",   "gmbh",
                                "ag",   "sas",  "lda",       "ltda",    "nv",     "x",
                                "bar",  "cafe", "care home", "clinica", "hotels", "\xE2\x80\x94",
                                "\xFF", "\xC3", "\xA9",      "-",       "9"};
  const char* const joins[] = {"", " ", ",", ", "};
  std::mt19937 rng(7);
  auto pick = [&](auto& list) { return list[rng() % std::size(list)]; };
  for (int n = 0; n < 20000; ++n) {
    std::string name = "ministerio de sanidad";
    for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) {
      name += pick(joins);
      name += pick(pieces);
    }
    const std::string folded = foldLower(name);
    if (folded.find("  ") != std::string::npos) continue;  // collapsed by the test's subject
    const bool want =
        !RE2::PartialMatch(folded, company) && !RE2::PartialMatch(folded, privateWord);
    ASSERT_EQ(IsPublicBody(name), want) << name;
  }
}

TEST(PublicNameStart, ReadsAsTheWholeExpression) {
  // Only the pieces that may open the name are joined and compiled; on
  // names made of the expression's own words, with stray letters, signs and
  // bytes beside them, the answer is that of the whole expression.
  const std::string pattern = PublicNameStartPattern();
  const RE2 whole(pattern);
  ASSERT_TRUE(whole.ok());
  std::vector<std::string> words;
  for (size_t i = 0; i < pattern.size();) {
    const size_t n = pattern.find_first_not_of("abcdefghijklmnopqrstuvwxyz", i) - i;
    if (n > 0) words.push_back(pattern.substr(i, n));
    i += n + 1;
  }
  const char* const glue[] = {" ", " ", " ", "", "-", ".", "'", "x", "\xC3\xA9", "\xFF", "1"};
  std::mt19937 rng(11);
  size_t starts = 0;
  for (int n = 0; n < 30000; ++n) {
    std::string name = rng() % 8 == 0 ? std::string(glue[rng() % std::size(glue)]) : "";
    for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) {
      name += words[rng() % words.size()];
      if (k > 1 || rng() % 2 == 0) name += glue[rng() % std::size(glue)];
    }
    const bool want = RE2::PartialMatch(name, whole);
    starts += want;
    ASSERT_EQ(PublicNameStart(name), want) << name;
  }
  EXPECT_GT(starts, 1000u);
  for (const char* name : {"", "behorde", "xbehorden ab", "kronofogdemyndigheten", "regione x"}) {
    EXPECT_EQ(PublicNameStart(name), RE2::PartialMatch(name, whole)) << name;
  }
}

TEST(PublicAcronymsIn, BracketedAfterFullName) {
  auto got = PublicAcronymsIn(
      "Según la Agencia Española de Protección de Datos (AEPD), y Acme Holdings (AH).");
  EXPECT_EQ(got, (std::set<std::string>{"AEPD"}));
  // A long lower-case word inside the name stops the walk.
  EXPECT_TRUE(PublicAcronymsIn("la Agencia Española para la protección de Datos (AEPD)").empty());
  // Initials that do not spell the acronym.
  EXPECT_TRUE(PublicAcronymsIn("Ministerio de Sanidad (XY)").empty());
  // An accented capital counts as one character.
  EXPECT_EQ(PublicAcronymsIn("la Oficina Nacional de Estadística Urbana (ÓNEU)").size(), 0u);
  EXPECT_EQ(PublicAcronymsIn("el Instituto Nacional Estadístico (ÍNE)"),
            (std::set<std::string>{"ÍNE"}));  // compared without accents
  EXPECT_EQ(PublicAcronymsIn("el Instituto Nacional de Estadística (INE)"),
            (std::set<std::string>{"INE"}));
  EXPECT_EQ(PublicAcronymsIn("Ética Instituto Nacional (ÉIN)"), (std::set<std::string>{}));
  EXPECT_EQ(PublicAcronymsIn("Ministerio de Économie (MÉ)"), (std::set<std::string>{"MÉ"}));
  EXPECT_TRUE(PublicAcronymsIn("Ministerio Ético (MÉ)").empty());  // not a public body
  EXPECT_TRUE(PublicAcronymsIn("").empty());
}

TEST(IsPublicURL, HostsAndParseErrors) {
  struct Case {
    const char* url;
    bool want;
  } cases[] = {
      {"www.aepd.es", true},              // second-level label is a public acronym
      {"https://sede.agenciatributaria.gob.es/x", true},
      {"http://www.hacienda.gob.mx", true},
      {"portal.gov", true},
      {"www.gov.uk:443/path", true},      // a port is not part of the host
      {"HTTPS://WWW.GOUV.FR", true},
      {"ac-versailles.fr", true},
      {"www.ameli.fr?x=1#top", true},
      {"www.bfdi.bund.de", true},
      {"bfdi.example", false},            // the mixed-case built-in never matches
      {"dpo@aepd.es", false},             // an e-mail address
      {"http://user@aepd.es", false},     // user information
      {"localhost", false},
      {"acme.com", false},
      {"http://[::1]:8080/", false},
      {"http://[::1", false},             // unclosed bracket
      {"http://aepd.es:80x/", false},     // bad port
      {"http://ae pd.es", false},         // blank in the host
      {"http://aepd%zz.es", false},       // bad escape
      {"1http://aepd.es", false},         // bad scheme
      {"mailto:aepd.es", false},          // read as host "mailto" with a bad port
      {"foo:bar://aepd.es", false},       // opaque URL without a host
      {"http://", false},
      {"", false},
      {"   ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPublicURL(c.url), c.want) << c.url;
  // An acronym introduced by the document makes its host public.
  EXPECT_FALSE(IsPublicURL("www.apdcm.es"));
  EXPECT_TRUE(IsPublicURL("www.apdcm.es", {"APDCM"}));
}

}  // namespace
}  // namespace velisk::lite

// The generator script as the column snippets and user transforms see it:
// loaded into an interpreter of their own and used through veliskFaker.
#include "synthetic/script.h"

#include <cctype>

#include <gtest/gtest.h>

namespace velisk::synthetic {
namespace {

// Gives each test an interpreter of its own with the bridge loaded, so seeds, caches and settings
// do not carry over between tests. Within one test they do persist from one Eval to the next, and
// several tests rely on that.
class Script : public ::testing::Test {
 protected:
  void SetUp() override {
    auto vm = js::Interpreter::New();
    ASSERT_TRUE(vm);
    vm_ = std::move(*vm);
    auto st = vm_->Do([](js::Scope& s) -> base::Status {
      // The right-hand side is evaluated before the property is created, so the count does not
      // include __before itself. It has to run ahead of LoadFakerBridge to serve as the baseline.
      auto before = s.Eval("globalThis.__before = Object.getOwnPropertyNames(globalThis).length");
      if (!before) return base::Fail(before.error());
      return LoadFakerBridge(s);
    });
    ASSERT_TRUE(st) << st.error().message();
  }

  // The string form of a script expression, or "error: ...".
  std::string Eval(std::string_view source) {
    // A failure is folded into the returned text, so a comparison that goes wrong shows the
    // script's error message. JavaScript values arrive as their string form, null as "null".
    auto r = vm_->Do([&](js::Scope& s) -> base::Result<std::string> {
      auto v = s.Eval(source);
      if (!v) return base::Fail(v.error());
      return s.ToString(*v);
    });
    return r ? *r : "error: " + r.error().message();
  }

  std::unique_ptr<js::Interpreter> vm_;
};

TEST(ScriptText, IsOneFunctionExpression) {
  std::string_view text = GeneratorScript();
  // A lower bound only, which catches an empty or badly truncated script without fixing its exact
  // size.
  EXPECT_GT(text.size(), 500'000u);
  // Both ends are compared over six characters, the closing one including the newline. Together
  // they show a function that is called on the spot, which keeps its own declarations out of the
  // global scope.
  EXPECT_EQ(text.substr(0, 6), "(()=>{");
  EXPECT_EQ(text.substr(text.size() - 6), "})();\n");
}

TEST_F(Script, PublishesOnlyTheBridgeWithItsMembersInOrder) {
  EXPECT_EQ(Eval("Object.getOwnPropertyNames(globalThis).length - __before"),
            "2");  // __before, veliskFaker
  EXPECT_EQ(
      Eval("Object.keys(veliskFaker).join()"),
      "namesVote,zaOrigin,listsRanked,generate,setLocale,setSeed,clearCache,clearHints,localeFaker,"
      "cellHelpers,inferSex,givenNameSex,givenNameInfo,isKnownSurname,surnameOf,setControl,"
      "isRoleWord,"
      "setPersonSex,setPersonTokens,setAvoidNames,setEmailSegments,setPublicDomains,setEmailOwner,"
      "setSpellings");
}

TEST_F(Script, GenerateDefaultsAndFallbacks) {
  // Fixes the draws, so the comparisons with the originals below give the same outcome on each
  // run.
  Eval("veliskFaker.setSeed(5)");
  // Only a module: the person record has no "value", so the by-type
  // fallback answers (two words for an empty original).
  EXPECT_EQ(Eval("/^[a-z]+ [a-z]+$/.test(veliskFaker.generate('person', '', ''))"), "true");
  // A method the location record lacks: five other digits for five digits.
  std::string zip = Eval("veliskFaker.generate('location.ADDRESS_1.postalCode', 'ZIP', '28013')");
  EXPECT_EQ(zip.size(), 5u);
  EXPECT_NE(zip, "28013");
  EXPECT_EQ(zip.find_first_not_of("0123456789"), std::string::npos) << zip;
  // Unknown modules and locales never throw.
  EXPECT_EQ(Eval("typeof veliskFaker.generate('nosuch.X.y.zz_ZZ', 'WHATEVER', 'Some Words')"),
            "string");
  // A card keeps its layout, issuer digit and a valid check digit.
  std::string card =
      Eval("veliskFaker.generate('generic.C_1.value', 'CARD', '4111 1111 1111 1111')");
  // Sixteen digits and three spaces. The assertion stops the test before a shorter result could be
  // indexed.
  ASSERT_EQ(card.size(), 19u);
  EXPECT_EQ(card[0], '4');
  EXPECT_EQ(card[4], ' ');
  // The Luhn sum: from the right, every second digit is doubled and reduced by 9 if it exceeds 9,
  // and the total must be divisible by 10. For the original card the leading 4 counts as 8, seven
  // doubled ones add 14 and eight plain ones add 8, which makes 30.
  EXPECT_EQ(
      Eval("(() => { const d = '" + card +
           "'.replace(/ /g, ''); let s = 0;"
           "for (let i = 0; i < d.length; i++) { let x = +d[d.length - 1 - i]; if (i % 2) { x *= 2;"
           "if (x > 9) x -= 9; } s += x; } return s % 10; })()"),
      "0");
}

TEST_F(Script, SeedsReplayAndZeroCountsAsOne) {
  // Joins a person, a company and a city from three locales, so that two seeds are unlikely to
  // agree on the whole string by chance.
  const char* draw =
      "[veliskFaker.generate('person.P.fullName.sv'), veliskFaker.generate('company.C.name.it'),"
      " veliskFaker.generate('location.L.city.pt_br')].join('|')";
  Eval("veliskFaker.setSeed(1); veliskFaker.clearCache()");
  std::string one = Eval(draw);
  // Both the seed and the cache are reset before each replay; with only the seed set, the entities
  // drawn earlier would be returned.
  Eval("veliskFaker.setSeed(0); veliskFaker.clearCache()");
  EXPECT_EQ(Eval(draw), one);
  Eval("veliskFaker.setSeed(2); veliskFaker.clearCache()");
  EXPECT_NE(Eval(draw), one);
  // Without clearCache the cached entities stay.
  Eval("veliskFaker.setSeed(1)");
  // These are the entities drawn under seed 2, so going back to seed 1 does not bring back its
  // results.
  EXPECT_NE(Eval(draw), one);
}

TEST_F(Script, SpellingsOfOneEntityKeepTheirOwnLayout) {
  Eval("veliskFaker.setSeed(9)");
  std::string a = Eval("veliskFaker.generate('id.ID_7.value', 'ID', 'AB-12-cd')");
  std::string b = Eval("veliskFaker.generate('id.ID_7.value', 'ID', 'ab12CD')");
  // Asked again after the second spelling, so that one must not have replaced the first one's
  // result.
  EXPECT_EQ(Eval("veliskFaker.generate('id.ID_7.value', 'ID', 'AB-12-cd')"), a);
  ASSERT_EQ(a.size(), 8u);
  ASSERT_EQ(b.size(), 6u);
  EXPECT_EQ(a[2], '-');
  // The later spelling carries the same characters in its own places and
  // letter case.
  std::string a_chars;
  // Drops the hyphens so that both results line up by index: "QX-47-mp" becomes "QX47mp", to be
  // matched by "qx47MP".
  for (char c : a) {
    if (c != '-') a_chars += c;
  }
  for (size_t i = 0; i < b.size(); i++) {
    EXPECT_EQ(std::tolower(b[i]), std::tolower(a_chars[i])) << b;
    // The letter case must follow the later original, position by position. Digits count as not
    // lower case on both sides.
    EXPECT_EQ(std::islower(b[i]) != 0, std::islower("ab12CD"[i]) != 0) << b;
  }
  EXPECT_NE(a, "AB-12-cd");
}

TEST_F(Script, LocaleResolution) {
  // Whether two codes resolve to the same locale is tested with ===, so "same" means the very same
  // object and not just equal data. The cases cover letter case and hyphens, a surplus segment
  // ("ES_mx_x"), a region that falls back to its language ("es-AR"), languages served by another
  // locale ("ca", "zu") and an unknown code that ends at "en".
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"ca", "es", true},     {"es-AR", "es", true},     {"ES_mx_x", "es_mx", true},
      {"es_mx", "es", false}, {"pt", "pt_pt", true},     {"pt-BR", "pt_br", true},
      {"zu", "en_za", true},  {"nso_ZA", "en_za", true}, {"af", "af_za", true},
      {"xx", "en", true},     {"de_AT", "de", true},     {"da", "de", false},
  };
  for (const auto& c : cases) {
    std::string expr = std::string("veliskFaker.localeFaker('") + c.a +
                       "') === veliskFaker.localeFaker('" + c.b + "')";
    EXPECT_EQ(Eval(expr), c.same ? "true" : "false") << c.a << " vs " << c.b;
  }
}

TEST_F(Script, NameLookups) {
  // givenNameInfo answers with the sex and the source of the match, joined by a bar, and a bare
  // "|" means that nothing was found. The same name can come from different sources: "Laura" is in
  // the pack for ca but in the locale's list for es. In inferSex a title outweighs the given name,
  // and accents matter: "Doña" makes Juan female, "Dona" does not.
  struct Case {
    const char* expr;
    const char* want;
  } cases[] = {
      {"veliskFaker.givenNameInfo('Jordi', 'ca')", "male|pack"},
      {"veliskFaker.givenNameInfo('Laura', 'ca')", "female|pack"},
      {"veliskFaker.givenNameInfo('Laura', 'es')", "female|locale"},
      {"veliskFaker.givenNameInfo('Alex', 'en')", "unisex|unisex"},
      {"veliskFaker.givenNameInfo('priya', 'en')", "female|intl"},
      {"veliskFaker.givenNameInfo('Pedro-Lucía', 'es')", "male|compound"},
      {"veliskFaker.givenNameInfo('Qwxzzt', 'en')", "|"},
      {"veliskFaker.givenNameInfo('A', 'en')", "|"},
      {"veliskFaker.inferSex('Mrs John Smith', 'en')", "female"},
      {"veliskFaker.inferSex('Doña Juan Pérez', 'es')", "female"},
      {"veliskFaker.inferSex('Dona Juan Pérez', 'es')", "male"},
      {"veliskFaker.inferSex('Pérez, Lucía', 'es')", "female"},
      {"veliskFaker.inferSex('', 'es')", "null"},
      {"veliskFaker.isKnownSurname('García')", "true"},
      {"veliskFaker.isKnownSurname('Ndlovu')", "false"},
      {"veliskFaker.surnameOf('Puig', 'ca')", "true"},
      {"veliskFaker.zaOrigin('Ndlovu', true)", "african"},
      {"veliskFaker.zaOrigin('Naidoo', true)", "indian"},
      {"veliskFaker.zaOrigin('Mbhekiseni', false)", "african"},
      {"veliskFaker.zaOrigin('Smithers', false)", ""},
      {"veliskFaker.listsRanked('es-ES')", "true"},
      {"veliskFaker.listsRanked('de')", "false"},
      {"veliskFaker.listsRanked('sv')", "false"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.expr), c.want) << c.expr;
}

TEST_F(Script, NamesVoteParsesStrictly) {
  // Both arguments are JSON text. The invented name adds no vote, so one of the two names counts
  // for ca.
  EXPECT_EQ(Eval("veliskFaker.namesVote('[\"Jordi Puig\", \"Qwxzzt\"]', '[\"ca\"]')"),
            R"({"ca":1})");
  // Searching backwards from position 0 makes this a prefix check, which leaves the rest of the
  // engine's message open. Broken JSON must surface as an error and not as an empty vote.
  EXPECT_EQ(Eval("veliskFaker.namesVote('[1,', '[\"es\"]')").rfind("error: SyntaxError", 0), 0u);
}

}  // namespace
}  // namespace velisk::synthetic

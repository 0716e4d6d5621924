/*
 * Checks a seeded generator that fills {{...}} placeholders in templates through an embedded
 * script engine. One helper resolves a fixed request table in order, so two generators with equal
 * seeds can be compared list against list, and one generator can be asked twice to show what it
 * remembers. Other cases enter the script scope through WithLock to provoke an endless loop, a
 * thrown error or a call to an absent member, then check the error or that the generator still
 * answers.
 */
#include "synthetic/generator.h"

#include <gtest/gtest.h>

#include "synthetic/script.h"

namespace velisk::synthetic {
namespace {

// Records the error as a non-fatal failure and returns null, so a caller has to ASSERT the pointer
// before using it.
std::unique_ptr<Generator> NewGen(int64_t seed) {
  auto g = Generator::New(seed);
  EXPECT_TRUE(g) << g.error().message();
  return g ? std::move(*g) : nullptr;
}

struct Request {
  const char* tmpl;
  const char* type;
  const char* original;
};

// Positions matter: the repeat test leaves out index 5, the generic request, and reads index 6 for
// its literal prefix.
const Request kRequests[] = {
    {"{{person.NAME_1.fullName.es}}", "NAME", "Ana Ruiz"},
    {"{{location.ADDRESS_1.fullAddress.de}}", "ADDRESS", "Hauptstr. 1, 10115 Berlin"},
    {"{{company.ORG_1.name.fr}}", "ORG", "Dupont SA"},
    {"{{phone.PHONE_1.number}}", "PHONE", "+34 600 123 456"},
    {"{{id.ID_1.value}}", "ID", "AB-1234-x"},
    {"{{generic.NOTE_1.value}}", "NOTE", "Hola mundo"},
    {"Dear {{person.NAME_2.firstName.ca}}, from {{location.ADDRESS_2.city.en_za}}", "NAME", "Marc"},
};

// A failed request still adds an empty string, which keeps the output index equal to the kRequests
// index.
std::vector<std::string> ResolveAll(Generator& g) {
  std::vector<std::string> out;
  for (const auto& r : kRequests) {
    auto v = g.ResolveTemplate(r.tmpl, r.type, r.original);
    EXPECT_TRUE(v) << r.tmpl << ": " << v.error().message();
    out.push_back(v ? *v : "");
  }
  return out;
}

TEST(Generator, SameSeedSameValuesAndEntitiesRepeat) {
  auto a = NewGen(42);
  auto b = NewGen(42);
  ASSERT_TRUE(a && b);
  auto first = ResolveAll(*a);
  // Both lists come from the first pass of a new generator, so even the uncached entry at index 5
  // must agree.
  EXPECT_EQ(ResolveAll(*b), first);
  for (const auto& v : first) EXPECT_FALSE(v.empty());
  EXPECT_EQ(first[6].rfind("Dear ", 0), 0u);

  // Cached entities answer the same within the run; the uncached fallback
  // ("generic") is not repeatable and is left out.
  auto again = ResolveAll(*a);
  for (size_t i : {0, 1, 2, 3, 4, 6}) EXPECT_EQ(again[i], first[i]) << kRequests[i].tmpl;

  // Reseeding with the same seed drops the caches and replays the draws.
  ASSERT_TRUE(a->Reseed(42));
  // The whole list is compared here, index 5 included, because the draws start again from the
  // beginning.
  EXPECT_EQ(ResolveAll(*a), first);
  ASSERT_TRUE(a->Reseed(7));
  EXPECT_EQ(a->seed(), 7);
  EXPECT_NE(ResolveAll(*a), first);
}

TEST(Generator, SeedZeroTakesTheClock) {
  auto g = NewGen(0);
  ASSERT_TRUE(g);
  // seed() reports the value in use, not the zero passed in.
  EXPECT_NE(g->seed(), 0);
}

TEST(Generator, ScriptCallsPastTheTimeLimitFailAndTheGeneratorLivesOn) {
  // Long enough to load the script on a loaded machine: the endless loop
  // ends after it, whatever the speed.
  auto g = Generator::New(3, std::chrono::seconds(5));
  ASSERT_TRUE(g) << g.error().message();
  // The interrupted loop comes out of WithLock as an ordinary error, matched below by kind and not
  // by text.
  auto looped = (*g)->WithLock([](js::Scope& s) { return s.Eval("for (;;) {}"); });
  ASSERT_FALSE(looped);
  EXPECT_TRUE(base::Is(looped.error(), js::ErrTimeLimit)) << looped.error().message();
  auto v = (*g)->ResolveTemplate("{{person.NAME_1.fullName.es}}", "NAME", "Ana Ruiz");
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_FALSE(v->empty());
}

TEST(Generator, TemplatesWithoutPlaceholdersComeBackUnchanged) {
  auto g = NewGen(1);
  ASSERT_TRUE(g);
  // A brace inside the placeholder, or a space between the two opening braces, makes the text
  // literal.
  for (std::string_view t : {"", "plain", "{{a{b}}", "{ {x} }"}) {
    auto v = g->ResolveTemplate(t, "NAME", "x");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, t);
  }
}

TEST(Generator, ThrowingPlaceholderFailsTheWholeTemplate) {
  auto g = NewGen(1);
  ASSERT_TRUE(g);
  auto st = g->WithLock([](js::Scope& s) -> base::Status {
    // The replaced trim throws only for text holding boom, so the first placeholder still resolves
    // and the second one fails the call. The change stays in this engine, hence a generator of its
    // own.
    auto r = s.Eval(
        "const trim = String.prototype.trim;"
        "String.prototype.trim = function () { if (this.includes('boom')) throw new "
        "Error('kaput'); "
        "return trim.call(this); };");
    if (!r) return base::Fail(r.error());
    return base::Ok();
  });
  ASSERT_TRUE(st);
  auto v = g->ResolveTemplate("Hi {{person.N.fullName}} {{ boom.\"x\" }}", "NAME", "Ana");
  ASSERT_FALSE(v);
  // The message quotes the placeholder without its outer spaces and with the inner quotes escaped.
  EXPECT_EQ(v.error().message(), R"(resolve faker template "boom.\"x\"": Error: kaput)");
}

TEST(Generator, BridgeMembersByName) {
  auto g = NewGen(3);
  ASSERT_TRUE(g);
  auto missing = g->WithLock([](js::Scope& s) -> base::Status {
    auto r = callBridge(s, "noSuchMember", {s.String("x")});
    if (!r) return base::Fail(r.error());
    return base::Ok();
  });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "faker-js noSuchMember bridge missing");

  EXPECT_EQ(g->givenNameInfo("Laura", "es"),
            (std::pair<std::string, std::string>{"female", "locale"}));
  // An unknown name gives two empty strings, not an error.
  EXPECT_EQ(g->givenNameInfo("Qwxzzt", "es"), (std::pair<std::string, std::string>{"", ""}));
  EXPECT_EQ(g->GivenNameSex("Jordi", "ca"), "male");
  EXPECT_EQ(g->GivenNameSex("Qwxzzt", "en"), "");
  EXPECT_TRUE(g->knownSurname("García"));
  EXPECT_FALSE(g->knownSurname("Ndlovu"));
  EXPECT_TRUE(g->roleWord("Info"));
  EXPECT_FALSE(g->roleWord("maria"));
}

TEST(Generator, SexHintReachesThePersonAndClearHintsDropsIt) {
  auto g = NewGen(11);
  ASSERT_TRUE(g);
  for (int i = 0; i < 6; ++i) {
    std::string id = "NAME_" + std::to_string(i);
    // The hint goes in before the id is first resolved, since entities are cached. The original is
    // empty, so it offers no name to take a sex from.
    g->setPersonSex(id, "es", "female");
    auto first = g->ResolveTemplate("{{person." + id + ".firstName.es}}", "NAME", "");
    ASSERT_TRUE(first);
    EXPECT_EQ(g->GivenNameSex(*first, "es"), "female") << *first;
  }
  // Malformed hints are ignored without harm.
  g->setPersonTokens("NAME_0", "es", "not json");
  g->setSpellings("[1,");
  g->clearHints();
  // NAME_9 was not used in the loop, so this value is not a cached one.
  auto v = g->ResolveTemplate("{{person.NAME_9.fullName.es}}", "NAME", "");
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->empty());
}

}  // namespace
}  // namespace velisk::synthetic

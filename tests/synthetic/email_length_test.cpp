// E-mail owners and segments; length fitting and address transforms.
#include <gtest/gtest.h>

#include "synthetic/email_owner.h"
#include "synthetic/generators.h"
#include "synthetic/length_fit.h"
#include "synthetic/person_shape.h"
#include "test_generator.h"

namespace velisk::synthetic {
namespace {

// Makes a person from plain strings, one part per mention. The same locale goes to the entity and
// to shapePerson, so the two cannot disagree.
personShape Person(Generator& g, const char* id, const char* locale,
                   std::vector<std::string> mentions) {
  std::vector<Part> parts;
  for (auto& m : mentions) parts.push_back(P(m));
  return shapePerson(g, locale, E(id, "NAME", locale, parts));
}

TEST(EmailOwner, ScoreTable) {
  Generator& g = FreshGenerator();
  personShape jean = Person(g, "NAME_1", "fr", {"Jean Dupont"});
  personShape jpd = Person(g, "NAME_2", "fr", {"Jean Pierre Dupont"});
  // The "pierre" row below relies on this role: its 4 points are meant for a middle name, so the
  // test stops here if the name is divided differently.
  ASSERT_EQ(jpd.roles[1], "middle");
  struct Case {
    const char* local;
    const personShape* shape;
    int score;
    bool ok;
  };
  // A surname alone earns 6, a full given name with it 12, an initial with it 9, with or without
  // the dot. Bare initials are refused, though "jean.jd" passes, and the unknown word in
  // "info.jean" spoils a match that would otherwise hold.
  const Case cases[] = {
      {"jean.dupont", &jean, 12, true},
      {"j.dupont", &jean, 9, true},
      {"jdupont", &jean, 9, true},
      {"dupont", &jean, 6, true},
      {"pierre", &jpd, 4, true},
      {"jean.jd", &jean, 11, true},
      {"jd", &jean, 0, false},
      {"info.jean", &jean, 0, false},
      {"", &jean, 0, false},
  };
  for (const Case& c : cases) {
    Score s = ownerScore(c.local, *c.shape);
    EXPECT_EQ(s.ok, c.ok) << c.local;
    // Refused rows check only ok; their score of 0 is a filler.
    if (c.ok) {
      EXPECT_EQ(s.score, c.score) << c.local;
    }
  }
  EXPECT_EQ(emailOwner("dupont", {&jean}), &jean);
  // The table accepts "pierre" with 4 points, yet that does not make an owner, while the 6 points
  // of "dupont" do. An acceptable score and ownership are separate questions.
  EXPECT_EQ(emailOwner("pierre", {&jpd}), nullptr);
  EXPECT_EQ(emailOwner("jd", {&jean}), nullptr);
  // Without a separator the same two names earn 6, half of what the dotted form gets.
  EXPECT_EQ(splitScore("jeandupont", emailTokens(jean)).score, 6);
  EXPECT_FALSE(splitScore("jd", emailTokens(jean)).ok);

  personShape durand = Person(g, "NAME_3", "fr", {"Jean Durand"});
  // Both people share the given name, so the order of the list settles the tie: swapping it swaps
  // the owner.
  EXPECT_EQ(emailOwner("jean", {&jean, &durand}), &jean);
  EXPECT_EQ(emailOwner("jean", {&durand, &jean}), &durand);

  std::string kept =
      nameSegmentsOnly("info.jean.dupont", [](std::string_view w) { return w == "info"; });
  EXPECT_EQ(kept, "jean.dupont");
  // When no word is marked for removal the result is empty, not the unchanged input.
  EXPECT_EQ(nameSegmentsOnly("jean.dupont", [](std::string_view) { return false; }), "");
  // Digits at the end of a segment are dropped: "garcia2024" counts as "garcia".
  EXPECT_EQ(emailSegments("ana.garcia2024"), (std::vector<std::string>{"ana", "garcia"}));
  EXPECT_EQ(emailLocalOf(" ana@x.es "), "ana");
  EXPECT_EQ(emailLocalOf("@x.es"), "");
  EXPECT_EQ(emailLocalOf("no at sign"), "");
}

TEST(EmailOwner, UmlautsAndBorrowedSurnames) {
  Generator& g = FreshGenerator();
  personShape hans = Person(g, "NAME_1", "de", {"Hans Müller"});
  // "ue" for "ü" must count as a full surname match, giving the same 12 as "jean.dupont".
  EXPECT_EQ(ownerScore("hans.mueller", hans).score, 12);

  personShape marie = Person(g, "NAME_1", "fr", {"Marie Dupont"});
  personShape paul = Person(g, "NAME_2", "fr", {"Paul Martin"});
  // "marie" fits one person and "martin" only the other. The given name decides the owner, and the
  // foreign surname is added to her tokens.
  auto b = emailOwnerBorrowing("marie.martin", {&marie, &paul});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->owner, &marie);
  // Her own tokens carry their positions 0 and 1; the borrowed one has i -1 and brings its text in
  // "s".
  EXPECT_EQ(
      emailTokensJSON(b->tokens),
      R"([{"key":"marie","role":"given","i":0,"piece":-1},{"key":"dupont","role":"surname","i":1,"piece":-1},)"
      R"({"key":"martin","role":"surname","i":-1,"piece":-1,"s":"martin"}])");
  personShape marie2 = Person(g, "NAME_3", "fr", {"Marie Durand"});
  // A second Marie makes the given name ambiguous, so nobody may borrow the surname.
  EXPECT_FALSE(emailOwnerBorrowing("marie.martin", {&marie, &paul, &marie2}));

  personShape vd = Person(g, "NAME_4", "nl", {"Jan van Dijk"});
  auto vdb = emailOwnerBorrowing("marie.vandijk", {&marie, &vd});
  ASSERT_TRUE(vdb);
  EXPECT_EQ(vdb->tokens.size(), 4u);  // her own two, then van and dijk
}

TEST(EmailOwner, PlanLists) {
  std::vector<Entity> plan = {
      E("NAME_1", "NAME", "fr", {P("Jean-Pierre Dupont"), P("Marie née Martin")}),
      E("EMAIL_1", "EMAIL", "fr",
        {P("ana.garcia2024@gmail.com"), P("jean_2@justice.gouv.fr"), P("nobody")}),
  };
  // The hyphenated name is listed joined as well as in halves, and "née" is left out.
  EXPECT_EQ(avoidNamesJSON(plan), R"(["jeanpierre","jean","pierre","dupont","marie","martin"])");
  // Address parts lose their digits, "jean_2" giving "jean", and a mention without an at sign adds
  // nothing.
  EXPECT_EQ(emailSegmentsJSON(plan), R"(["ana","garcia","jean"])");
  EXPECT_EQ(publicDomainsJSON(plan), R"(["justice.gouv.fr"])");
}

TEST(LengthFit, ToleranceTable) {
  std::string ten(10, 'x'), fifty(50, 'x');
  struct Case {
    const char* mode;
    const std::string& original;
    size_t candidate;
    double cost;
  };
  // The costs fit (difference - allowance) / original length. Tight allows 1 character at length
  // 10 and 4 at length 50: 55 costs (5 - 4) / 50 = 0.02. Close allows 2 and 7.5: 58 costs (8 -
  // 7.5) / 50 = 0.01. Shorter candidates pay alike, 5 for 10 costing (5 - 1) / 10 = 0.4, and the
  // "free" row costs the same as its tight twin.
  const Case cases[] = {
      {"tight", ten, 11, 0},   {"tight", ten, 12, 0.1},    {"close", ten, 12, 0},
      {"close", ten, 13, 0.1}, {"tight", fifty, 54, 0},    {"tight", fifty, 55, 0.02},
      {"close", fifty, 57, 0}, {"close", fifty, 58, 0.01}, {"free", ten, 12, 0.1},
      {"tight", ten, 9, 0},    {"tight", ten, 5, 0.4},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(lengthCost(c.mode, c.original, std::string(c.candidate, 'y')), c.cost, 1e-9)
        << c.mode << " " << c.original.size() << " vs " << c.candidate;
  }
  // An empty original has no length to measure against, so any cost is waived.
  EXPECT_EQ(lengthCost("tight", "", "abc"), 0);
  EXPECT_EQ(lengthCost("tight", "ñññ", "abc"), 0);  // characters, not bytes
}

TEST(LengthFit, AddressTransformsFromTheMentionsShape) {
  struct Case {
    const char *original, *transform, *want;
  };
  // The mention's text can override the requested transform. A full address without a country
  // becomes localAddress, and a bare number asked for as a city becomes postalCode. The state and
  // country rows keep their request, even for "28013".
  const Case cases[] = {
      {"Madrid", "fullAddress", "city"},
      {"San Sebastián", "fullAddress", "city"},
      {"CALLE Mayor", "fullAddress", "streetAddress"},
      {"Hauptstraße", "fullAddress", "streetAddress"},
      {"28013 Madrid", "fullAddress", "postalCodeCity"},
      {"Madrid 28013", "fullAddress", "cityPostalCode"},
      {"SW1A 1AA", "fullAddress", "postalCode"},
      {"Calle Mayor 5, 28013 Madrid, ESPAÑA", "fullAddress", "fullAddress"},
      {"Calle Mayor 5, 28013 Madrid", "fullAddress", "localAddress"},
      {"28013", "city", "postalCode"},
      {"Cataluña", "state", "state"},
      {"28013", "country", "country"},
      {"Calle Mayor 5", "city", "city"},
      {"Valencia", "streetAddress", "city"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(addressTransform(c.original, c.transform), c.want) << c.original;
  // The country must be found on a line of its own and between full stops.
  EXPECT_TRUE(namesCountry("Rue X, 75001 Paris\n.France."));
  EXPECT_FALSE(streetWords("Strand"));
}

TEST(LengthFit, BestDrawAndRedraw) {
  Generator& g = FreshGenerator(3);
  const TransformTable& t = *transformsOf("company.name");
  Entity company = E("ORG_1", "ORG", "es", {P("Acme Widgets Internacional S.A.", "name")});
  std::string draw = bestDraw(g, "company", "es", t, company);
  // The plain id is the first draw; later ones add "~" and a number.
  EXPECT_TRUE(draw == "ORG_1" || draw.starts_with("ORG_1~")) << draw;
  auto v = g.applyTransform("{name}", "company", draw, "es", company.Parts[0].Original);
  ASSERT_TRUE(v);
  // The chosen draw is the first one with the lowest cost.
  double chosen = lengthCost("tight", company.Parts[0].Original, *v);
  // Replays the draws from the plain id through ~1 up to ~31. Each one before the chosen draw must
  // cost strictly more, so a tie goes to the earlier draw.
  for (int i = 0; i < 32; ++i) {
    std::string id = i == 0 ? "ORG_1" : "ORG_1~" + std::to_string(i);
    auto w = g.applyTransform("{name}", "company", id, "es", company.Parts[0].Original);
    ASSERT_TRUE(w);
    double cost = lengthCost("tight", company.Parts[0].Original, *w);
    EXPECT_GE(cost, chosen);
    // The break stands between the two checks because the chosen draw equals its own cost and
    // would fail the strict one.
    if (id == draw) break;
    EXPECT_GT(cost, chosen);
  }
  Control free;
  free.Length = "free";
  // With free length the plain id is expected. The setting stays on the generator for the redraw
  // below, so the tight checks have to come before it.
  g.SetControl(free);
  EXPECT_EQ(bestDraw(g, "company", "es", t, company), "ORG_1");

  // A redraw avoids a value that stands for another original.
  const TransformTable& at = *transformsOf("location.address");
  Part part = P("Calle Mayor 5, 28013 Madrid", "fullAddress");
  auto first = g.applyTransform(at.at("localAddress").Template, "location", "ADDRESS_1", "es",
                                part.Original);
  ASSERT_TRUE(first);
  // Maps a replacement to the original it stands for. The value the plain id yields is booked for
  // a different address, which forces redrawAddress to find another.
  UsedReplacements used = {{*first, "Gran Vía 1, Madrid"}};
  RedrawContext ctx{at,   "location", "ADDRESS_1",
                    "es", used,       {"localAddress", at.at("localAddress").Template}};
  auto r = redrawAddress(g, part, ctx);
  ASSERT_TRUE(r);
  EXPECT_NE(r->replacement, *first);
  EXPECT_FALSE(used.contains(r->replacement));
}

}  // namespace
}  // namespace velisk::synthetic

// Plan resolution end to end through the generator script.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <fmt/format.h>

#include "base/json.h"
#include "base/log.h"
#include "lite/text/runes.h"
#include "synthetic/generators.h"
#include "synthetic/plan.h"
#include "test_generator.h"

namespace velisk::synthetic {
namespace {

// An original that occurs more than once keeps its last replacement, so the size of the map is the
// number of distinct originals, not of mappings.
std::map<std::string, std::string> Pairs(const PlanResult& r) {
  std::map<std::string, std::string> out;
  for (const auto& m : r.Mappings) out[m.Original] = m.Replacement;
  return out;
}

// Every mention with text has a pair or is reported, and no pair gives back
// its original unless a dictionary says so.
void ExpectEveryMentionAccounted(const std::vector<Entity>& plan, const PlanResult& r) {
  // Filled from the pairs first, so that the loop over the unresolved mentions can tell when an
  // original turns up on both sides.
  std::set<std::string> seen;
  for (const auto& m : r.Mappings) {
    seen.insert(m.Original);
    if (!m.Generator.starts_with("dictionary:")) {
      EXPECT_NE(m.Replacement, m.Original) << m.Generator;
    }
  }
  for (const auto& u : r.Unresolved) {
    EXPECT_FALSE(u.Reason.empty());
    // The insert fails if the original already has a pair or was reported before, so a mention may
    // be reported once at most.
    EXPECT_TRUE(seen.insert(u.Original).second) << "reported and paired: " << u.Original;
  }
  for (const Entity& e : plan) {
    for (const Part& p : e.Parts) {
      // Parts that are empty or only whitespace, such as "" and "   ", may be dropped without a
      // pair or a report.
      if (p.Original.find_first_not_of(" \t\n") == std::string::npos) continue;
      EXPECT_TRUE(seen.contains(p.Original)) << "lost mention " << p.Original;
    }
  }
}

TEST(Plan, DistinctIDsLongerFirstAndSnippets) {
  // Five entities go in and four come out. The second one repeats "Ana", so only "Bea" is left in
  // it, and it needs a new id because NAME_1 is taken. The third holds nothing but "Ana Ruiz",
  // already in the first, and disappears. "Dora" then gets the next free number, NAME_1_4.
  std::vector<Entity> d = distinctEntityIDs(
      {E("NAME_1", "NAME", "", {P("Ana"), P("Ana Ruiz")}),
       E("NAME_1", "NAME", "", {P("Ana"), P("Bea")}), E("NAME_1", "NAME", "", {P("Ana Ruiz")}),
       E("NAME_1_2", "NAME", "", {P("Carla")}), E("NAME_1", "NAME", "", {P("Dora")})});
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[1].ID, "NAME_1_3");  // NAME_1_2 was an input id
  ASSERT_EQ(d[1].Parts.size(), 1u);
  EXPECT_EQ(d[1].Parts[0].Original, "Bea");
  EXPECT_EQ(d[2].ID, "NAME_1_2");
  EXPECT_EQ(d[3].ID, "NAME_1_4");

  auto pair = [](std::string o) {
    ResolvedMapping m;
    m.Original = std::move(o);
    return m;
  };
  auto order = [](const std::vector<ResolvedMapping>& v) {
    std::vector<std::string> out;
    for (const auto& m : v) out.push_back(m.Original);
    return out;
  };
  // "Anna" is how "Anna Smith" begins, so the longer original must move ahead of it, while "Bob"
  // keeps its place.
  EXPECT_EQ(order(longerFirst({pair("Anna"), pair("Anna Smith"), pair("Bob")})),
            (std::vector<std::string>{"Anna Smith", "Anna", "Bob"}));
  // "Smith" is contained in "Anna Smith" but does not start it, so the input order stays: length
  // alone does not reorder the list.
  EXPECT_EQ(order(longerFirst({pair("Smith"), pair("Anna Smith")})),
            (std::vector<std::string>{"Smith", "Anna Smith"}));

  // The id becomes the variable name, the placeholder {fullName} becomes a property read on that
  // variable, and the transform is recorded in a trailing comment.
  EXPECT_EQ(snippetForPlan("NAME_1", "person.name", "es", "fullName", "{fullName}"),
            "const NAME_1 = veliskFaker.person.name(\"es\"); `${NAME_1.fullName}` /* transform: "
            "fullName */");
  // Document text in a shaped template cannot become code, nor can an id.
  EXPECT_EQ(
      snippetForPlan("NAME 1;x", "person.name", "es\"", "shaped", "${alert(1)}`{firstName}\\"),
      "const NAME_1_x = veliskFaker.person.name(\"es\\\"\"); "
      "`\\${alert(1)}\\`${NAME_1_x.firstName}\\\\` "
      "/* transform: shaped */");
  // A JavaScript identifier cannot start with a digit, so an underscore goes in front. Eleven
  // characters cover exactly "const " and "_1abc".
  EXPECT_EQ(snippetForPlan("1abc", "id.value", "en", "value", "{value}").substr(0, 11),
            "const _1abc");
}

TEST(Plan, OnePersonInEveryShapeWithItsAddressAndCompany) {
  Generator& g = FreshGenerator(1);
  std::vector<Entity> plan = {
      E("NAME_1", "NAME", "fr",
        {P("Dr. Jean-Pierre DUPONT", "fullName"), P("Dupont, J.-P.", "commaName")}),
      E("EMAIL_1", "EMAIL", "fr", {P("jean-pierre.dupont@acme.fr", "email")}),
      E("ORG_1", "ORG", "es", {P("Acme S.A.", "name")}),
      E("ORG_2", "ORG", "es", {P("ACME", "name")}),
      E("ADDRESS_1", "ADDRESS", "es", {P("Calle Mayor 5, 28013 Madrid", "fullAddress")}),
  };
  PlanResult r = g.ResolvePlan(plan, nullptr);
  ExpectEveryMentionAccounted(plan, r);
  EXPECT_TRUE(r.Unresolved.empty());
  auto pairs = Pairs(r);
  // Five entities give six pairs because NAME_1 is written in two ways.
  ASSERT_EQ(pairs.size(), 6u);
  const std::string& full = pairs["Dr. Jean-Pierre DUPONT"];
  const std::string& comma = pairs["Dupont, J.-P."];
  ASSERT_TRUE(full.starts_with("Dr. ")) << full;
  // Skips the four characters of "Dr. " and reads up to the next space; the surname is whatever
  // follows the last space. "Dr. Luc-Marie PETIT" would give "Luc-Marie" and "PETIT".
  std::string given = full.substr(4, full.find(' ', 4) - 4);
  std::string surname = full.substr(full.rfind(' ') + 1);
  EXPECT_NE(given.find('-'), std::string::npos) << full;
  EXPECT_EQ(surname, lite::runes::Upper(surname));
  // "Dupont, J.-P." carries the same person: the surname as in "DUPONT", the
  // initials of the hyphenated given name.
  std::string commaSurname = comma.substr(0, comma.find(','));
  // Only the lengths are compared, because the two spellings differ in letter case, as "PETIT" and
  // "Petit" do.
  EXPECT_EQ(fmt::format("{}", commaSurname.size()), fmt::format("{}", surname.size()));
  // Builds the expected tail from the first letter and the one after the hyphen: "Luc-Marie" gives
  // ", L.-M.".
  EXPECT_EQ(comma.substr(comma.find(',')),
            fmt::format(", {}.-{}.", given[0], given[given.find('-') + 1]));
  // The address follows the fake name; the company spellings agree.
  const std::string& mail = pairs["jean-pierre.dupont@acme.fr"];
  std::string local = mail.substr(0, mail.find('@'));
  EXPECT_NE(local.find('.'), std::string::npos) << mail;
  const std::string& sa = pairs["Acme S.A."];
  ASSERT_TRUE(sa.ends_with(" S.A.")) << sa;
  // The suffix " S.A." is five characters long. What remains is the bare company name, which must
  // appear in capitals for "ACME" although ORG_1 and ORG_2 are separate entities.
  EXPECT_EQ(pairs["ACME"], lite::runes::Upper(sa.substr(0, sa.size() - 5)));
  EXPECT_NE(pairs["Calle Mayor 5, 28013 Madrid"], "Calle Mayor 5, 28013 Madrid");
  // A position of 0 makes this a prefix check: the first mapping belongs to NAME_1, and its
  // entity's locale is passed on in the call.
  EXPECT_EQ(r.Mappings[0].Generator.find("const NAME_1 = veliskFaker.person.name(\"fr\");"), 0u);

  // The same seed gives the same pairs.
  Generator& again = FreshGenerator(1);
  EXPECT_EQ(Pairs(again.ResolvePlan(plan, nullptr)), pairs);
}

TEST(Plan, DictionaryKeepLookAlikesAndIdsWithoutAPerson) {
  Generator& g = FreshGenerator(2);
  // The dictionary covers only the full name. "Ruiz" is not a key in it, so that part of the same
  // entity still has to be generated.
  DictLookup dict = {{"Ana Ruiz", "Eva Gil"}};
  std::vector<Entity> plan = {
      E("NAME_1", "NAME", "es", {P("Ana Ruiz", "fullName"), P("Ruiz", "lastName")}, true),
      E("ID_1", "ID", "es", {P("DNI 12345678Z", "samePattern"), P("AB-12-cd", "samePattern")}),
      E("NAME_2", "LABEL", "es", {P("Carlos Soto", "fullName")}),
  };
  PlanResult r = g.ResolvePlan(plan, &dict);
  ExpectEveryMentionAccounted(plan, r);
  std::map<std::string, ResolvedMapping> by;
  for (const auto& m : r.Mappings) by[m.Original] = m;
  EXPECT_EQ(by["Ana Ruiz"].Replacement, "Eva Gil");
  EXPECT_EQ(by["Ana Ruiz"].Generator, "dictionary:NAME_1");
  EXPECT_TRUE(by["Ana Ruiz"].Kept && by["Ruiz"].Kept);
  // The plan asked for lastName, yet the pair is recorded as shaped.
  EXPECT_NE(by["Ruiz"].Generator.find("transform: shaped"), std::string::npos);
  // Both parts of ID_1 ask for samePattern, but they take different routes: the one written as a
  // Spanish DNI goes to the national id generator and keeps its label, and "AB-12-cd" stays with
  // the pattern.
  EXPECT_EQ(by["DNI 12345678Z"].Generator, "natid:ID_1");
  EXPECT_TRUE(by["DNI 12345678Z"].Replacement.starts_with("DNI "));
  EXPECT_NE(by["AB-12-cd"].Generator.find("transform: samePattern"), std::string::npos);
  // The entity came in with the type LABEL and leaves as NAME, rendered with the transform it
  // asked for.
  EXPECT_EQ(by["Carlos Soto"].Type, "NAME");
  EXPECT_NE(by["Carlos Soto"].Generator.find("transform: fullName"), std::string::npos);
}

TEST(Plan, BadInputNeverThrowsAndLosesNoMention) {
  Generator& g = FreshGenerator(3);
  // Blank ids, ids with punctuation, a repeated id, empty transforms, an unknown type and an odd
  // locale all go through one call, so a bad entity must not stop the ones after it. "Bob Stone"
  // occurs in both NAME_1 entities, and "Rob Stone" only in the second.
  std::vector<Entity> plan = {
      E("", "NAME", "es", {P("Sin Id", "fullName")}),
      E("  ", "ORG", "", {P("Blank Co", "name")}),
      E("ID:1,2", "ID", "", {P("X-99", "value")}),
      E("NAME.1~2", "NAME", "Mixed", {P("Ana Pérez", "fullName")}),
      E("NAME_1", "NAME", "", {P("Bob Stone", "")}),
      E("NAME_1", "NAME", "", {P("Bob Stone"), P("Rob Stone", "fullName")}),
      E("OTHER_1", "OTHER", "", {P("...", "alphanumeric"), P("!!", "")}),
      E("EMAIL_1", "EMAIL", "", {P("no-at-sign", "email"), P("@", "email")}),
      E("THING_1", "THING", "", {P("something", "value")}),
      E("ORG_5", "ORG", "", {P("Initech", "")}),
      E("NAME_9", "NAME", "", {P("", "fullName"), P("   ", "fullName")}),
      E("ADDRESS_1", "ADDRESS", "xx-YY", {P("5", "fullAddress")}),
  };
  PlanResult r = g.ResolvePlan(plan, nullptr);
  ExpectEveryMentionAccounted(plan, r);
  std::map<std::string, std::string> why;
  // Looked up with [], so a mention that was not reported reads as an empty reason and fails the
  // comparison below.
  for (const auto& u : r.Unresolved) why[u.Original] = u.Reason;
  EXPECT_EQ(why["Sin Id"], "entity has no id");
  EXPECT_EQ(why["Blank Co"], "entity has no id");
  // An ORG without a transform is reported, unlike the NAME without one.
  EXPECT_EQ(why["Initech"], "no transform");
  EXPECT_TRUE(Pairs(r).contains("Bob Stone"));  // a person renders in shape without a transform
  EXPECT_EQ(why["something"], "no generator");
  EXPECT_TRUE(Pairs(r).contains("Rob Stone"));
  EXPECT_TRUE(Pairs(r).contains("Ana Pérez"));
  EXPECT_TRUE(g.ResolvePlan({}, nullptr).Mappings.empty());
}

TEST(Plan, TwoThousandEntities) {
  Generator& g = FreshGenerator(4);
  std::vector<Entity> plan;
  const char* given[] = {"Ana", "Luis", "Marta", "Pablo", "Lucía", "Jorge", "Elena", "Raúl"};
  const char* surnames[] = {"García", "López",   "Martín", "Sánchez",
                            "Romero", "Navarro", "Torres", "Gil"};
  for (int i = 0; i < 2000; ++i) {
    std::string id = std::to_string(i);
    switch (i % 4) {
      case 0: {
        // The index at the end keeps each original distinct. For i = 12 this gives given[4] and
        // surnames[1], "Lucía López 12".
        std::string name = fmt::format("{} {} {}", given[i % 8], surnames[(i / 8) % 8], i);
        plan.push_back(E("NAME_" + id, "NAME", "es", {P(name, "fullName")}));
        break;
      }
      case 1:
        plan.push_back(
            E("EMAIL_" + id, "EMAIL", "es", {P(fmt::format("user{}@mail{}.es", i, i), "email")}));
        break;
      case 2:
        // Pads the index to eight digits, so i = 2 gives "+34 600000002".
        plan.push_back(
            E("PHONE_" + id, "PHONE", "es", {P(fmt::format("+34 6{:08d}", i), "phoneNumber")}));
        break;
      default:
        // The largest value is 1999 * 7 = 13993, so eight digits always suffice and no two ids are
        // equal.
        plan.push_back(E("ID_" + id, "ID", "es", {P(fmt::format("{:08d}", i * 7), "samePattern")}));
    }
  }
  PlanResult r = g.ResolvePlan(plan, nullptr);
  ExpectEveryMentionAccounted(plan, r);
  // The 2000 originals are all different. Up to 100 of them may stay without a pair, but the check
  // above still requires each of those to be reported.
  EXPECT_GE(r.Mappings.size(), 1900u);
}

TEST(Plan, IdsMetAgainWithOtherOriginalsGetTheirOwnFake) {
  Generator& g = FreshGenerator(5);
  // Each call resolves a plan of its own on the same generator and under the same id, ORG_1, so
  // what the generator remembers between calls decides the result.
  auto org = [&](const char* name) {
    return Pairs(g.ResolvePlan({E("ORG_1", "ORG", "en", {P(name, "name")})}, nullptr))[name];
  };
  std::string acme = org("Acme Widgets Ltd");
  std::string globex = org("Globex Chemicals Ltd");
  EXPECT_NE(acme, globex);
  // Asked after Globex has used the id, so remembering just the latest original for an id would
  // not be enough.
  EXPECT_EQ(org("Acme Widgets Ltd"), acme);  // the same entity again keeps its fake

  // Two originals whose content ids collide.
  std::map<uint32_t, std::string> byID;
  std::string a, b;
  for (int i = 0; a.empty(); ++i) {
    std::string s = fmt::format("Company {}", i);
    auto [it, fresh] = byID.emplace(stableID(s), s);
    if (!fresh) a = it->second, b = s;
  }
  // With equal templates, only the original passed to ResolveTemplate can keep the two companies
  // apart.
  ASSERT_EQ(DefaultGeneratorTemplate("ORG", a, "en"), DefaultGeneratorTemplate("ORG", b, "en"));
  std::string tmpl = DefaultGeneratorTemplate("ORG", a, "en");
  auto va = g.ResolveTemplate(tmpl, "ORG", a);
  auto vb = g.ResolveTemplate(tmpl, "ORG", b);
  ASSERT_TRUE(va && vb);
  EXPECT_NE(*va, *vb);
  EXPECT_EQ(*g.ResolveTemplate(tmpl, "ORG", a), *va);
}

TEST(Plan, CollidingAddressIsRedrawn) {
  std::vector<Entity> plan = {
      E("ADDRESS_1", "ADDRESS", "es", {P("Calle Mayor 5, 28013 Madrid", "fullAddress")})};
  std::string fake =
      Pairs(FreshGenerator(6).ResolvePlan(plan, nullptr))["Calle Mayor 5, 28013 Madrid"];
  // Pairs yields an empty string for a missing original, which would make the dictionary entry
  // below pointless.
  ASSERT_FALSE(fake.empty());
  // Gives the fake to another original. The second generator starts from the same seed, so it
  // would arrive at the same address again unless it treats dictionary replacements as taken.
  DictLookup earlier = {{"Gran Vía 1, Madrid", fake}};
  PlanResult r = FreshGenerator(6).ResolvePlan(plan, &earlier);
  std::string again = Pairs(r)["Calle Mayor 5, 28013 Madrid"];
  // An empty result would also differ from the fake, so it has to be ruled out separately.
  EXPECT_FALSE(again.empty());
  EXPECT_NE(again, fake);
}

TEST(Plan, ControlsSetLocalesAndSex) {
  Generator& g = FreshGenerator(8);
  Control c;
  c.Locale = "mixed";
  c.AnyGender = true;
  g.SetControl(c);
  std::vector<Entity> plan;
  for (int i = 0; i < 20; ++i) plan.push_back(E(fmt::format("NAME_{}", i), "NAME", "en", {}));
  // Two runs over the same plan must agree entity by entity, so a mixed locale may not depend on
  // how many were chosen before.
  std::vector<Entity> a = controlLocales(g, plan), b = controlLocales(g, plan);
  std::set<std::string> locales;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].Locale, b[i].Locale);
    locales.insert(a[i].Locale);
  }
  EXPECT_GT(locales.size(), 3u);
  // With AnyGender set, the sex passed in has no influence on the answer.
  EXPECT_EQ(controlSex(g, "NAME_1", ""), controlSex(g, "NAME_1", "male"));
  c.Locale = "de";
  c.AnyGender = false;
  g.SetControl(c);
  // The hook is installed while the control still names "de", which shows that a fixed locale wins
  // over it. Only once the control's locale is empty does the hook's es_MX replace the plan's
  // "en".
  SetPersonRegionHook([](std::string_view, std::string_view) { return std::string("es_MX"); });
  EXPECT_EQ(controlLocales(g, plan)[0].Locale, "de");
  c.Locale = "";
  g.SetControl(c);
  EXPECT_EQ(controlLocales(g, plan)[0].Locale, "es_MX");
  // The hook is set by a free function and not on g, so it is removed here to keep it away from
  // later tests.
  SetPersonRegionHook(nullptr);
  EXPECT_EQ(controlSex(g, "NAME_1", ""), "");
}


TEST(Plan, EntitiesFromJsonNameWhatIsWrong) {
  // The second element is an empty object, which is accepted: no field is required.
  auto ok = EntitiesFromJson(base::Json::parse(
      R"([{"id":"NAME_1","type":"NAME","keep":true,"parts":[{"original":"Ana","transform":"fullName"}]},{}])"));
  ASSERT_TRUE(ok) << ok.error().message();
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_TRUE((*ok)[0].Keep);
  EXPECT_EQ((*ok)[0].Parts[0].Original, "Ana");
  struct Case {
    const char *json, *message;
  };
  // Entities and parts are counted from 1 in the messages, so the bad id in the second element is
  // reported as entity 2.
  const Case bad[] = {
      {R"({"id":"x"})", "plan: entities must be a JSON list"},
      {R"([{"id":"A"},{"id":5}])", "plan: entity 2: \"id\" is not a string"},
      {R"([{"parts":{}}])", "plan: entity 1: \"parts\" is not a list"},
      {R"([{"parts":[{"original":["x"]}]}])", "plan: entity 1: part 1: \"original\" is not a string"},
      {R"([3])", "plan: entity 1: not an object"},
  };
  for (const Case& c : bad) {
    auto r = EntitiesFromJson(base::Json::parse(c.json));
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(Plan, UnresolvedMentionsAreLoggedByIdOnly) {
  std::vector<std::string> lines;
  // The sink holds a reference to the local lines, so it must be removed before this test returns.
  base::log::SetSinkForTest([&](base::log::Level, std::string_view line) { lines.emplace_back(line); });
  Generator& g = FreshGenerator(9);
  PlanResult r = g.ResolvePlan({E("SECRET_1", "THING", "", {P("Juana Secreta", "value")})}, nullptr);
  // Comes before the ASSERT below, which leaves the function at once when it fails.
  base::log::SetSinkForTest(nullptr);
  ASSERT_EQ(r.Unresolved.size(), 1u);
  bool logged = false;
  // No line may contain the original's text, but at least one must carry the entity id so that the
  // report can be traced.
  for (const auto& l : lines) {
    EXPECT_EQ(l.find("Juana"), std::string::npos) << l;
    logged = logged || l.find("SECRET_1") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace velisk::synthetic

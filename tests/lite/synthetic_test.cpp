/*
 * Checks how findings in a text turn into entities, each with an id, a locale, a generator and
 * typed parts, or into ready-made mappings. The tests build findings by hand, run them through the
 * assembly and mostly compare the entities as flat strings, so that numbering, part order and
 * roles are checked together. Names, other values and date ranges take different paths: names and
 * other values yield entities, while a date range yields a mapping with its replacement already
 * worked out. Name forms and the year shift are also tested directly.
 */
#include "lite/synthetic.h"

#include <gtest/gtest.h>

#include <string>

#include "name_model_fake.h"

namespace velisk::lite {
namespace {

// Cluster 0 stands for a finding tied to no other mention. The score is the same for every
// finding, so no expectation here turns on it.
Finding F(std::string type, std::string text, int64_t cluster = 0, std::string source = "") {
  Finding f;
  f.Type = std::move(type);
  f.Text = std::move(text);
  f.Cluster = cluster;
  f.Source = std::move(source);
  f.Score = 0.8;
  return f;
}

// "ID Type Locale Generator: role/transform=original; ..." per entity.
std::vector<std::string> Entities(const Result& r) {
  std::vector<std::string> out;
  for (const EntityOut& e : r.Entities) {
    std::string s = e.ID + " " + e.Type + " " + e.Locale + " " + e.Generator + ":";
    for (const PartOut& p : e.Parts) s += " " + p.Role + "/" + p.Transform + "=" + p.Original + ";";
    out.push_back(s);
  }
  return out;
}

using V = std::vector<std::string>;

TEST(SyntheticAssembly, PersonsWithTheFormsOfTheirMentions) {
  const std::string text = "Dr. Lopez met Maria. Maria Lopez's file; Lopez; Perez; Madonna; Ana Ruiz.";
  std::vector<Finding> findings = {
      F("NAME", "Dr. Lopez", 4), F("NAME", "Maria", 4),   F("NAME", "Perez"),
      F("NAME", "Maria Lopez's", 4), F("NAME", "Lopez", 4), F("NAME", "Maria", 4),
      F("NAME", "Madonna", 9), F("NAME", "Ana Ruiz", 2),
  };
  // Clusters are numbered by first appearance, not by their own number: 4, 9, 2 become NAME_1 to
  // NAME_3. Perez has cluster 0 and comes last, though it stands second in the list. The repeated
  // Maria gives one part, and the longer mentions come first.
  Result r = assembleSyntheticWith(text, findings, "en", nullptr);
  EXPECT_EQ(Entities(r),
            (V{"NAME_1 NAME en person.name: possessiveFullName/possessiveFullName=Maria Lopez's; "
               "titledLastName/prefixLastName=Dr. Lopez; firstName/firstName=Maria; "
               "lastName/lastName=Lopez;",
               "NAME_2 NAME en person.name: firstName/firstName=Madonna;",
               "NAME_3 NAME en person.name: fullName/fullName=Ana Ruiz;",
               "NAME_4 NAME en person.name: firstName/firstName=Perez;"}));
  EXPECT_TRUE(r.Mappings.empty());
}

TEST(SyntheticAssembly, NameForms) {
  // The sets hold lower-case units without accents, yet MARÍA and José must match them. Smith is
  // in neither set and falls to lastName, as does the empty mention.
  const std::unordered_set<std::string> given = {"maria", "jose"}, family = {"lopez"};
  struct Case {
    std::string mention, role, transform;
  } cases[] = {
      {"Maria Lopez", "fullName", "fullName"},
      {"Maria Lopez’s", "possessiveFullName", "possessiveFullName"},
      {"Lopez'", "possessiveLastName", "possessiveLastName"},
      {"Sra. Lopez", "titledLastName", "prefixLastName"},
      {"MR Lopez", "titledLastName", "prefixLastName"},
      {"Sra. Maria Lopez", "fullName", "fullName"},
      {"MARÍA", "firstName", "firstName"},
      {"José", "firstName", "firstName"},
      {"Smith", "lastName", "lastName"},
      {"", "lastName", "lastName"},
  };
  for (const auto& c : cases) {
    // A title counts only before a lone surname: "Sra. Lopez" is titledLastName, but "Sra. Maria
    // Lopez" is a plain fullName.
    auto [role, transform] = classifyNameForm(c.mention, given, family);
    EXPECT_EQ(role, c.role) << c.mention;
    EXPECT_EQ(transform, c.transform) << c.mention;
  }
}

TEST(SyntheticAssembly, IberianRegionsSplitTwoSurnames) {
  std::vector<Finding> findings = {F("NAME", "Juan Pérez García", 1), F("NAME", "Pérez", 1)};
  // Part 1 is the shorter mention, Pérez. Its role shows where the full name was split: after Juan
  // for es_ES, before García for en.
  auto secondPart = [&](std::string_view locale) {
    Result r = assembleSyntheticWith("", findings, locale, nullptr);
    return r.Entities.at(0).Parts.at(1).Role;
  };
  EXPECT_EQ(secondPart("es_ES"), "lastName");
  EXPECT_EQ(secondPart("en"), "firstName");  // Juan and Pérez are the given units
  FakeNameModel model;
  // The region the model gives for the full name wins over the "en" passed in.
  model.regions["Juan Pérez García"] = "es_MX";
  Result r = assembleSyntheticWith("", findings, "en", &model);
  ASSERT_EQ(r.Entities.size(), 1u);
  EXPECT_EQ(r.Entities[0].Locale, "es_MX");
}

TEST(SyntheticAssembly, OtherValuesOncePerTypeAndText) {
  Finding iban = F("ACCOUNT", "ES9121000418450200051332");
  // With this role the part is expected as iban, where the plain ACCOUNT above gives
  // accountNumber.
  iban.Roles["iban"] = "1";
  std::vector<Finding> findings = {
      F("EMAIL", "a@b.es"), F("ID", "12345678Z"), F("EMAIL", "a@b.es"), F("ACCOUNT", "12345678Z"),
      iban, F("OTHER", "XK-12"), F("ORG", "Acme SL"), F("EMAIL", "c@d.es"), F("DOB", ""),
  };
  Result r = assembleSyntheticWith("", findings, "es", nullptr);
  EXPECT_EQ(Entities(r),
            (V{"EMAIL_1 EMAIL es internet.email: email/email=a@b.es;",
               "ID_1 ID es id.value: samePattern/samePattern=12345678Z;",
               "ACCOUNT_1 ACCOUNT es finance.account: accountNumber/accountNumber=12345678Z;",
               "ACCOUNT_2 ACCOUNT es finance.account: iban/iban=ES9121000418450200051332;",
               "OTHER_1 OTHER es string.alphanumeric: samePattern/samePattern=XK-12;",
               "ORG_1 ORG es company.name: name/name=Acme SL;",
               "EMAIL_2 EMAIL es internet.email: email/email=c@d.es;"}));
}

TEST(SyntheticAssembly, DateRangesShiftTheirYears) {
  struct Case {
    std::string region, range, want;  // want empty: no mapping
  } cases[] = {
      {"en", "1998-2004", "1999-2005"},      // even hash: one year
      {"es", "1998-2004", "2000-2006"},      // odd hash: two years
      {"", "1998-2004", "2000-2006"},
      {"de", "März 2019 – Mai 2021", "März 2020 – Mai 2022"},
      {"en", "1850-1870", ""},               // no 19xx or 20xx year
      {"en", "21998-2004x", ""},
  };
  for (const auto& c : cases) {
    const std::string text = "Worked there " + c.range + ".";
    // Both years move by the same amount, so the span keeps its length: for "en", 1998-2004 plus
    // one is 1999-2005. Month names and the dash stay as written.
    Result r = Assemble(text, {F("DOB", c.range, 0, "date:range")}, "synthetic", c.region);
    EXPECT_TRUE(r.Entities.empty()) << c.range;
    if (c.want.empty()) {
      EXPECT_TRUE(r.Mappings.empty()) << c.range;
      continue;
    }
    // Stops the test here if the count is wrong, since the lines below index the first mapping.
    ASSERT_EQ(r.Mappings.size(), 1u) << c.range;
    EXPECT_EQ(r.Mappings[0].Type, "OTHER");
    EXPECT_EQ(r.Mappings[0].Original, c.range);
    EXPECT_EQ(r.Mappings[0].Replacement, c.want);
  }
  // The mapping of a range that the text does not hold is dropped.
  EXPECT_TRUE(Assemble("other text", {F("DOB", "1998-2004", 0, "date:range")}, "synthetic", "en")
                  .Mappings.empty());
  // The same two years that turn 1998-2004 into 2000-2006 in the row with an empty region.
  EXPECT_EQ(rangeYearDelta(""), 2);
}

}  // namespace
}  // namespace velisk::lite

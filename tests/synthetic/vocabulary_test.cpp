// The pure helpers: generator tables and templates, name and locale text,
// titles and suffixes, company keys and the controls' locale choice.
#include <gtest/gtest.h>

#include "synthetic/company.h"
#include "synthetic/control.h"
#include "synthetic/generators.h"
#include "synthetic/honorifics.h"
#include "synthetic/text.h"

namespace velisk::synthetic {
namespace {

// Builds an entity from bare texts. Part is filled by position and its third member is Original,
// so reordering Part's members would put the text in another field with no compile error.
Entity E(std::string id, std::string type, std::vector<std::string> originals, bool keep = false,
         std::string generator = "") {
  Entity e;
  e.ID = std::move(id);
  e.Type = std::move(type);
  e.Generator = std::move(generator);
  for (auto& o : originals) e.Parts.push_back(Part{"", "", std::move(o), ""});
  e.Keep = keep;
  return e;
}

// A control with only the length mode set, so lengthMode is tested on that field alone.
Control Length(std::string mode) {
  Control c;
  c.Length = std::move(mode);
  return c;
}

TEST(Generators, ContentIDsAndDefaultTemplates) {
  // These numbers come back in the templates below as lowercase hex without padding: 7906 is 1ee2,
  // 851 is 353 and 51821 is ca6d. A change to the hash would change those template names too.
  EXPECT_EQ(stableID(""), 7906u);
  EXPECT_EQ(stableID("abc"), 851u);
  EXPECT_EQ(stableID("John Smith"), 51821u);
  struct Case {
    const char *type, *original, *locale, *want;
  };
  // The type is trimmed and upper-cased before it goes into the name, so " email " and "Email"
  // both give EMAIL_353, and an empty type becomes OTHER. A locale is trimmed as well and added as
  // a last segment only when there is one.
  const Case cases[] = {
      {"name", "John Smith", "", "{{person.NAME_ca6d.fullName}}"},
      {"name", "John Smith", "en_GB", "{{person.NAME_ca6d.fullName.en_GB}}"},
      {"", "", "", "{{generic.OTHER_1ee2.value}}"},
      {"EMAIL", "abc", "", "{{internet.EMAIL_353.email}}"},
      {" email ", "abc", "", "{{internet.EMAIL_353.email}}"},
      {"Email", "abc", " es ", "{{internet.EMAIL_353.email.es}}"},
      {"OTHER", "abc", "", "{{generic.OTHER_353.value}}"},
      {"other_id", "abc", "", "{{id.OTHER_ID_353.value}}"},
      {"username", "abc", "de", "{{internet.USERNAME_353.username.de}}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DefaultGeneratorTemplate(c.type, c.original, c.locale), c.want) << c.type;
}

TEST(Generators, TablesAndInference) {
  EXPECT_EQ(AllTransforms().size(), 16u);
  EXPECT_EQ(AllTransforms().at("person.name").at("commaName").Template, "{lastName}, {firstName}");
  EXPECT_EQ(AllTransforms().at("phone.number").at("phoneNumber").Template, "{number}");
  EXPECT_EQ(generatorModule("finance.iban"), "finance");
  EXPECT_EQ(generatorType("date.event"), "OTHER");
  // The ID's text up to the first underscore decides, in either case, and a number is not needed:
  // "ORG" works alone. An unknown prefix gives an empty string, not a default generator.
  EXPECT_EQ(inferGeneratorFromID("NAME_3"), "person.name");
  EXPECT_EQ(inferGeneratorFromID("name_x_y"), "person.name");
  EXPECT_EQ(inferGeneratorFromID("ORG"), "company.name");
  EXPECT_EQ(inferGeneratorFromID(""), "");
  EXPECT_EQ(inferGeneratorFromID("X_1"), "");
  // A known generator, trimmed first, overrules the type in both directions, while "nonsense" is
  // ignored and the type decides. The ID does not count here: NAME_1 with type X is no person, yet
  // effectiveGenerator still infers person.name from that ID.
  EXPECT_TRUE(isPersonEntity(E("", "name", {})));
  EXPECT_TRUE(isPersonEntity(E("", "ORG", {}, false, " person.name ")));
  EXPECT_FALSE(isPersonEntity(E("", "NAME", {}, false, "company.name")));
  EXPECT_TRUE(isPersonEntity(E("", "NAME", {}, false, "nonsense")));
  EXPECT_FALSE(isPersonEntity(E("NAME_1", "X", {})));
  EXPECT_EQ(effectiveGenerator(E("NAME_1", "X", {})), "person.name");
}

TEST(Text, FoldingAndLocales) {
  // The last spelling is a plain u followed by a combining diaeresis, so composed and decomposed
  // text must fold to the same key.
  for (const char* w : {"Müller", "MULLER", "müller", "mu\xCC\x88ller"})
    EXPECT_EQ(foldNameToken(w), "muller") << w;
  EXPECT_EQ(foldNameToken("Łódź"), "lodz");
  // Folding can lengthen a token, as ß gives ss and Æ gives ae, so positions in the folded text do
  // not map back to the original. The curly apostrophe becomes a straight one.
  EXPECT_EQ(foldNameToken("Strauß Ørsted Æbelø O’Neil"), "strauss orsted aebelo o'neil");
  struct Case {
    const char *in, *out;
  };
  // Only some regions survive: pt_BR and en_GB keep theirs and de_CH falls back to de. es_CO comes
  // back merely lower-cased, and an empty locale means en.
  const Case locales[] = {{" PT-br ", "pt_BR"}, {"EN-us", "en"},    {"Nso-ZA", "en_ZA"},
                          {"ca", "ca"},         {"", "en"},         {"en-uk", "en_GB"},
                          {"de_CH", "de"},      {"es_CO", "es_co"}, {"Mixed", "mixed"}};
  for (const Case& c : locales) EXPECT_EQ(normalizeLocaleGo(c.in), c.out) << c.in;
}

TEST(Text, LineBreaksFollowTheOriginal) {
  // The result has as many lines as the original: three words over two lines break after the
  // second, and two lines over three gain an empty last one. A one-line original imposes nothing,
  // so the replacement keeps its own break.
  EXPECT_EQ(preserveNewlines("Jane\nDoe", "Mary Ann Smith"), "Mary Ann\nSmith");
  EXPECT_EQ(preserveNewlines("a\nb\nc", "x\ny"), "x\ny\n");
  EXPECT_EQ(preserveNewlines("one line", "two\nlines"), "two\nlines");
  // n lines always give n - 1 breaks, even when the words run out or there are none.
  EXPECT_EQ(SpreadOverLines("One", {"a", "b", "c"}), "One\n\n");
  EXPECT_EQ(SpreadOverLines("", {"", ""}), "\n");
  // Each line but the last keeps a word for the lines after it.
  EXPECT_EQ(SpreadOverLines("A B", {"long line here", "x"}), "A\nB");
}

TEST(Honorifics, TitlesBySexAndLanguage) {
  struct Case {
    const char *text, *locale, *prefix, *sex;
  };
  // The prefix is reported only when a name follows it, so "Mrs" alone has a sex but no prefix.
  // "D." needs two names after it to be a prefix, yet still reads as male before one. Spanish "Sr"
  // may lack its dot but German "Hr" may not, and "Dona" without the tilde counts in pt and gl,
  // not in es. In a run of titles the first one that has a sex decides: "Dr. Mrs." is female, "Mr
  // and Mrs" male.
  const Case cases[] = {
      {"Sr. García", "es", "Sr.", "male"},
      {"Sr García", "es", "Sr", "male"},
      {"Hr Müller", "de", "", ""},
      {"Hr. Müller", "de", "Hr.", "male"},
      {"Doña Ana", "es", "Doña", "female"},
      {"Dona Ana", "es", "", ""},
      {"Dona Ana", "pt", "Dona", "female"},
      {"Dona Ana", "gl", "Dona", "female"},
      {"D. Manuel García", "es", "D.", "male"},
      {"D. García", "es", "", "male"},
      {"Mr and Mrs Smith", "en", "Mr and Mrs", "male"},
      {"Mr and Smith", "en", "Mr", "male"},
      {"Mrs", "en", "", "female"},
      {"Prof. Dr. Schmidt", "de", "Prof. Dr.", ""},
      {"Dr. Mrs. Jones", "en", "Dr. Mrs.", "female"},
      {"  Sr.ª Pérez", "es", "Sr.ª", "female"},
      {"Dott.ssa Rossi", "it", "Dott.ssa", "female"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(honorificPrefix(c.text, c.locale), c.prefix) << c.text;
    EXPECT_EQ(honorificSex(c.text, c.locale), c.sex) << c.text;
  }
  // True for titles that go with a given name. One of them in a run is enough, as "Dr. Don" passes
  // where "Dr." alone does not.
  EXPECT_TRUE(beforeGiven("Sir"));
  EXPECT_TRUE(beforeGiven("Dr. Don"));
  EXPECT_FALSE(beforeGiven("Mr"));
  EXPECT_FALSE(beforeGiven("Dr."));
  EXPECT_EQ(stripLeadingHonorificIn("  Mme  Dupont ", "fr"), "Dupont");
}

TEST(Honorifics, SuffixesSplitOnlyWhereTheyAreSuffixes) {
  struct Case {
    const char *name, *rest, *suffix;
  };
  // Rest and suffix joined give the name back unchanged, so the suffix carries its own comma and
  // space. Without a comma two words must remain: "Smith Jr." stays whole but "Smith, Jr." splits.
  // QC is no suffix in a name written all in capitals, and KC needs a comma or dots. A text made
  // only of suffixes is left alone.
  const Case cases[] = {
      {"John Smith Jr.", "John Smith", " Jr."},
      {"Smith Jr.", "Smith Jr.", ""},
      {"Smith, Jr.", "Smith", ", Jr."},
      {"John Smith QC", "John Smith", " QC"},
      {"JOHN SMITH QC", "JOHN SMITH QC", ""},
      {"John Smith Qc", "John Smith Qc", ""},
      {"John Smith KC", "John Smith KC", ""},
      {"John Smith, KC", "John Smith", ", KC"},
      {"John Smith K.C.", "John Smith", " K.C."},
      {"John Smith PhD, MBA", "John Smith", " PhD, MBA"},
      {"Jr. III", "Jr. III", ""},
  };
  for (const Case& c : cases) {
    auto [rest, suffix] = splitNameSuffix(c.name);
    EXPECT_EQ(rest, c.rest) << c.name;
    EXPECT_EQ(suffix, c.suffix) << c.name;
  }
}

TEST(Company, KeysAndSameCompany) {
  auto same = [](const char* a, const char* b) {
    return sameCompany(companyKeyOf(a), companyKeyOf(b));
  };
  // A missing legal form does not separate two companies, and spacing or dots inside the form do
  // not matter. A form glued to the name matches the same name with its form, but not the name
  // without one.
  EXPECT_TRUE(same("Acme Widgets S.A.", "ACME WIDGETS"));
  EXPECT_TRUE(same("Acme Widgets S. A.", "Acme Widgets, SA"));
  EXPECT_TRUE(same("AcmeWidgetsSA", "Acme Widgets S.A."));
  EXPECT_FALSE(same("AcmeWidgetsSA", "Acmewidgets"));
  // "de" goes only as part of a known form such as "S.A. de C.V."; in "Banco de" it stays. A name
  // that is nothing but a form keeps it, so the core does not end up empty.
  EXPECT_EQ(companyKeyOf("Empresa S.A. de C.V.").core, "empresa");
  EXPECT_EQ(companyKeyOf("Banco de").core, "bancode");
  EXPECT_EQ(companyKeyOf("Limited").core, "limited");
  EXPECT_EQ(companyKeyOf("Foo S. de R.L.").core, "foosderl");
  EXPECT_TRUE(same("AB Co", "AB Co."));
  // Two different forms keep these apart, though the dot after Co makes no difference.
  EXPECT_FALSE(same("AB Co", "AB Ltd"));
  // Text without letters or digits matches nothing, not even itself, so such entities cannot be
  // merged together.
  EXPECT_FALSE(same("...", "..."));
}

TEST(Company, MergeKeepsFirstSpellingAndSplitsAmbiguousEntities) {
  std::vector<Entity> in = {
      E("ORG_1", "ORG", {"Acme Widgets S.A."}, true),
      E("NAME_1", "NAME", {"Ana"}),
      E("ORG_2", "ORG", {"Globex GmbH"}),
      E("ORG_3", "org", {"ACME WIDGETS", "Acme Widgets S.A."}, true),
      E("ORG_4", "ORG", {"GLOBEX", "acme widgets", "Initech"}),
  };
  // ORG_3 matches ORG_1 in both texts and disappears into it. ORG_4 names two known companies and
  // a new one, so it is split: GLOBEX goes to ORG_2, "acme widgets" to ORG_1, and Initech stays
  // behind under ORG_4. The type is compared without case, and the NAME entity keeps its place.
  std::vector<Entity> out = MergeCompanySpellings(in);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].ID, "ORG_1");
  ASSERT_EQ(out[0].Parts.size(), 3u);  // the repeated text once
  EXPECT_EQ(out[0].Parts[1].Original, "ACME WIDGETS");
  EXPECT_EQ(out[0].Parts[2].Original, "acme widgets");
  EXPECT_FALSE(out[0].Keep);  // ORG_4 was not kept
  EXPECT_EQ(out[1].ID, "NAME_1");
  EXPECT_EQ(out[2].ID, "ORG_2");
  ASSERT_EQ(out[2].Parts.size(), 2u);
  EXPECT_EQ(out[3].ID, "ORG_4");
  ASSERT_EQ(out[3].Parts.size(), 1u);
  EXPECT_EQ(out[3].Parts[0].Original, "Initech");
  EXPECT_EQ(in[0].Parts.size(), 1u);  // the input is untouched
}

TEST(Control, LocaleChoices) {
  struct Case {
    const char *in, *out;
  };
  // Locale codes are accepted in any case, but "mixed" only in lowercase. A locale that is not on
  // offer gives an empty string, where normalizeLocaleGo would still return something.
  const Case cases[] = {{" EN-gb ", "en_GB"}, {"pt-br", "pt_BR"}, {"mixed", "mixed"}, {"Mixed", ""},
                        {"sv", ""},           {"", ""},           {"ES_ar", "es_AR"}};
  for (const Case& c : cases) EXPECT_EQ(ControlLocale(c.in), c.out) << c.in;
  EXPECT_EQ(LocaleOptions().size(), 17u);
  EXPECT_EQ(lengthMode(Length("Close")), "tight");
  EXPECT_EQ(lengthMode(Length("")), "tight");
  EXPECT_EQ(lengthMode(Length("free")), "free");
}

}  // namespace
}  // namespace velisk::synthetic

// Person mentions: forms, shapes, sex votes, shaped rendering and the merge
// of partial mentions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "synthetic/name_form.h"
#include "synthetic/normalize.h"
#include "synthetic/person_shape.h"
#include "test_generator.h"

namespace velisk::synthetic {
namespace {

// Takes the words as written, or with keys set their folded comparison forms, so a test can
// compare a plain list.
std::vector<std::string> Words(const std::vector<formWord>& w, bool keys = false) {
  std::vector<std::string> out;
  for (const auto& x : w) out.push_back(keys ? x.key : x.raw);
  return out;
}

TEST(NameForm, WordsAndForms) {
  std::vector<nameWord> jp = splitNameWords("J.-P. Dupont");
  // Three entries and not two, because the space between the words is an entry as well. The hyphen
  // holds J.-P. together as one word, whereas J.P. below splits into two initials and makes four.
  ASSERT_EQ(jp.size(), 3u);
  EXPECT_EQ(jp[0].text, "J.-P.");
  std::vector<nameWord> j_p = splitNameWords("J.P. Dupont");
  ASSERT_EQ(j_p.size(), 4u);
  EXPECT_EQ(j_p[0].text, "J.");
  EXPECT_EQ(j_p[1].text, "P.");
  EXPECT_EQ(splitNameWords("M.ª José")[0].text, "M.ª");

  form f = parseForm("J.-P. Dupont", "fr");
  ASSERT_EQ(f.words.size(), 2u);
  // A key is in lower case and without full stops, but keeps the hyphen that joins the two
  // initials.
  EXPECT_EQ(f.words[0].key, "j-p");
  EXPECT_TRUE(f.words[0].dot && f.words[0].initial());
  form jpd = parseForm("J.P. Dupont", "fr");
  EXPECT_EQ(Words(jpd.words), (std::vector<std::string>{"J", "P", "Dupont"}));
  EXPECT_TRUE(jpd.words[0].dot && jpd.words[1].dot);
  // The abbreviation M.ª is expanded in the key, so it compares equal to a written-out María.
  EXPECT_EQ(parseForm("M.ª José", "es").words[0].key, "maria");

  EXPECT_EQ(possessiveSuffix("Dupont's"), (std::pair<std::string, std::string>{"Dupont", "'s"}));
  EXPECT_EQ(possessiveSuffix("Jo's").first, "Jo");
  // At least two letters must stand before the suffix, so J's stays whole while Jo's is cut.
  EXPECT_EQ(possessiveSuffix("J's").first, "J's");
  EXPECT_EQ(parseForm("Dupont's", "en").words[0].key, "dupont");

  // The field holds the index of the first word after the comma, 1 here. It is -1 when either side
  // of the comma has no word, since then nothing is inverted.
  EXPECT_EQ(parseForm("Dupont, Jean", "fr").comma, 1);
  EXPECT_EQ(parseForm(", Jean", "fr").comma, -1);
  EXPECT_EQ(parseForm("Jean Dupont,", "fr").comma, -1);

  // A birth-name marker ends the main words, and it moves to the tail together with what follows.
  // When the marker comes first, as in lead below, the name after it stays in words and only the
  // marker goes to the tail.
  form nee = parseForm("Marie Dupont née Martin", "fr");
  EXPECT_EQ(Words(nee.words), (std::vector<std::string>{"Marie", "Dupont"}));
  EXPECT_EQ(Words(nee.tail), (std::vector<std::string>{"née", "Martin"}));
  form lead = parseForm("née Martin", "fr");
  EXPECT_EQ(Words(lead.words), std::vector<std::string>{"Martin"});
  EXPECT_EQ(Words(lead.tail), std::vector<std::string>{"née"});
  // In a text all in capitals EPOUSE is read as the marker. The capitalised Epouse in the
  // mixed-case text below is taken as part of the name.
  EXPECT_EQ(parseForm("MARIE DUPONT EPOUSE MARTIN", "fr").tail.size(), 2u);
  EXPECT_TRUE(parseForm("Marie Dupont Epouse Martin", "fr").tail.empty());
  form amp = parseForm("Jean & Marie Dupont", "fr");
  EXPECT_EQ(Words(amp.words), std::vector<std::string>{"Jean"});
  // The ampersand gets the key "and", the same as the written word, so later code needs to know
  // one joiner only.
  EXPECT_EQ(Words(amp.tail, true), (std::vector<std::string>{"and", "marie", "dupont"}));
  // A joiner with nothing after it starts no tail.
  EXPECT_TRUE(parseForm("Jean and", "en").tail.empty());

  form caps = parseForm("DE LA FUENTE, JUAN", "es");
  EXPECT_EQ(particleRoles(caps.words, caps.comma), (std::vector<bool>{true, true, false, false}));
  form low = parseForm("Juan de la Fuente", "es");
  EXPECT_EQ(particleRoles(low.words, low.comma), (std::vector<bool>{false, true, true, false}));
  // A capitalised De at the end has no surname after it to belong to, so it counts as a word of
  // the name.
  form jeanDe = parseForm("Jean De", "fr");
  EXPECT_EQ(particleRoles(jeanDe.words, jeanDe.comma), (std::vector<bool>{false, false}));
  // Behind the comma a final van is a particle, because its surname, Beethoven, stands in front.
  form lvb = parseForm("Beethoven, Ludwig van", "de");
  EXPECT_EQ(particleRoles(lvb.words, lvb.comma), (std::vector<bool>{false, false, true}));
}

TEST(NameForm, InitialsCaseAndEmailKeys) {
  EXPECT_TRUE(isInitialKey("j"));
  // A key is an initial when each part between hyphens is a single letter; "jp" has a part of two
  // letters and "j-" has an empty one.
  EXPECT_TRUE(isInitialKey("j-p"));
  EXPECT_FALSE(isInitialKey("jp"));
  EXPECT_FALSE(isInitialKey("j-"));
  EXPECT_FALSE(isInitialKey(""));
  EXPECT_TRUE(initialMatches("j-p", "jean-pierre"));
  // Parts are matched one to one, so j-p needs a name with two parts and jean has only one.
  EXPECT_FALSE(initialMatches("j-p", "jean"));
  EXPECT_TRUE(initialMatches("j", "jean"));
  EXPECT_EQ(initialsOf("Marie-Claire", "j-p", false), "M-C");
  // With the flag set, full stops go between the parts but not after the last one, which is left
  // for the surrounding text to supply, as in the template "{firstInitial}." below.
  EXPECT_EQ(initialsOf("Marie-Claire", "j-p", true), "M.-C");
  EXPECT_EQ(matchCase("DUPONT", "Leroy"), "LEROY");
  EXPECT_EQ(matchCase("dupont", "Leroy"), "leroy");
  // Only a pattern all in capitals or all in small letters changes the second argument; for a
  // mixed one it comes back untouched, inner capitals included.
  EXPECT_EQ(matchCase("Dupont", "leRoy"), "leRoy");
  EXPECT_EQ(emailKey("Müller"), "muller");
  // An address has no place for accents or marks in this form, so ü becomes u, and the apostrophe
  // and the hyphen are dropped.
  EXPECT_EQ(emailKey("O'Brien"), "obrien");
  EXPECT_EQ(emailKey("Jean-Pierre"), "jeanpierre");
}

TEST(NameForm, CouplesJoinedByABareConjunction) {
  Generator& g = FreshGenerator();
  auto split = [&](const char* text, const char* locale) {
    form f = parseForm(text, locale);
    // The second half of the split runs from the joiner to the end, and it is empty when the words
    // name one person.
    return Words(splitPairJoiner(g, f.words, locale).second);
  };
  EXPECT_EQ(split("Juan y María García", "es"), (std::vector<std::string>{"y", "María", "García"}));
  // Spanish also writes y between the two surnames of one person, so García y López is not a
  // couple. Neither does a capital Y count as the joiner.
  EXPECT_TRUE(split("García y López", "es").empty());
  EXPECT_TRUE(split("Juan Y María García", "es").empty());
}

struct ShapeRow {
  std::string key, role, field;
};

// Tokens, roles and fields are parallel lists sharing one index; each row puts the three values of
// one token together.
std::vector<ShapeRow> Rows(const personShape& s) {
  std::vector<ShapeRow> out;
  for (size_t t = 0; t < s.tokens.size(); ++t)
    out.push_back({s.tokens[t], s.roles[t], s.fields[t]});
  return out;
}

// The sizes are compared first, so the loop cannot run past the shorter list. On a mismatch the
// rows found are printed, as a bare failure would not show which role was wrong.
MATCHER_P(Shape, rows, "") {
  std::vector<ShapeRow> got = Rows(arg);
  bool same = got.size() == rows.size();
  for (size_t i = 0; same && i < got.size(); ++i) {
    same =
        got[i].key == rows[i].key && got[i].role == rows[i].role && got[i].field == rows[i].field;
  }
  if (!same) {
    for (const auto& r : got) *result_listener << r.key << "/" << r.role << "/" << r.field << " ";
  }
  return same;
}

// Puts the mentions into one entity as its parts, in the given order, so the shape is worked out
// from them together.
personShape ShapeOf(Generator& g, const char* locale, std::vector<std::string> mentions) {
  std::vector<Part> parts;
  for (auto& m : mentions) parts.push_back(P(m));
  return shapePerson(g, locale, E("NAME_1", "NAME", locale, parts));
}

TEST(PersonShape, RolesFromEveryMention) {
  Generator& g = FreshGenerator();
  using R = std::vector<ShapeRow>;
  // The second mention repeats a word already known and adds no row.
  EXPECT_THAT(ShapeOf(g, "fr", {"Jean Dupont", "Dupont"}),
              Shape(R{{"jean", "given", "firstName"}, {"dupont", "surname", "lastName"}}));
  EXPECT_THAT(ShapeOf(g, "fr", {"Dupont"}), Shape(R{{"dupont", "surname", "lastName"}}));
  // Rows follow the order in which the words are written, so the surname comes first here, both
  // with and without a comma.
  R dup = {{"dupont", "surname", "lastName"},
           {"jean", "given", "firstName"},
           {"pierre", "middle", "middleName"}};
  EXPECT_THAT(ShapeOf(g, "fr", {"DUPONT Jean Pierre"}), Shape(dup));
  EXPECT_THAT(ShapeOf(g, "fr", {"Dupont, Jean Pierre"}), Shape(dup));
  // The double surnames of the Spanish-speaking group, and English middle names.
  EXPECT_THAT(ShapeOf(g, "es", {"José Luis García López"}),
              Shape(R{{"jose", "given", "firstName"},
                      {"luis", "middle", "middleName"},
                      {"garcia", "surname", "lastName"},
                      {"lopez", "surname2", "lastName2"}}));
  // The same four words under en give one surname, the last word. The two before it become middle
  // names, and the second of them gets a numbered field.
  EXPECT_THAT(ShapeOf(g, "en", {"José Luis García López"}),
              Shape(R{{"jose", "given", "firstName"},
                      {"luis", "middle", "middleName"},
                      {"garcia", "middle", "middleName2"},
                      {"lopez", "surname", "lastName"}}));
  EXPECT_THAT(ShapeOf(g, "es", {"Juan García López"}),
              Shape(R{{"juan", "given", "firstName"},
                      {"garcia", "surname", "lastName"},
                      {"lopez", "surname2", "lastName2"}}));
  EXPECT_THAT(ShapeOf(g, "en", {"Juan García López"}), Shape(R{{"juan", "given", "firstName"},
                                                               {"garcia", "middle", "middleName"},
                                                               {"lopez", "surname", "lastName"}}));
  // The marker takes a row as a particle, but its field is empty because no fake value replaces
  // it. Martin then becomes a second surname, even under fr.
  EXPECT_THAT(ShapeOf(g, "fr", {"Marie Dupont née Martin"}),
              Shape(R{{"marie", "given", "firstName"},
                      {"dupont", "surname", "lastName"},
                      {"nee", "particle", ""},
                      {"martin", "surname2", "lastName2"}}));
  personShape couple = ShapeOf(g, "fr", {"Jean et Marie Dupont"});
  EXPECT_THAT(couple, Shape(R{{"jean", "given", "firstName"},
                              {"et", "particle", ""},
                              {"marie", "middle", "middleName"},
                              {"dupont", "surname", "lastName"}}));
  // Index 2 is the row of marie. The second person of a couple has her own sex, apart from that of
  // the entity.
  EXPECT_EQ(couple.sexes.at(2), "female");
}

TEST(PersonShape, InitialsStandForTheFullWordOfAnotherMention) {
  Generator& g = FreshGenerator();
  personShape s = ShapeOf(g, "fr", {"J. Dupont", "Jean"});
  ASSERT_EQ(s.tokens.size(), 2u);
  // The token keeps the key first seen, j, while full holds the word it stands for. The JSON below
  // uses the full word, so the script gets jean with length 4 and not an initial.
  EXPECT_EQ(s.tokens[0], "j");
  EXPECT_EQ(s.roles[0], "given");
  EXPECT_EQ(s.full[0], "jean");
  EXPECT_EQ(
      personTokensJSON(s),
      R"([{"key":"jean","role":"given","lens":[4]},{"key":"dupont","role":"surname","lens":[6]}])");
  // Fakes are matched to tokens by index: Marc stands for j, and Leroy for dupont.
  std::vector<std::string> fakes = {"Marc", "Leroy"};
  // The mention has only an initial, so the fake gives only its first letter, and the full stop
  // comes from the mention.
  EXPECT_EQ(renderShaped("J. Dupont", fakes, s).text, "M. Leroy");
  EXPECT_EQ(renderShaped("J. Dupont", fakes, s).tmpl, "{firstInitial}. {lastName}");
  EXPECT_EQ(renderShaped("Jean", fakes, s).text, "Marc");

  personShape full = ShapeOf(g, "fr", {"Jean Dupont", "J. Dupont"});
  // The longer mention is the fullest one, and J. then joins the existing jean token.
  EXPECT_EQ(full.fullest, "Jean Dupont");
  EXPECT_EQ(renderShaped("J. Dupont", fakes, full).text, "M. Leroy");
}

TEST(PersonShape, RenderingKeepsTheMentionsShape) {
  Generator& g = FreshGenerator();
  personShape s =
      ShapeOf(g, "fr", {"Dr. Jean-Pierre DUPONT", "Dupont, J.-P.", "dupont", "Dupont's"});
  // The title Dr. and the possessive ending make no tokens; the four mentions share the same two
  // words.
  ASSERT_EQ(s.tokens.size(), 2u);
  std::vector<std::string> fakes = {"Marc-Antoine", "Leroy"};
  struct Case {
    const char *mention, *want;
  };
  // Words outside the tokens, such as Dr. and Jr., stay as written, and so do the outer spaces.
  // Half of a hyphenated name takes the matching half of the fake: Jean gives Marc and Pierre
  // gives Antoine.
  const Case cases[] = {
      {"Dr. Jean-Pierre DUPONT", "Dr. Marc-Antoine LEROY"},
      {"Dupont, J.-P.", "Leroy, M.-A."},
      {"dupont", "leroy"},
      {"Dupont's", "Leroy's"},
      {"  Jean DUPONT Jr. ", "  Marc LEROY Jr. "},
      {"Pierre Dupont", "Antoine Leroy"},
  };
  for (const Case& c : cases) {
    Rendered r = renderShaped(c.mention, fakes, s);
    EXPECT_TRUE(r.ok) << c.mention;
    EXPECT_EQ(r.text, c.want) << c.mention;
  }
  EXPECT_EQ(renderShaped("Dupont, J.-P.", fakes, s).tmpl, "{lastName}, {firstInitial}.");
  EXPECT_FALSE(renderShaped("K. Dupont", fakes, s).ok);  // an initial that matches no token
  EXPECT_FALSE(renderShaped("Dupont", {"Marc-Antoine", "Dupont"}, s).ok);  // nothing changes
  EXPECT_FALSE(renderShaped("", fakes, s).ok);
  // One fake for two tokens is too few, and rendering is declined instead of leaving a gap.
  EXPECT_FALSE(renderShaped("Dupont", {"x"}, s).ok);
}

TEST(PersonShape, SexFromTitlesAndGivenName) {
  Generator& g = FreshGenerator();
  Entity mme = E("NAME_1", "NAME", "fr", {P("Mme Jean Dupont"), P("Mme Dupont")});
  // The two Mme titles outweigh the masculine given name Jean. In the next case a single Mr gives
  // way to the given name Mary.
  EXPECT_EQ(voteSex(g, mme, shapePerson(g, "fr", mme)), "female");
  Entity mixed = E("NAME_2", "NAME", "en", {P("Mr Smith"), P("Mary Smith")});
  EXPECT_EQ(voteSex(g, mixed, shapePerson(g, "en", mixed)), "female");
  Entity none = E("NAME_3", "NAME", "en", {P("Zxqv Smith")});
  // Without a title or a known given name the answer is "unisex", not an empty string.
  EXPECT_EQ(voteSex(g, none, shapePerson(g, "en", none)), "unisex");
}

TEST(PersonShape, FakesFromTheScriptFitTheShape) {
  Generator& g = FreshGenerator(11);
  Entity e = E("NAME_1", "NAME", "es", {P("José Luis García López"), P("García")});
  personShape s = shapePerson(g, "es", e);
  // The shape goes to the script under the entity's id and locale before the fakes are requested.
  // The script then has a role and length for each token, and four tokens bring back four values.
  g.setPersonTokens(s.id, s.locale, personTokensJSON(s));
  auto fakes = personFakes(g, s);
  ASSERT_TRUE(fakes) << fakes.error().message();
  ASSERT_EQ(fakes->size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_FALSE((*fakes)[i].empty());
  Rendered whole = renderShaped("José Luis García López", *fakes, s);
  Rendered surname = renderShaped("García", *fakes, s);
  ASSERT_TRUE(whole.ok && surname.ok);
  // Index 2 is garcia in the order jose, luis, garcia, lopez. The lone surname and the full name
  // must draw on the same fake, or the two mentions would seem to name different people.
  EXPECT_EQ(surname.text, (*fakes)[2]);
  EXPECT_NE(whole.text.find(surname.text), std::string::npos);
}

// Joins the text and the transform of each part, so one list comparison covers content, transform
// and order.
std::vector<std::string> Originals(const Entity& e) {
  std::vector<std::string> out;
  for (const Part& p : e.Parts) out.push_back(p.Original + "=" + p.Transform);
  return out;
}

TEST(Normalize, PartialMentionsJoinTheFullestPerson) {
  std::vector<Entity> in = {E("NAME_1", "NAME", "es", {P("Juan Pérez García", "fullName")}),
                            E("NAME_2", "NAME", "es", {P("Sr. Pérez", "fullName")}),
                            E("ADDRESS_1", "ADDRESS", "es", {P("Calle Mayor 5")}),
                            E("NAME_3", "NAME", "es", {P("J. Pérez", "fullName")})};
  std::vector<Entity> out = normalizePersonEntities(in);
  ASSERT_EQ(out.size(), 2u);
  // The fullName given with each part is worked out afresh from its text and the person it joined.
  // The merged parts do not follow the input order: J. Pérez comes before Sr. Pérez.
  EXPECT_EQ(Originals(out[0]),
            (std::vector<std::string>{"Juan Pérez García=fullName", "J. Pérez=initialLast",
                                      "Sr. Pérez=prefixLastName"}));
  EXPECT_EQ(out[1].ID, "ADDRESS_1");

  // With a second Pérez the surname alone is ambiguous, but the initial J. still fits only Juan,
  // so that mention merges as before.
  in.push_back(E("NAME_4", "NAME", "es", {P("María Pérez", "fullName")}));
  out = normalizePersonEntities(in);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(Originals(out[0]),
            (std::vector<std::string>{"Juan Pérez García=fullName", "J. Pérez=initialLast"}));
  EXPECT_EQ(out[1].ID, "NAME_2");  // Sr. Pérez fits two people and stays apart
  EXPECT_EQ(out[3].ID, "NAME_4");
}

TEST(Normalize, FoldedTokensTransformsAndOrder) {
  std::vector<Entity> out = normalizePersonEntities(
      {E("NAME_1", "NAME", "es",
         {P("Ana Pérez", "fullName"), P("PEREZ", "fullName"), P("Ana Pérez", "x")}),
       E("NAME_2", "NAME", "es", {P("Ana Pérez")})});
  ASSERT_EQ(out.size(), 1u);
  // Four mentions go in and three remain, since joining the two entities drops a repeated one.
  // PEREZ matches Pérez because tokens are compared without case or accents.
  ASSERT_EQ(out[0].Parts.size(), 3u);
  EXPECT_EQ(out[0].Parts[2].Transform, "lastName");
  EXPECT_EQ(nameTokensIn("Smith's", "en"), std::vector<std::string>{"smith"});
  // The apostrophe in O'Neil belongs to the name, unlike the possessive ending removed from
  // Smith's.
  EXPECT_EQ(nameTokensIn("O'Neil", "en"), std::vector<std::string>{"o'neil"});
  // A single given name cannot be a full name, so the transform passed in is corrected.
  EXPECT_EQ(normalizePersonEntities({E("NAME_1", "NAME", "en", {P("Ana", "fullName")})})[0]
                .Parts[0]
                .Transform,
            "firstName");
  EXPECT_EQ(deriveNameTransform("Pérez, Juan", {"juan", "perez"}, "es"), "commaName");
  // The given name juan is absent, so two surnames together still count as lastName.
  EXPECT_EQ(deriveNameTransform("Pérez García", {"juan", "perez", "garcia"}, "es"), "lastName");
  EXPECT_EQ(deriveNameTransform("Dr. Juan Pérez", {"juan", "perez"}, "es"), "prefixLastName");
  // Text without a name word gives an empty transform.
  EXPECT_EQ(deriveNameTransform("...", {"juan"}, "es"), "");
  // Equal sort keys keep the input order: the first becomes the target.
  std::vector<Entity> tie = normalizePersonEntities(
      {E("NAME_1", "NAME", "es", {P("Ana Ruiz")}), E("NAME_2", "NAME", "es", {P("Ana Ruiz")})});
  ASSERT_EQ(tie.size(), 1u);
  EXPECT_EQ(tie[0].ID, "NAME_1");
}

}  // namespace
}  // namespace velisk::synthetic

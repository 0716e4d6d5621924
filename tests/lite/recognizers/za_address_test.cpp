/*
 * Checks how South African addresses are read and how names that belong to a street are told from
 * names of people. The address tests cut a text into tokens, ask a function about a token index
 * and turn the returned indexes back into text to compare. The street tests ask streetName about a
 * byte span, first on fixed sentences and then on random spans against PlainStreetName, which is
 * built on the two word walks defined here. The last test shows that answer at work, removing
 * findings from a list.
 */
#include "lite/recognizers/za_address.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "lite/recognizers/stages.h"
#include "lite/text/runes.h"

namespace velisk::lite {
namespace {

// Tokens carry byte offsets into s, so the same string has to be used when the offsets are turned
// back into text.
addrToks Tok(std::string_view s) { return addrTokens(s, 0, s.size()); }

// The text covered by tokens [first, last] of s.
std::string Cover(const std::string& s, const addrToks& t, int first, int last) {
  // Runs from the start of the first token to the end of the last, so the blanks between them, and
  // any bytes that made no token, are part of the result.
  return s.substr(t[first].s, t[last].e - t[first].s);
}

// Each text is asked about at token 0 only, so the match has to begin there. A box or bag needs
// its number, and its words cannot be mixed: PO Bag and Private Box are refused. A farm needs a
// name of one to three words, while its number and district may be missing.
TEST(AddrBoxOrFarm, StartsAndRefusals) {
  struct Case {
    std::string text;
    std::string want;  // "" for none
  } cases[] = {
      {"PO Box 1234, Sandton", "PO Box 1234"},
      {"P.O. Box 1234", "P.O. Box 1234"},
      {"Posbus 55", "Posbus 55"},
      {"Private Bag X1", "Private Bag X1"},
      {"Private Bag X1234", "Private Bag X1234"},
      {"Private Bag X 12345", "Private Bag X 12345"},
      {"Privaatsak X5", "Privaatsak X5"},
      {"Private Bag X  12", ""},  // the number must follow the X closely
      {"po box 12", ""},          // not capitalised
      {"PO Box 1234567", ""},     // more than six digits
      {"PO Box", ""},
      {"PO Bag 12", ""},
      {"Private Box 12", ""},
      {"Plaas Rietfontein 123, Distrik Pretoria", "Plaas Rietfontein 123, Distrik Pretoria"},
      {"Plaas Rietfontein", "Plaas Rietfontein"},
      {"Plaas Groot Klein Rietfontein Oos 5", ""},  // more than three name words
      {"Plaas 12", ""},
  };
  for (const auto& c : cases) {
    auto t = Tok(c.text);
    auto got = addrBoxOrFarmAt(t, 0);
    // first and last are both inclusive token indexes. No match reads as an empty string, which
    // the table uses for a refusal.
    EXPECT_EQ(got ? Cover(c.text, t, got->first, got->last) : "", c.want) << c.text;
  }
}

TEST(AddrPlaceRun, CutAfterSentenceEnd) {
  // The full stop ends the run although Then is capitalised like a place. Here end is one past the
  // last token, unlike the inclusive last of the box and farm result.
  auto t = Tok("Sandton. Then Foo");
  auto r = addrPlaceRun(t, 0);
  EXPECT_EQ(r.end, 1);
  EXPECT_EQ(r.count, 1);
  auto u = Tok("Cape Town Central");
  EXPECT_EQ(addrPlaceRun(u, 0).end, 3);
}

TEST(AddrPlacesAfter, KnownPlacesAndPostcodes) {
  // Four digits after a place may be any number, so without a comma before them they need a known
  // place or two places to count as a postcode. A refused postcode does not refuse the address:
  // Sandton is kept when "2196 is" runs on, and only the digits are dropped. Without a postcode,
  // the places kept are the known ones.
  struct Case {
    std::string tail;  // after the street "12 Main Road"
    std::string want;  // covered tail, "" for none
    bool postcode;
  } cases[] = {
      {", Sandton", ", Sandton", false},
      {", Sandton 2196", ", Sandton 2196", true},
      {", Foo, Bar 2196", ", Foo, Bar 2196", true},  // two places
      {", Foo 2196", "", false},                     // one unknown place, bare four digits
      {", Sandton, Foo", ", Sandton", false},        // known places only
      {", Sandton, Gauteng, 2196", ", Sandton, Gauteng, 2196", true},
      {", Foo, 2196", ", Foo, 2196", true},  // the comma form
      {", Cape Town, Western Cape", ", Cape Town, Western Cape", false},
      {", Foo 02196", ", Foo 02196", true},       // not four digits
      {", Sandton 2196 is", ", Sandton", false},  // the postcode must end the address
      {",Sandton", "", false},                    // no blank after the comma
      {" , Sandton", " , Sandton", false},        // spaces before the comma
      {", Sandton.", ", Sandton.", false},
  };
  for (const auto& c : cases) {
    std::string text = "12 Main Road" + c.tail;
    auto t = Tok(text);
    // 12, Main and Road are tokens 0, 1 and 2, so the tail is read from token 3, the comma.
    int road = 2;
    auto got = addrPlacesAfter(text, t, road + 1);
    // Cut from the end of Road rather than from the comma, so that blanks before the comma show up
    // in the result.
    std::string covered = got ? text.substr(t[road].e, t[got->last].e - t[road].e) : "";
    EXPECT_EQ(covered, c.want) << c.tail;
    if (got) {
      EXPECT_EQ(got->hasPostcode, c.postcode) << c.tail;
    }
  }
  // Only spaces may stand between the street and the comma.
  std::string text = "12 Main Road €, Sandton";
  // The euro sign makes no token, so by the tokens alone the comma seems to follow Road directly.
  // The function is given the text as well and has to look at the bytes between them.
  auto t = Tok(text);
  // Makes sure of that premise. If the sign became a token, the refusal below would prove nothing
  // about the gap.
  ASSERT_EQ(t[3].raw, ",");
  EXPECT_FALSE(addrPlacesAfter(text, t, 3));
}

TEST(StreetName, StreetsProvincesAndFarms) {
  // The cases show which evidence is enough. Avenue makes a street alone, but Lane needs a house
  // number before the name, and 1990 is read as a year. A province is enough in itself, and Plaas
  // before the name marks a farm.
  struct Case {
    std::string text;
    std::string name;  // the NAME finding, first occurrence
    bool street;
  } cases[] = {
      {"Meet me at Jan Smuts Avenue today", "Jan Smuts", true},
      {"Meet me at 12 Jan Smuts Lane", "Jan Smuts", true},
      {"Meet me at 12a Jan Smuts Lane", "Jan Smuts", true},
      {"It was 1990 Jan Smuts Lane", "Jan Smuts", false},  // a year, not a house number
      {"Meet me at Jan Smuts Lane", "Jan Smuts", false},
      {"Jan Smuts was born", "Jan Smuts", false},
      {"She lives in Western Cape", "Western Cape", true},
      {"Plaas Rietfontein", "Rietfontein", true},
      {"plaas Rietfontein", "Rietfontein", false},
      {"at Voortrekkerstraat", "Voortrekkerstraat", true},
      {"at Laan", "Laan", false},
      {"at Kerk Street", "Kerk Street", true},
      {"at Street", "Street", false},  // one word
      {"at Jan Smuts Rd. now", "Jan Smuts", true},
      {"Mr Jan Smuts avenue", "Jan Smuts", false},  // lower-case street word
      // Words part at any Unicode white space; the name is trimmed of it.
      {"at Kerk\u00A0Street", "Kerk\u00A0Street", true},
      {"at Kerk\u2003Street", "Kerk\u2003Street", true},
      {"at Kerk\vStreet", "Kerk\vStreet", true},
      {"at Kerk\x1FStreet", "Kerk\x1FStreet", false},  // a control, not a space
      {"at \u00A0Street\u00A0", "\u00A0Street\u00A0", false},
      {"at \u2003Kerk Street\n", "\u2003Kerk Street\n", true},
      {"She lives in \u00A0Western Cape ", "\u00A0Western Cape ", true},
      {"She lives in \xE2\x84\xAAwaZulu-Natal", "\xE2\x84\xAAwaZulu-Natal", true},  // Kelvin K
      {"at Élan Street", "Élan", true},
      {"at Jan Smuts Ávenue", "Jan Smuts", false},
      {"at Jan Smuts\tRoad", "Jan Smuts", true},
      {"Plaas Rietfontein", "Plaas Rietfontein", false},
      {"Ou Plaas Rietfontein", "Rietfontein", true},
      {"XPlaas Rietfontein", "Rietfontein", false},
      {"éPlaas Rietfontein", "Rietfontein", false},  // a letter before the word
      {"1Plaas Rietfontein", "Rietfontein", true},
      {"\xFFPlaas Rietfontein", "Rietfontein", true},
  };
  for (const auto& c : cases) {
    // Takes the first occurrence, so a name that also appears earlier in its sentence would test
    // the wrong span.
    size_t start = c.text.find(c.name);
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(streetName(c.text, start, start + c.name.size()), c.street) << c.text;
  }
  // Every ASCII byte between the words: two words exactly when it is white space.
  for (int b = 1; b < 0x80; ++b) {
    // Street counts only as the second of two words and is not among the endings that may be
    // joined to a name, so the answer depends on whether the byte between parts them. The comma
    // after the name leaves no next word that could decide instead.
    const std::string name = "Kerk" + std::string(1, static_cast<char>(b)) + "Street";
    const std::string text = "at " + name + ",";
    EXPECT_EQ(streetName(text, 3, 3 + name.size()), runes::IsSpace(static_cast<char32_t>(b))) << b;
  }
}

// nextWord, prevWord and startsUpperLetter as defined over code points.
std::string_view NextWordByRunes(std::string_view text, size_t pos) {
  // pos is the byte just after the name, and exactly one blank or tab is stepped over. With two
  // blanks the walk stops at once and the word is empty.
  if (pos >= text.size() || (text[pos] != ' ' && text[pos] != '\t')) return {};
  size_t i = pos + 1;
  while (i < text.size()) {
    auto r = base::utf8::Decode(text, i);
    // Full stops and hyphens belong to the word, so "Rd." comes back with its stop and the caller
    // has to take it off. A digit ends the word.
    if (!runes::IsLetter(r.cp) && r.cp != '.' && r.cp != '-') break;
    i += r.len;
  }
  return text.substr(pos + 1, i - pos - 1);
}

std::string_view PrevWordByRunes(std::string_view text, size_t pos) {
  // Stricter than the walk forwards: only a space may stand before the name, not a tab. A position
  // past the end gives an empty word.
  if (pos == 0 || pos > text.size() || text[pos - 1] != ' ') return {};
  size_t i = pos - 1;
  while (i > 0) {
    auto r = base::utf8::DecodeLast(text, i);
    // Only letters are taken, so "1Plaas" gives Plaas while "éPlaas" gives the whole of éPlaas. A
    // byte that is not valid UTF-8 is no letter and ends the word as well.
    if (!runes::IsLetter(r.cp)) break;
    i -= r.len;
  }
  return text.substr(i, pos - 1 - i);
}

TEST(StreetName, WordsAreThoseOfCodePoints) {
  // The marks @, [, ` and { are the direct neighbours of A, Z, a and z, where a range check off by
  // one would show. The stray bytes are broken UTF-8, the combining accent is no letter, and the
  // Kelvin sign is a letter beyond ASCII whose lower case is an ASCII k.
  const std::vector<std::string> pieces = {"Jan",
                                           "straat",
                                           "a",
                                           "Z",
                                           "É",
                                           "é",
                                           "ß",
                                           " ",
                                           " ",
                                           "\t",
                                           "\n",
                                           ".",
                                           "-",
                                           "1",
                                           "@",
                                           "[",
                                           "`",
                                           "{",
                                           "\xC3",
                                           "\xFF",
                                           "\xCC\x81",
                                           "\u00A0",
                                           "\xE2\x84\xAA",
                                           "İ"};
  std::mt19937 rng(5);
  for (int i = 0; i < 4000; ++i) {
    std::string t;
    for (int k = 0, n = 1 + static_cast<int>(rng() % 10); k < n; ++k)
      t += pieces[rng() % pieces.size()];
    // Goes up to and including the size, where nothing is left to read, and through offsets inside
    // a character, so the functions must agree with the walks on such positions too.
    for (size_t p = 0; p <= t.size(); ++p) {
      ASSERT_EQ(nextWord(t, p), NextWordByRunes(t, p)) << t << " at " << p;
      ASSERT_EQ(prevWord(t, p), PrevWordByRunes(t, p)) << t << " at " << p;
      ASSERT_EQ(startsUpperLetter(std::string_view(t).substr(p)),
                runes::StartsUpper(std::string_view(t).substr(p)))
          << t << " at " << p;
    }
  }
}

// The street-name test written plainly over code points: each word lowered
// by runes::Lower, the words around the name found by the walks above.
bool PlainStreetName(std::string_view text, size_t start, size_t end) {
  static const std::set<std::string, std::less<>> provinces = {
      "gauteng",    "western cape", "eastern cape", "northern cape", "kwazulu-natal",
      "free state", "limpopo",      "mpumalanga",   "north west",    "wes-kaap",
      "oos-kaap",   "noord-kaap",   "vrystaat",     "noordwes"};
  // Words that make a street without a house number. Apart from the joined endings below, they
  // have to be a word of their own.
  static const std::set<std::string, std::less<>> streetWords = {
      "street", "road",     "rd",   "avenue", "ave",    "drive", "boulevard",
      "blvd",   "crescent", "cres", "rylaan", "straat", "laan",  "singel"};
  // Words that are enough only with a house number before the name, as they also follow names in
  // other uses: "12 Jan Smuts Lane" is a street, "Jan Smuts Lane" is not.
  static const std::set<std::string, std::less<>> houseNumberWords = {
      "lane", "ln",    "close", "way",  "court", "ct",     "place",   "terrace", "gardens", "grove",
      "hill", "park",  "row",   "walk", "mews",  "parade", "highway", "parkway", "circle",  "trail",
      "rise", "green", "gate",  "view", "wharf", "quay",   "square",  "st",      "weg"};
  auto cutDot = [](std::string s) {
    // Takes off a single full stop, so "rd." is found as rd but "rd.." is not.
    if (s.ends_with('.')) s.pop_back();
    return s;
  };
  // The trimmed name is used for the province and for the last word. The words around it are still
  // found from the untrimmed start and end.
  const std::string_view t = runes::TrimSpace(text.substr(start, end - start));
  if (provinces.contains(runes::Lower(t))) return true;
  size_t last = 0;
  bool spaced = false;
  for (size_t i = 0; i < t.size();) {
    const auto r = base::utf8::Decode(t, i);
    i += r.len;
    // After the loop, last is where the final word begins. The ends are already trimmed, so any
    // white space met here stands between two words.
    if (runes::IsSpace(r.cp)) spaced = true, last = i;
  }
  if (t.empty()) return false;
  const std::string_view w = t.substr(last);
  if (runes::StartsUpper(w)) {
    const std::string lw = runes::Lower(w);
    // The street word must have another word before it inside the name: Kerk Street passes, Street
    // alone does not.
    if (spaced && streetWords.contains(cutDot(lw))) return true;
    for (std::string_view suffix : {"straat", "rylaan", "laan", "singel"}) {
      // Asks for three more characters than the ending, counted as code points: Langlaan has 8
      // against 4 + 3 and passes, Laan has 4 and does not.
      if (lw.ends_with(suffix) && runes::Count(lw) >= runes::Count(suffix) + 3) return true;
    }
  }
  // Read from the untrimmed end. If the span already holds the blank behind the name, no blank
  // follows it and the word is empty.
  const std::string_view x = NextWordByRunes(text, end);
  if (!x.empty() && runes::StartsUpper(x)) {
    const std::string key = cutDot(runes::Lower(x));
    if (streetWords.contains(key)) return true;
    // houseNumberBefore is the function streetName's own module offers, not a second version of
    // it, so this comparison does not check it. The fixed cases with 12, 12a and 1990 do.
    if (houseNumberWords.contains(key) && houseNumberBefore(text, start)) return true;
  }
  // Compared as it stands, without lowering: plaas and PLAAS do not mark a farm.
  return PrevWordByRunes(text, start) == "Plaas";
}

TEST(StreetName, AnswersAsThePlainTestOnRandomSpans) {
  // Besides street words in several cases, the list has the control bytes 0x08 and 0x0E, which lie
  // on either side of the ASCII white space 0x09 to 0x0D, wider Unicode spaces, letters whose
  // lower case has another length in bytes, and one very long word with a street ending.
  const std::vector<std::string> pieces = {"Jan",
                                           "Smuts",
                                           "Street",
                                           "STREET",
                                           "Rd.",
                                           "Lane",
                                           "lane",
                                           "Avenue",
                                           "Kerkstraat",
                                           "Langlaan",
                                           "Laan",
                                           "Gauteng",
                                           "GAUTENG",
                                           "North",
                                           "West",
                                           "KwaZulu-Natal",
                                           "\xE2\x84\xAAwaZulu-Natal",
                                           "WES-KAAP",
                                           "Plaas",
                                           "xPlaas",
                                           "éPlaas",
                                           "Élan",
                                           "é",
                                           "ß",
                                           "İ",
                                           "12",
                                           "12a",
                                           "1990",
                                           "A",
                                           "Z",
                                           "@",
                                           "[",
                                           ".",
                                           ",",
                                           "-",
                                           "\xC3",
                                           "\xFF",
                                           " ",
                                           " ",
                                           " ",
                                           "\t",
                                           "\n",
                                           "\r",
                                           "\v",
                                           "\f",
                                           "\x08",
                                           "\x0E",
                                           "\x7F",
                                           "\u00A0",
                                           "\u2003",
                                           "Voortrekkerstraatvoortrekkerstraatvoortrekkerstraat"};
  std::mt19937 rng(17);
  int streets = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int k = 0, n = 1 + static_cast<int>(rng() % 12); k < n; ++k) {
      text += pieces[rng() % pieces.size()];
    }
    for (int k = 0; k < 40; ++k) {
      // No piece is empty and at least one is added, so the size is never zero. b lies between a +
      // 1 and the size, which gives a span of at least one byte that may cut through a word or a
      // character.
      const size_t a = rng() % text.size(), b = a + 1 + rng() % (text.size() - a);
      const bool plain = PlainStreetName(text, a, b);
      streets += plain ? 1 : 0;
      ASSERT_EQ(streetName(text, a, b), plain) << "[" << a << ", " << b << ") of: " << text;
    }
  }
  EXPECT_GT(streets, 1000);  // the spans do hold streets
}

// The list is changed in place and the findings that stay keep their order.
TEST(DropStreetNames, OnlyNameFindingsInStreets) {
  std::string text = "Jan Smuts Avenue and Jan Smuts";
  auto make = [&](std::string type, int64_t s, int64_t e) {
    Finding f;
    f.Type = std::move(type);
    f.Start = s;
    f.End = e;
    return f;
  };
  // The text has 30 bytes. The first name is followed by Avenue and goes, while the ORG on the
  // same span stays because of its type. The name at 21 has no street around it. The last two
  // spans, one ending at 999 and one empty, are left as they are and must not be used to cut the
  // text.
  std::vector<Finding> found = {make("NAME", 0, 9), make("ORG", 0, 9), make("NAME", 21, 30),
                                make("NAME", 25, 999), make("NAME", 9, 9)};
  dropStreetNames(text, found);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].Type, "ORG");
  EXPECT_EQ(found[1].Start, 21);
  EXPECT_EQ(found[2].End, 999);  // invalid spans stay
}

}  // namespace
}  // namespace velisk::lite

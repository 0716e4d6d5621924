#include "lite/recognizers/addr_tokens.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "lite/text/runes.h"

namespace velisk::lite {
namespace {

addrToks Tok(std::string_view s) { return addrTokens(s, 0, s.size()); }

// The raw texts of a line's tokens joined with "|".
std::string Raws(const std::string& s) {
  std::string out;
  for (const auto& t : Tok(s)) (out += out.empty() ? "" : "|") += t.raw;
  return out;
}

// Index of the token whose raw text is r.
int At(const addrToks& t, const std::string& r) {
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].raw == r) return static_cast<int>(i);
  }
  return -1;
}

TEST(AddrTokens, KindsKeysAndOffsets) {
  struct Case {
    std::string text;
    char kind;
    std::string key;
    bool dot;
  } cases[] = {
      {"SW1A", 'w', "sw1a", false}, {"12B", 'n', "12b", false}, {"3º", 'n', "3º", false},
      {"s/n", 'w', "s/n", false},   {"S/N.", 'w', "s/n", true}, {"Avda.", 'w', "avda", true},
      {"d'Alsace", 'w', "d'alsace", false}, {"P.º", 'w', "p.º", false}, {"c/", 'w', "c/", false},
      {"KwaZulu-Natal", 'w', "kwazulu-natal", false}, {"ÁVILA", 'w', "ávila", false},
      {",", 'p', ",", false},       {"–", 'p', "–", false},
  };
  for (const auto& c : cases) {
    auto t = Tok(c.text);
    ASSERT_EQ(t.size(), 1u) << c.text;
    EXPECT_EQ(t[0].kind, c.kind) << c.text;
    EXPECT_EQ(t[0].key, c.key) << c.text;
    EXPECT_EQ(t[0].dot, c.dot) << c.text;
  }
  // Offsets are into the whole text; blanks, CR, lone dots and symbols are skipped.
  std::string text = "xx Calle\r Mayor . 5 € 28013";
  auto t = addrTokens(text, 3, text.size());
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(text.substr(t[1].s, t[1].e - t[1].s), "Mayor");
  EXPECT_EQ(t[0].raw, "Calle");
  EXPECT_EQ(Raws("X1234 Private Bag X1"), "X|1234|Private|Bag|X1");
  EXPECT_EQ(Raws("1000-001 Lisboa"), "1000|-|001|Lisboa");
}

// The tokenizer walks by hand what this expression matches, leftmost first.
std::vector<std::pair<int, int>> ExpressionSpans(const std::string& text) {
  static const RE2 re(R"(\b[A-Z]{1,2}\d[A-Z\d]?\b|\d+(?:\.?[ºª°]|\p{L}{1,2})?|[sS]/[nN]\.?|[cC]/|)"
                      R"([\p{L}ºª][\p{L}\p{M}'’ºª\-\.]*|[,·\-–/()|:;])");
  std::vector<std::pair<int, int>> out;
  re2::StringPiece in(text), m;
  size_t pos = 0;
  while (pos < text.size() && re.Match(in, pos, text.size(), RE2::UNANCHORED, &m, 1)) {
    const int s = static_cast<int>(m.data() - text.data());
    out.emplace_back(s, s + static_cast<int>(m.size()));
    pos = static_cast<size_t>(out.back().second);
  }
  return out;
}

std::vector<std::pair<int, int>> TokenSpans(const std::string& text) {
  std::vector<std::pair<int, int>> out;
  for (const auto& t : addrTokens(text, 0, text.size())) out.emplace_back(t.s, t.e);
  return out;
}

TEST(AddrTokens, SpansAreThoseOfTheTokenExpression) {
  // Every string of up to three of these pieces, then random longer ones:
  // capitals around digits, ordinals, s/n and c/, marks, apostrophes,
  // non-letter symbols, an underscore and invalid bytes.
  const std::vector<std::string> pieces = {
      "A", "Z", "b", "s", "S", "c", "n", "N", "1", "9", "/", ".", "º", "ª", "°", "-", "'", "’", "·",
      "–", "_", " ", "é", "\xCC\x81", "\xFF", "\xC3", "Ω", "²", "€", ",", "\t", "\"",
      // capitals whose lower case takes as many bytes, fewer or more
      "É", "\xE2\x84\xAA", "Ⱥ"};
  std::vector<std::string> texts = {"", "SW1A 1AA", "12.º B", "s/n.", "C/Mayor", "X1234 Bag X1"};
  for (const auto& a : pieces) {
    for (const auto& b : pieces) {
      for (const auto& c : pieces) texts.push_back(a + b + c);
    }
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::string t;
    for (int k = 0, n = 4 + static_cast<int>(rng() % 6); k < n; ++k)
      t += pieces[rng() % pieces.size()];
    texts.push_back(t);
  }
  for (const auto& t : texts) ASSERT_EQ(TokenSpans(t), ExpressionSpans(t)) << t;
  // Kinds, keys and marks as read again from each token's raw text, with
  // every line's keys held by one list.
  addrToks toks;
  for (const auto& t : texts) {
    addrTokensInto(t, 0, t.size(), toks);
    for (const auto& tok : toks) {
      const std::string_view raw = tok.raw;
      const char32_t cp = base::utf8::Decode(raw, 0).cp;
      const char kind = addrUKOutward(raw)                                ? 'w'
                        : raw[0] >= '0' && raw[0] <= '9'                  ? 'n'
                        : runes::IsLetter(cp) || cp == U'º' || cp == U'ª' ? 'w'
                                                                          : 'p';
      ASSERT_EQ(tok.kind, kind) << t << " | " << raw;
      std::string key = runes::Lower(raw);
      const bool dot = kind == 'w' && key.ends_with('.');
      while (kind == 'w' && key.ends_with('.')) key.pop_back();
      ASSERT_EQ(tok.key, key) << t << " | " << raw;
      ASSERT_EQ(tok.dot, dot) << t << " | " << raw;
      ASSERT_EQ(tok.capital(), kind == 'w' && runes::StartsUpper(raw)) << t << " | " << raw;
    }
  }
}

TEST(AddrTokens, CapitalAndAcronym) {
  EXPECT_TRUE(Tok("Élan")[0].capital());
  EXPECT_FALSE(Tok("élan")[0].capital());
  EXPECT_FALSE(Tok("12B")[0].capital());
  EXPECT_TRUE(Tok("SW1A")[0].capital());
  for (const char* a : {"USA", "EEUU", "CDMX", "ÑU"}) EXPECT_TRUE(addrAcronym(a)) << a;
  for (const char* a : {"U", "ABCDE", "Usa", "12", "1-2"}) EXPECT_FALSE(addrAcronym(a)) << a;
}

TEST(AddrNameRun, CountsNamesAndSkipsConnectors) {
  struct Case {
    std::string text;
    int end, count;
  } cases[] = {
      {"Mayor 5", 1, 1},
      {"de la Paix 3", 3, 1},                 // leading connectors passed over
      {"5 de Mayo 12", 3, 1},                 // a number before a connector and a name
      {"16 de Septiembre", 3, 1},
      {"12 de mayo", 0, 0},                   // nothing capitalised after the connector
      {"d'Alsace 4", 1, 1},                   // elided article glued to a name counts
      {"Mayor de", 1, 1},                     // trailing connector not part of the run
      {"London SW1A 1AA", 1, 1},              // UK postcode stops the run
      {"Salud de EEUU", 1, 1},                // connector before an acronym stops
      {"A B C D E F G H", 7, 7},              // at most 7 tokens
      {"rue", 0, 0},
  };
  for (const auto& c : cases) {
    auto r = addrNameRun(Tok(c.text), 0);
    EXPECT_EQ(r.end, c.end) << c.text;
    EXPECT_EQ(r.count, c.count) << c.text;
  }
  // Run from the middle of a line never passes its end.
  auto t = Tok("Calle Gran");
  EXPECT_EQ(addrNameRun(t, 1).end, 2);
  EXPECT_EQ(addrNameRun(t, 2).count, 0);
}

TEST(AddrNumberAt, HouseNumbersVersusPostcodes) {
  struct Case {
    std::string text;
    int want;  // index, -1 for none
  } cases[] = {
      {"12", 0},         {", 12", 1},       {"nº 12", 1},      {", Nº 7", 2},
      {"28013 Madrid", -1},                 // a postcode followed by its town
      {"12 Madrid", 0},  {"114 55", 0},     // short numbers are always house numbers
      {"28013", 0},      {"1234567", -1},   {"s/n", 0},        {"SN", 0},
      {"Madrid", -1},    {"", -1},
  };
  for (const auto& c : cases) {
    auto got = addrNumberAt(Tok(c.text), 0);
    EXPECT_EQ(got.value_or(-1), c.want) << c.text;
  }
}

TEST(AddrPostcodeAt, Shapes) {
  struct Case {
    std::string text;
    int want;
  } cases[] = {
      {"28013", 0},     {"1000-001", 2},  {"01310-100", 2}, {"1000 - 001", 0},
      {"114 55", 1},    {"SW1A 1AA", 1},  {"M1 1AE", 1},    {"CP 28013", 1},
      {"C.P.: 28013", 2}, {"CEP 01310-100", 3}, {"CP", -1},   {"123", -1},
      {"123456", -1},   {"SW1A", -1},     {"Madrid", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(addrPostcodeAt(Tok(c.text), 0).value_or(-1), c.want) << c.text;
  }
  EXPECT_FALSE(addrPostcodeAt(Tok("28013"), 1));
}

TEST(AddrTownAt, Endings) {
  struct Case {
    std::string text;
    int want;
  } cases[] = {
      {"Madrid", 0},          {"San Sebastián de los Reyes", 4}, {"Sevilla (Sevilla)", 3},
      {"Lyon - FR", 2},       {"Madrid, Esp.", 2},  {"Madrid, E. EU.", 3},
      {"Madrid, España", 0},  {"madrid", -1},       {"28013", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(addrTownAt(Tok(c.text), 0).value_or(-1), c.want) << c.text;
  }
}

TEST(AddrDetails, ConsumedAndStopping) {
  struct Case {
    std::string text;  // street number first, then the details
    std::string last;  // raw of the last consumed token ("5" when nothing)
  } cases[] = {
      {"5, 3º Izq, 28013 Madrid", "Izq"},
      {"5-7", "7"},
      {"5 -  7", "5"},           // at most one blank after the connector
      {"3 y B", "B"},
      {"5 B", "B"},
      {"5 b", "5"},              // a lower-case letter ends the details
      {"5 28013", "5"},          // a five-digit number ends them
      {"5 bis", "bis"},
      {"5, piso 2, puerta 3", "3"},
      {"5, Madrid", "5"},        // a pending comma stays outside
      {"5 1 2 3 4 6 7 8 9 10", "9"},  // at most 8 items
  };
  for (const auto& c : cases) {
    auto t = Tok(c.text);
    int got = addrDetailsAfter(t, 0);
    EXPECT_EQ(t[got].raw, c.last) << c.text;
  }
}

TEST(AddrNeighborhood, ColoniaAndDashedNames) {
  struct Case {
    std::string text;
    std::string last;
  } cases[] = {
      {"10 Col. Roma", "Roma"},
      {"10, Colonia Roma Norte", "Norte"},
      {"10 Col Roma", "10"},                  // no full stop, only three letters
      {"5 - Centro, 28013 Madrid", "Centro"},
      {"5 - Centro 28013", "5"},              // the dashed name must end in a comma
      {"10 Barrio", "10"},
  };
  for (const auto& c : cases) {
    auto t = Tok(c.text);
    EXPECT_EQ(t[addrNeighborhoodAfter(t, 0)].raw, c.last) << c.text;
  }
}

TEST(AddrPostcodeTownAfter, Tails) {
  struct Case {
    std::string text;  // tail after the street
    std::string last;  // "" for none
  } cases[] = {
      {", 28013 Madrid", "Madrid"},
      {" - 28013, Madrid", "Madrid"},
      {", 28013", "28013"},         // a five-digit postcode alone
      {", 1998", ""},               // four digits alone are not a postcode tail
      {", 1998, Sandton", "Sandton"},
      {", CP 1998", "1998"},        // a labelled postcode stands alone
      {", Madrid 28013", "28013"},
      {", Springfield, IL 62701", "62701"},
      {", Sandton 2196", ""},       // a four-digit number right after the town
      {", Sandton, 2196", "2196"},
      {", London SW1A 1AA", "1AA"},
      {", Sandton", ""},
  };
  for (const auto& c : cases) {
    auto t = Tok(c.text);
    auto got = addrPostcodeTownAfter(t, 0);
    EXPECT_EQ(got ? t[*got].raw : "", c.last) << c.text;
  }
}

TEST(AddrPostcodeLine, WholeLines) {
  struct Case {
    std::string line;
    std::string span;  // "" when the line is no postcode line
  } cases[] = {
      {"28013 Madrid", "28013 Madrid"},
      {"28013 Madrid, España", "28013 Madrid"},
      {"1000-001 Lisboa", "1000-001 Lisboa"},
      {"01310-100 São Paulo", "01310-100 São Paulo"},
      {"114 55 Stockholm", "114 55 Stockholm"},
      {"SW1A 1AA London", "SW1A 1AA London"},
      {"London SW1A 1AA", "London SW1A 1AA"},
      {"Springfield, IL 62701", "Springfield, IL 62701"},
      {"Madrid 28013", ""},         // no state code or inward code
      {"2196 Sandton", ""},         // a single four-digit postcode refuses the line
      {"28013 Madrid está lejos", ""},
      {"28013", ""},                // one token
      {"1 2 3 4 5 6 7 8 9 10", ""},
  };
  for (const auto& c : cases) {
    auto t = Tok(c.line);
    auto got = addrPostcodeLine(t);
    EXPECT_EQ(got ? c.line.substr(got->start, got->end - got->start) : "", c.span) << c.line;
  }
  EXPECT_TRUE(addrStartsWithPostcode(Tok("28013")));
  EXPECT_TRUE(addrStartsWithPostcode(Tok("2196 Sandton")));
  EXPECT_TRUE(addrStartsWithPostcode(Tok("28013 Madrid")));
  EXPECT_FALSE(addrStartsWithPostcode(Tok("28013 vecinos")));
  EXPECT_FALSE(addrStartsWithPostcode(Tok("Madrid")));
}

TEST(AddrLineEnds, PunctuationAndACountry) {
  auto t = Tok("28013 Madrid, España");
  EXPECT_TRUE(addrLineEnds(t, At(t, "Madrid")));
  EXPECT_TRUE(addrLineEnds(t, At(t, "España")));
  EXPECT_FALSE(addrLineEnds(t, At(t, "28013")));
  auto u = Tok("Madrid, España, UE");
  EXPECT_FALSE(addrLineEnds(u, 0));
}

}  // namespace
}  // namespace velisk::lite

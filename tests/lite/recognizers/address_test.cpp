#include "lite/recognizers/address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

#include "base/context.h"
#include "growth.h"
#include "lite/engine.h"

namespace velisk::lite {
namespace {

// The street findings of a text as "text@score".
std::vector<std::string> Streets(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& f : addrFindings(text)) {
    if (f.Source != "regex:street") continue;
    EXPECT_EQ(f.Text, text.substr(f.Start, f.End - f.Start));
    EXPECT_EQ(f.Type, "ADDRESS");
    out.push_back(f.Text + "@" + std::to_string(f.Score).substr(0, 4));
  }
  return out;
}

using V = std::vector<std::string>;

TEST(AddressStreets, ExampleLines) {
  struct Case {
    std::string text;
    V want;
  } cases[] = {
      {"Calle Mayor 5, 3º Izq, 28013 Madrid", {"Calle Mayor 5, 3º Izq, 28013 Madrid@0.80"}},
      {"Vivo en C/ Gran Vía 12, 2º B.", {"C/ Gran Vía 12, 2º B.@0.65"}},
      {"Calle 10 Nº 23", {"Calle 10 Nº 23@0.65"}},
      {"Calle 5 de Mayo 12", {"Calle 5 de Mayo 12@0.65"}},
      {"12 bis, rue de la Paix", {"12 bis, rue de la Paix@0.65"}},
      {"12, rue de la Paix", {"12, rue de la Paix@0.65"}},
      {"rue de la Paix", {}},
      {"Am Markt 5, Berlin", {"Am Markt 5@0.65"}},
      {"Am Markt 5 Berlin", {}},  // a capitalised word follows the number
      {"Am Montag 5", {}},        // a common noun, not a street
      {"An der Alster 12", {"An der Alster 12@0.65"}},
      {"Unter den Linden 77", {"Unter den Linden 77@0.65"}},
      {"Hauptstr. 5", {"Hauptstr. 5@0.65"}},
      {"Alte Hauptstraße 12", {"Alte Hauptstraße 12@0.65"}},
      {"Hauptstraße", {}},
      {"Berliner Straße 5", {"Berliner Straße 5@0.65"}},
      {"Oxford Street 5", {}},
      {"Kungsgatan 12, 114 55 Stockholm", {"Kungsgatan 12, 114 55 Stockholm@0.80"}},
      {"Flat 3, Rose Court, 12 High Street", {"Flat 3, Rose Court, 12 High Street@0.65"}},
      {"Flat 3, 12 High Street", {"Flat 3, 12 High Street@0.65"}},
      {"Apt B 12 Main Street", {"Apt B 12 Main Street@0.65"}},
      {"Rose Court, 12 High Street", {"12 High Street@0.65"}},  // no unit before it
      {"221B Baker Street", {"221B Baker Street@0.65"}},
      {"10 Downing Street, London SW1A 2AA", {"10 Downing Street, London SW1A 2AA@0.80"}},
      {"3 apples street", {}},
      {"apt 4, 12 lower street", {"apt 4, 12 lower street@0.65"}},
      {"10:30 Baker Street", {}},
      {"Av. 5 de Mayo 10, Col. Roma", {"Av. 5 de Mayo 10, Col. Roma@0.65"}},
      // Streets and farms without a digit on their line.
      {"Calle Mayor s/n", {"Calle Mayor s/n@0.65"}},
      {"Calle Mayor s/n, Madrid", {"Calle Mayor s/n@0.65"}},
      {"Calle Mayor, SN", {"Calle Mayor, SN@0.65"}},
      {"Plaas Rietfontein", {"Plaas Rietfontein@0.65"}},
      {"PLAAS Rietfontein, Brits", {"PLAAS Rietfontein@0.65"}},
      {"Av 5 de Mayo 10", {}},  // an abbreviation without its full stop
      {"Rua Augusta 100, 1100-053 Lisboa", {"Rua Augusta 100, 1100-053 Lisboa@0.80"}},
      {"Via Roma 1, 00100 Roma (RM)", {"Via Roma 1, 00100 Roma (RM)@0.80"}},
      {"PO Box 1234", {"PO Box 1234@0.65"}},
      {"po box 12", {}},
      {"PO Box 1234567", {}},
      {"PO Box 1234, Sandton.", {"PO Box 1234, Sandton@0.75"}},
      {"12 Main Road, Sandton, Gauteng, 2196", {"12 Main Road, Sandton, Gauteng, 2196@0.80"}},
      {"Plaas Rietfontein 123, Distrik Pretoria", {"Plaas Rietfontein 123, Distrik Pretoria@0.65"}},
      {"Calle Mayor 5 o Calle Luna 3", {"Calle Mayor 5@0.65", "Calle Luna 3@0.65"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Streets(c.text), c.want) << c.text;
}

TEST(AddressBlocks, StreetAndPostcodeLines) {
  std::string text = "Calle Mayor 5\n28013 Madrid\n";
  auto found = addrFindings(text);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].Source, "regex:street");
  EXPECT_DOUBLE_EQ(found[0].Score, 0.65);
  EXPECT_EQ(found[1].Source, "regex:postcode_town");
  EXPECT_EQ(found[1].Text, "28013 Madrid");
  EXPECT_DOUBLE_EQ(found[1].Score, 0.6);
  EXPECT_EQ(found[2].Source, "regex:address_block");
  EXPECT_EQ(found[2].Text, "Calle Mayor 5\n28013 Madrid");
  EXPECT_DOUBLE_EQ(found[2].Score, 0.85);
  EXPECT_EQ(found[2].Roles.at("street"), "Calle Mayor 5");
  EXPECT_EQ(found[2].Roles.at("postcodeCity"), "28013 Madrid");

  struct Case {
    std::string text;
    std::string block;  // "" for none
  } cases[] = {
      {"Calle Mayor 5\n\n28013 Madrid", "Calle Mayor 5\n\n28013 Madrid"},
      {"Calle Mayor 5\n\n\n28013 Madrid", ""},  // two empty lines
      {"Calle Mayor 5\nMadrid\n28013", "Calle Mayor 5\nMadrid\n28013"},
      {"Calle Mayor 5\r\nMadrid\r\n28013 \r\n", "Calle Mayor 5\r\nMadrid\r\n28013"},
      {"Calle Mayor 5\nHola amigo\n28013 Madrid", ""},
      {"Calle Mayor 5\nA\nB\nC\n28013 Madrid", ""},       // more than three lines below
      {"Calle Mayor 5, 28013 Madrid\n28013 Madrid", ""},  // the street already closed
      {"PO Box 1234\n2196 Sandton", "PO Box 1234\n2196 Sandton"},
      // Town lines without a digit between the street and its postcode.
      {"Calle Mayor 5\nMadrid\nEspaña\n28013 Madrid",
       "Calle Mayor 5\nMadrid\nEspaña\n28013 Madrid"},
      {"Calle Mayor s/n\nMadrid\nEspaña\n28013 Madrid",
       "Calle Mayor s/n\nMadrid\nEspaña\n28013 Madrid"},
      {"Plaas Rietfontein\nBrits\nNoordwes\n0250 Brits",
       "Plaas Rietfontein\nBrits\nNoordwes\n0250 Brits"},
  };
  for (const auto& c : cases) {
    std::string got;
    for (const auto& f : addrFindings(c.text)) {
      if (f.Source == "regex:address_block") got = f.Text;
    }
    EXPECT_EQ(got, c.block) << c.text;
  }
}

TEST(AddressBlocks, ComeOutInTextOrderAfterLines) {
  std::string text =
      "Calle A 1\n28001 Madrid\nCalle B 2\n08001 Barcelona\nCalle C 3\n46001 Valencia";
  std::vector<std::string> order;
  for (const auto& f : addrFindings(text))
    order.push_back(f.Source.substr(6) + ":" + f.Text.substr(0, 7));
  EXPECT_EQ(order, (V{"street:Calle A", "postcode_town:28001 M", "street:Calle B",
                      "postcode_town:08001 B", "street:Calle C", "postcode_town:46001 V",
                      "address_block:Calle A", "address_block:Calle B", "address_block:Calle C"}));
}

TEST(AddressBlocks, NothingCarriesOverFromTheTextBefore) {
  // The line ring keeps its room from text to text: a street left open at
  // the end of one text, on a short or a long line, closes nothing in the next.
  auto summary = [](std::string_view text) {
    std::string out;
    for (const auto& f : addrFindings(text)) {
      out += f.Source + ":" + std::to_string(f.Start) + "-" + std::to_string(f.End) + ";";
    }
    return out;
  };
  const std::string next = "28013 Madrid\nCalle Luna 2\n08001 Barcelona";
  const std::string alone = summary(next);
  EXPECT_EQ(alone,
            "regex:postcode_town:0-12;regex:street:13-25;regex:postcode_town:26-41;"
            "regex:address_block:13-41;");
  for (const std::string& before :
       {std::string("Calle Mayor 5"), std::string(5000, 'a') + " Calle Mayor 5\nx"}) {
    summary(before);
    EXPECT_EQ(summary(next), alone) << before.size();
  }
}

TEST(AddressBlocks, LinesWithoutACueWalkedAsLinesWithOne) {
  // Lines that give nothing, written once without a cue (walked past when no
  // street is open above) and once with a digit in the same place (read
  // line by line): the findings must not tell the two apart.
  const std::vector<std::string> lines = {
      "Calle Mayor 5",   "Calle Mayor s/n",      "28013 Madrid",      "Madrid",
      "España",          "PO Box 1234",          "2196 Sandton",      "10 Downing Street",
      "London SW1A 2AA", "Plaas Rietfontein",    "0250 Brits",        "",
      "hola amigo %",    "we met there % times", "and so on % more\r"};
  auto summary = [](std::string_view text) {
    std::string out;
    for (const auto& f : addrFindings(text)) {
      out += f.Source + ":" + std::to_string(f.Start) + "-" + std::to_string(f.End) + ":" +
             std::to_string(f.Score) + ":" + f.Text + ":";
      for (const auto& [role, value] : f.Roles) out += role + "=" + value + ",";
      out += ";";
    }
    return out;
  };
  std::mt19937 rng(23);
  int blocks = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (int k = 0, n = 1 + static_cast<int>(rng() % 14); k < n; ++k) {
      text += lines[rng() % lines.size()];
      if (k + 1 < n) text += '\n';
    }
    std::string with_cue = text;
    std::replace(text.begin(), text.end(), '%', 'x');
    std::replace(with_cue.begin(), with_cue.end(), '%', '7');
    const std::string got = summary(text);
    ASSERT_EQ(got, summary(with_cue)) << text;
    blocks += got.find("address_block") != std::string::npos;
  }
  EXPECT_GT(blocks, 500);
}

TEST(AddressPostcodes, PatternAnywhere) {
  std::string text = "Send it to 10 Downing Street, London SW1A 2AA or CEP 01310-100, 1000-001.";
  V got;
  for (const auto& f : addrFindings(text)) {
    if (f.Source == "regex:postcode") {
      EXPECT_DOUBLE_EQ(f.Score, 0.5);
      got.push_back(f.Text);
    }
  }
  EXPECT_EQ(got, (V{"SW1A 2AA", "CEP 01310-100", "1000-001"}));
}

TEST(AddressLines, PostcodeLinesAlone) {
  for (const char* line :
       {"SW1A 1AA London", "114 55 Stockholm", "Springfield, IL 62701", "01310-100 São Paulo"}) {
    bool found = false;
    for (const auto& f : addrFindings(line)) found |= f.Source == "regex:postcode_town";
    EXPECT_TRUE(found) << line;
  }
  EXPECT_TRUE(addrFindings("Madrid 28013").empty());
  EXPECT_TRUE(addrFindings("").empty());
}

TEST(AddressLines, LongInputsStayLinear) {
  // One line of many addresses, and one long run without breaks before an
  // address: both find what they hold at a cost in proportion to the length.
  auto streets = [](size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += "Calle Mayor 5, ";
    return text;
  };
  auto blob = [](size_t bytes) { return std::string(bytes, 'a') + " Calle Mayor 5"; };
  auto count = [](const std::string& text) { return addrFindings(text).size(); };
  EXPECT_EQ(count(streets(15 * 20000)), 20000u);
  EXPECT_EQ(count(blob(1 << 20)), 1u);
  EXPECT_LT(CostGrowth(40000, streets, count), kLinearGrowth);
  EXPECT_LT(CostGrowth(1 << 17, blob, count), kLinearGrowth);
}

TEST(AddressLines, NoStreetWithoutADigitOrAStreetWithoutNumber) {
  // A line below a street is cut into tokens so that a postcode line may
  // close it, but only a line with an ASCII digit, "s/n", "sn" or "plaas"
  // (in any case) is walked for streets: these pieces, none of which holds
  // one, must never make a street, a box, a farm or a postcode line.
  const std::vector<std::string> pieces = {
      "Calle",  "calle", "Avda.", "rue",   "de",  "la",      "Paix", "Hauptstraße",
      "Straße", "Am",    "Markt", "Unter", "den", "Linden",  "High", "Street",
      "Road",   "Flat",  "Apt",   "PO",    "Box", "Private", "Bag",  "X",
      "Posbus", "Plaas", "SW",    "AA",    "CEP", "cp",      "Col.", "Roma",
      "Madrid", "IL",    "Mayor", "S/",    "s.",  "Nº",      "nº",   "bis",
      "º",      ",",     "-",     "–",     "(",   ")",       ":",    "·",
      "é",      "Ávila", " ",     " ",     " "};
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) {
    std::string line;
    for (int k = 0, n = 2 + static_cast<int>(rng() % 8); k < n; ++k) {
      line += pieces[rng() % pieces.size()];
      if (rng() % 3 != 0) line += ' ';
    }
    std::string lower;
    for (char c : line) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower.find("sn") != std::string::npos || lower.find("s/") != std::string::npos ||
        lower.find("plaas") != std::string::npos) {
      continue;
    }
    const addrToks t = addrTokens(line, 0, line.size());
    for (int n = 0; n < static_cast<int>(t.size()); ++n) {
      ASSERT_FALSE(addrStreetAt(t, n)) << line << " @" << n;
      ASSERT_FALSE(addrBoxOrFarmAt(t, n)) << line << " @" << n;
    }
    ASSERT_FALSE(addrPostcodeLine(t)) << line;
  }
}

// Whether the tokens of a line hold a street, a box, a farm or a postcode
// line: what the screen must let through.
bool TokensHoldStreetOrPostcodeLine(const std::string& line) {
  const addrToks t = addrTokens(line, 0, line.size());
  bool holds = addrPostcodeLine(t).has_value();
  for (int n = 0; n < static_cast<int>(t.size()) && !holds; ++n) {
    holds = addrStreetAt(t, n) || (t[n].capital() && addrBoxOrFarmAt(t, n));
  }
  return holds;
}

TEST(AddressLines, ScreenLetsThroughEveryStreetAndPostcodeLine) {
  // Lines of street words of every table in any case, with and without
  // their full stops, names, numbers (glued to words too, which then take
  // their first letters), postcodes, accents, marks, symbols no word goes on
  // over, the Kelvin sign and U+0130 (which lower to "k" and "i") and an
  // ill-formed byte, in lines long and short:
  // wherever the tokens of a line hold a street, a box, a farm or a postcode
  // line, the screen must answer true.
  const std::vector<std::string> pieces = {"Calle",
                                           "calle",
                                           "CALLE",
                                           "C/",
                                           "c/",
                                           "Avda.",
                                           "av.",
                                           "Rue",
                                           "rue",
                                           "PLAÇA",
                                           "pº",
                                           "P.º",
                                           "Street",
                                           "street",
                                           "Rd",
                                           "Road",
                                           "Dr.",
                                           "Hauptstraße",
                                           "HAUPTSTR.",
                                           "Kungsgatan",
                                           "Weg",
                                           "Berliner",
                                           "Straße",
                                           "Am",
                                           "An",
                                           "der",
                                           "Markt",
                                           "PO",
                                           "P.O.",
                                           "Box",
                                           "Private",
                                           "Bag",
                                           "Posbus",
                                           "Plaas",
                                           "X12",
                                           "Flat",
                                           "apt",
                                           "unit",
                                           "High",
                                           "Mayor",
                                           "Gran",
                                           "Vía",
                                           "de",
                                           "la",
                                           "Paix",
                                           "Roma",
                                           "Madrid",
                                           "Ávila",
                                           "Éire",
                                           "\xE2\x84\xAA"
                                           "alea",
                                           "\xC4\xB0m",
                                           "\xC4\xB0N",
                                           "rúa",
                                           "Rúa",
                                           "CITÉ",
                                           "ALLÉE",
                                           "TRAVESÍA",
                                           "JARDÍN",
                                           "PRAÇA",
                                           "Storallén",
                                           "STORALLÉN",
                                           "ÖSTERGRÄND",
                                           "pç.",
                                           "número",
                                           "Väg",
                                           "Ñandú",
                                           "Øst",
                                           "x",
                                           "xy",
                                           "B",
                                           "5",
                                           "12",
                                           "221B",
                                           "3º",
                                           "28013",
                                           "1100-053",
                                           "SW1A",
                                           "1AA",
                                           "CEP",
                                           "cp",
                                           "NY",
                                           "IL",
                                           "s/n",
                                           "SN",
                                           "bis",
                                           ",",
                                           "-",
                                           "–",
                                           "·",
                                           "(",
                                           ")",
                                           ":",
                                           "'",
                                           "’",
                                           ".",
                                           "\"",
                                           "“",
                                           "—",
                                           "\xC2\xA0",
                                           "°",
                                           "×",
                                           "\xCC\x81",
                                           "\xFF",
                                           " ",
                                           " ",
                                           " "};
  std::mt19937 rng(17);
  int kept = 0, screened = 0;
  for (int i = 0; i < 60000; ++i) {
    std::string line;
    for (int k = 0, n = 2 + static_cast<int>(rng() % 9); k < n; ++k) {
      line += pieces[rng() % pieces.size()];
      if (rng() % 3 != 0) line += rng() % 8 == 0 ? '\t' : ' ';
    }
    const bool holds = TokensHoldStreetOrPostcodeLine(line);
    const bool screen = addrMayHoldStreetOrPostcodeLine(line);
    if (holds) {
      ASSERT_TRUE(screen) << line;
    }
    // Blanks in front change no token, so the screen answers alike with its
    // bytes at any place of its blocks.
    ASSERT_EQ(addrMayHoldStreetOrPostcodeLine(std::string(rng() % 150, ' ') + line), screen)
        << line;
    kept += holds;
    screened += !screen;
  }
  // The lines hold enough of both kinds for the test to mean something.
  EXPECT_GT(kept, 3000);
  EXPECT_GT(screened, 3000);
}

TEST(AddressLines, ScreenLetsThroughEveryPostcodeLine) {
  // Lines made like postcode lines, from a postcode word, numbers of every
  // length near a postcode's, UK halves, towns, state codes with and without
  // a word going on after them and letters glued to numbers and "S/N", with
  // other pieces thrown in: wherever the tokens of a line make a postcode
  // line, the screen must answer true.
  using Pieces = std::vector<std::string>;
  const Pieces leads = {"",    "",     "",    "cp",   "CP", "Cp",  "CEP",     "cep", "C.P.",
                        "C.P", "c.p.", "cp:", "CPF:", "Cx", "cpx", "Coimbra", "Nº",  "Cliente:"};
  const Pieces codes = {"1",     "12",    "123",    "1234",  "12345", "123456", "1234567", "45",
                        "100",   "01310", "1000-",  "-053",  "-",     "SW1A",   "E1",      "W1",
                        "1AA",   "9XY",   "6AN",    "6an",   "5ab",   "5a",     "s/n",     "S/N",
                        "5abDE", "5éaLA", "5abcDE", "S/NDE", "ABDE",  "aDE"};
  const Pieces postcodes = {"28013",    "01310-100", "1000-053", "114 55",
                            "SW1A 1AA", "E1 6AN",    "62701",    "2196"};
  const Pieces towns = {"Madrid",
                        "London",
                        "São",
                        "Paulo",
                        "Springfield",
                        "de",
                        "la",
                        "Ávila",
                        "É",
                        "Lyon",
                        "B.",
                        "Den",
                        "Haag",
                        "TT",
                        "NY",
                        "IL",
                        "Santa Cruz de la Sierra",
                        "Rio de la Plata"};
  const Pieces tails = {"",     "",      "NY",     "IL",  "NY.", "NY-",  "IL'",
                        "NYC",  "Nyc",   "FR",     "NY·", "IL–", "B.C.", "(FI)",
                        "- FR", "Spain", "España", "x",   ")",   "·",    "|"};
  const Pieces glue = {" ", " ", " ", ", ", "", "\t", " - ", "\xC2\xA0"};
  // Lines at the edges: a state code after a number's letters or "S/N",
  // or before a no-break space, and nine tokens.
  for (const std::string line :
       {"Madrid 5éaLA 12345", "Madrid 5abDE Sierra 12345", "Madrid S/NDE 28013",
        "Springfield, IL\xC2\xA0"
        "62701",
        "CP 28013 Santa Cruz de la Sierra Madrid FR", "1000-053 Vila Nova de Gaia, Porto",
        "CP 28013 Santa Cruz de la Sierra Villa-Nueva-Alta FR"}) {
    ASSERT_TRUE(addrPostcodeLine(addrTokens(line, 0, line.size()))) << line;
    EXPECT_TRUE(addrMayHoldStreetOrPostcodeLine(line)) << line;
  }
  std::mt19937 rng(23);
  auto pick = [&](const Pieces& p) { return p[rng() % p.size()]; };
  int kept = 0, screened = 0;
  for (int i = 0; i < 60000; ++i) {
    Pieces parts = {pick(leads), pick(rng() % 2 == 0 ? postcodes : codes)};
    if (rng() % 3 == 0) parts.push_back(pick(codes));
    Pieces place = {pick(towns)};
    if (rng() % 2 == 0) place.push_back(pick(towns));
    place.push_back(pick(tails));
    if (rng() % 3 == 0) {
      parts.insert(parts.begin(), place.begin(), place.end());  // the town first
    } else {
      parts.insert(parts.end(), place.begin(), place.end());
    }
    if (rng() % 4 == 0) parts.insert(parts.begin() + rng() % parts.size(), pick(codes));
    std::string line;
    for (const std::string& part : parts) {
      if (!part.empty()) line += part + pick(glue);
    }
    const addrToks t = addrTokens(line, 0, line.size());
    const bool holds = addrPostcodeLine(t).has_value();
    const bool screen = addrMayHoldStreetOrPostcodeLine(line);
    if (holds) {
      ASSERT_TRUE(screen) << line;
    }
    kept += holds;
    screened += !screen;
  }
  // The lines hold enough of both kinds for the test to mean something.
  EXPECT_GT(kept, 3000);
  EXPECT_GT(screened, 3000);
}

TEST(AddressLines, ScreenReadsWordsBeyondAsciiByTheirLowerCase) {
  // Streets whose opening word has bytes beyond ASCII in its first two:
  // U+0130 and the Kelvin sign lower to "i" and "k", the others stay beyond
  // ASCII.
  const std::vector<std::string> lines = {"\xC4\xB0m Markt 5",
                                          "\xC4\xB0N Markt 5",
                                          "\xC4\xB0mpasse Dupont 5",
                                          "Nagusia \xE2\x84\xAA"
                                          "alea 5",
                                          "Rúa Nova 5",
                                          "vía Augusta 12",
                                          "VÍA Augusta 12"};
  for (const std::string& line : lines) {
    const addrToks t = addrTokens(line, 0, line.size());
    bool holds = false;
    for (int n = 0; n < static_cast<int>(t.size()) && !holds; ++n) {
      holds = addrStreetAt(t, n).has_value();
    }
    EXPECT_TRUE(holds) << line;
    EXPECT_TRUE(addrMayHoldStreetOrPostcodeLine(line)) << line;
  }
}

TEST(AddressLines, ScreenSeesWhereAStreetWordEnds) {
  // Street words of each kind with every edge a word may have: dots,
  // hyphens and apostrophes that a word goes on over, a number or a letter
  // before them that takes them in or not, Latin-1 letters and other bytes
  // beyond ASCII. Wherever the tokens hold a street, the screen lets the
  // line through; it turns away the others where it can.
  const std::vector<std::string> words = {
      "Calle",   "CALLE",    "calle",      "Vía",       "vía",       "pº",   "C",
      "c",       "Av",       "Rd",         "Im",        "\xC4\xB0m", "Str",  "Weg",
      "Strasse", "Hauptstr", "Kungsgatan", "Storallén", "PO",        "Flat", "C/"};
  const std::vector<std::string> befores = {"",   "5",  "5.",  "5-", "5a",          "5é", "5-é",
                                            ".",  "-",  "'",   "x.", "x-",          "x'", "é",
                                            "é.", "ö-", "s/n", "X",  "\xE2\x80\x9C"};
  const std::vector<std::string> afters = {"",  ".", "..", ".x", ".5",          ".-",
                                           "-", "'", "'s", "x",  "é",           ".é",
                                           "ö", "5", "/",  "×",  "\xE2\x80\x9D"};
  const std::vector<std::string> frames = {"{} Mayor 5", "Berliner {} 5", "5 {} Roma", "{} 12"};
  int kept = 0, screened = 0;
  for (const std::string& frame : frames) {
    const size_t at = frame.find("{}");
    for (const std::string& word : words) {
      for (const std::string& before : befores) {
        for (const std::string& after : afters) {
          const std::string line =
              frame.substr(0, at) + before + word + after + frame.substr(at + 2);
          const bool holds = TokensHoldStreetOrPostcodeLine(line);
          const bool screen = addrMayHoldStreetOrPostcodeLine(line);
          if (holds) {
            EXPECT_TRUE(screen) << line;
          }
          kept += holds;
          screened += !screen;
        }
      }
    }
  }
  EXPECT_GT(kept, 1000);
  EXPECT_GT(screened, 1000);
}

// A text of fewer than max bytes drawn from bytes, with a digit and "pLaAs"
// put in now and then.
std::string RandomCueText(std::mt19937& rng, std::string_view bytes, size_t max) {
  std::string text(rng() % max, 'x');
  for (char& c : text) c = bytes[rng() % bytes.size()];
  if (rng() % 4 == 0 && !text.empty()) text[rng() % text.size()] = "0479"[rng() % 4];
  if (rng() % 4 == 0 && text.size() >= 5) text.replace(rng() % (text.size() - 4), 5, "pLaAs");
  return text;
}

// Where the first digit, "sn", "s/" or "plaas" in any case starts at or
// after from, searched for plainly in the text lowered; text.size() for none.
size_t PlainCueFrom(std::string_view text, size_t from) {
  std::string lower(text);
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  size_t first = std::min(lower.find_first_of("0123456789", from), text.size());
  for (std::string_view cue : {"sn", "s/", "plaas"})
    first = std::min(first, std::min(lower.find(cue, from), text.size()));
  return first;
}

TEST(AddressLines, CueAsDefined) {
  // A digit, "sn", "s/" or "plaas" in any case, against the sixteen-byte
  // sift and its byte-by-byte tail, on lines of every length around a block,
  // with cues cut across blocks and bytes whose case bit reads as a letter.
  const std::string bytes = "sSnN/pPlLaAx .\xC3\xB3\xD3\xEE";
  std::mt19937 rng(5);
  for (int round = 0; round < 40000; ++round) {
    const std::string line = RandomCueText(rng, bytes, 70);
    ASSERT_EQ(addrMayHoldAddress(line), PlainCueFrom(line, 0) < line.size()) << line;
  }
}

TEST(AddressLines, CueFromFindsTheFirstCueAndEachLinesCue) {
  // The first cue at or after any place of texts of several lines; and a
  // line holds a cue exactly when the first from its start lies before its
  // end.
  const std::string bytes = "sSnN/pPlLaAx .\n\n\xC3\xB3";
  std::mt19937 rng(11);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = RandomCueText(rng, bytes, 90);
    const size_t from = rng() % (text.size() + 1);
    ASSERT_EQ(addrCueFrom(text, from), PlainCueFrom(text, from)) << text << " from " << from;
    for (size_t start = 0; start <= text.size();) {
      const size_t end = std::min(text.find('\n', start), text.size());
      const std::string_view line = std::string_view(text).substr(start, end - start);
      ASSERT_EQ(addrCueFrom(text, start) < end, addrMayHoldAddress(line))
          << text << " at " << start;
      start = end + 1;
    }
  }
}

TEST(AddressRecognizer, RunsInTheEngine) {
  auto engine = Engine::New("");
  ASSERT_TRUE(engine);
  std::string text = "Vivo en Calle Mayor 5, 3º Izq, 28013 Madrid, desde 2020.";
  Config config;
  config.Locales = {"es"};
  auto found = (*engine)->Detect(base::Background(), text, config);
  ASSERT_TRUE(found);
  std::vector<std::string> addresses;
  for (const auto& f : *found) {
    if (f.Type == "ADDRESS") addresses.push_back(f.Text);
  }
  EXPECT_EQ(addresses, (V{"Calle Mayor 5, 3º Izq, 28013 Madrid"}));
}

}  // namespace
}  // namespace velisk::lite

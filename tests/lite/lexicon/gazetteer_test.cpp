#include "lite/lexicon/gazetteer.h"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <unicode/uchar.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "base/utf8.h"
#include "growth.h"
#include "lite/core/context_window.h"
#include "lite/text/ascii.h"
#include "lite/text/fold.h"

namespace velisk::lite {
namespace {

namespace fs = std::filesystem;

class PackDir {
 public:
  PackDir() {
    static int n = 0;
    path_ = fs::temp_directory_path() /
            ("velisk-gaz-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::create_directories(path_);
  }
  ~PackDir() { fs::remove_all(path_); }
  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(path_ / name, std::ios::binary) << content;
  }
  void WriteGzip(const std::string& name, const std::string& content) const {
    gzFile f = gzopen((path_ / name).c_str(), "wb");
    gzwrite(f, content.data(), static_cast<unsigned>(content.size()));
    gzclose(f);
  }
  std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

std::unique_ptr<Gazetteers> StandardPack() {
  PackDir dir;
  dir.Write("names_given_es.txt",
            "Maria\t1\nAna\t2\nAnabel\t3\nAna Maria\t4\nRosa\t5\tw\nPilar\t6\nmaria\t7\n");
  dir.WriteGzip("names_surname_es.txt.gz",
                "Lopez\t1\nGarcia\t2\r\n\nRuiz\tx\nPilar\t3\nlopez\t4\n");
  dir.Write("cities_es.txt", "Madrid\nMayo\nSevilla\n");
  dir.Write("institutions_es.txt", "Hospital del Mar\t1\thospital\nPrado\t2\tmuseum\n");
  auto g = loadGazetteers(dir.str());
  EXPECT_TRUE(g) << (g ? "" : g.error().message());
  return g ? std::move(*g) : nullptr;
}

using Found = std::vector<std::tuple<std::string, double, std::string>>;

Found Names(const Gazetteers& g, std::string_view text) {
  Found out;
  for (const auto& f : g.Recognize(text)) out.emplace_back(f.Text, f.Score, f.Source);
  return out;
}

TEST(Gazetteer, NamesPairAndSingles) {
  auto g = StandardPack();
  ASSERT_TRUE(g);
  struct Case {
    const char* text;
    Found want;
  } cases[] = {
      {"Visit from Maria Lopez today.", {{"Maria Lopez", 0.85, "gazetteer:name_bigram"}}},
      {"Visit from Maria de Lopez.", {{"Maria de Lopez", 0.85, "gazetteer:name_bigram"}}},
      {"Visit from Maria de la Lopez.",
       {{"Maria", 0.3, "gazetteer:name"}, {"Lopez", 0.25, "gazetteer:name"}}},
      {"signed Maria\nGarcia", {{"Maria\nGarcia", 0.85, "gazetteer:name_bigram"}}},
      // Pilar is in both lists: the given-name hit pairs with Garcia.
      {"Pilar Garcia",
       {{"Pilar Garcia", 0.85, "gazetteer:name_bigram"}, {"Pilar", 0.25, "gazetteer:name"}}},
      {"maria lopez came", {{"maria lopez", 0.85, "gazetteer:name_bigram"}}},
      {"Then maria lopez came", {}},
      {"Rosa is a colour", {}},
      {"Dear Rosa, thanks", {{"Rosa", 0.3, "gazetteer:name"}}},
      {"Anabela smiled", {}},  // the longer term fails the boundary and hides Ana
      {"“Maria” said", {}},
      // "Ana Maria" hides "Ana" at its start; "Maria" inside it is a hit too.
      {"Ana Maria Ruiz",
       {{"Ana Maria Ruiz", 0.85, "gazetteer:name_bigram"}, {"Maria", 0.3, "gazetteer:name"}}},
  };
  for (const auto& c : cases) {
    Found got;
    for (auto& t : Names(*g, c.text)) {
      if (std::get<2>(t).starts_with("gazetteer:name")) got.push_back(t);
    }
    std::sort(got.begin(), got.end());
    Found want = c.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.text;
  }
}

// A name in both lists, paired with neither: the given name's finding comes
// first, then the family name's, at each start.
TEST(Gazetteer, SinglesAtOneStartGivenFirst) {
  auto g = StandardPack();
  ASSERT_TRUE(g);
  Found got = Names(*g, "Pilar, then Maria and Pilar.");
  Found want = {{"Pilar", 0.3, "gazetteer:name"},
                {"Pilar", 0.25, "gazetteer:name"},
                {"Maria", 0.3, "gazetteer:name"},
                {"Pilar", 0.3, "gazetteer:name"},
                {"Pilar", 0.25, "gazetteer:name"}};
  EXPECT_EQ(got, want);
}

// Random texts of given names (some spanning several family names, some
// in both lists), family names, particles and other words: each given name,
// in start order, pairs with the first family name not yet paired that
// starts past its end, as a search of all family names from the first says,
// when only blanks or one particle lie between; the rest stay single.
TEST(Gazetteer, NamesPairWithTheFirstFreeFamilyNameAfterThem) {
  Gazetteers g;
  for (const char* t : {"Ana", "Pilar", "Ana Pilar", "Ana Lopez Ruiz Mora Vila Sanz Pilar"})
    g.given.add(t, "", 1);
  for (const char* t : {"Lopez", "Ruiz", "Mora", "Vila", "Sanz", "Pilar"}) g.surname.add(t, "", 1);
  g.build();
  const std::string pieces[] = {"Ana",   "Pilar", "Lopez", "Ruiz",
                                "Mora",  "Vila",  "Sanz",  "Ana Lopez Ruiz Mora Vila Sanz Pilar",
                                " ",     "  ",    "\n",    " de ",
                                " van ", " De ",  " x ",   ", ",
                                "-",     "Otro"};
  using Name = std::tuple<size_t, size_t, double, std::string>;
  std::mt19937 rng(47);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (size_t n = 1 + rng() % 40; n > 0; --n) text += pieces[rng() % std::size(pieces)];
    struct Hit {
      size_t start, end;
      bool given, used = false;
    };
    std::vector<Hit> hits;
    const auto found = g.match(text, false);  // every name is capitalised
    for (size_t a = 0, b = 0; a < found[0].size() || b < found[1].size();) {
      const bool given =
          b == found[1].size() || (a < found[0].size() && found[0][a].start <= found[1][b].start);
      const gazMatch& m = given ? found[0][a++] : found[1][b++];
      hits.push_back({m.start, m.end, given});
    }
    std::vector<Name> want;
    for (Hit& given : hits) {
      if (!given.given || given.used) continue;
      Hit* surname = nullptr;
      for (Hit& h : hits) {
        if (!h.given && !h.used && h.start >= given.end) {
          surname = &h;
          break;
        }
      }
      if (surname == nullptr) continue;
      std::string gap = text.substr(given.end, surname->start - given.end);
      while (!gap.empty() && isSpace(gap.front())) gap.erase(0, 1);
      while (!gap.empty() && isSpace(gap.back())) gap.pop_back();
      for (char& c : gap) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (!gap.empty() && (gap.size() > 8 || !nameParticles().contains(gap))) continue;
      want.push_back({given.start, surname->end, 0.85, "gazetteer:name_bigram"});
      given.used = surname->used = true;
    }
    for (const Hit& h : hits) {
      if (!h.used) want.push_back({h.start, h.end, h.given ? 0.3 : 0.25, "gazetteer:name"});
    }
    std::vector<Name> got;
    for (const Finding& f : g.Recognize(text)) {
      got.push_back({static_cast<size_t>(f.Start), static_cast<size_t>(f.End), f.Score,
                     std::string(f.Source)});
    }
    ASSERT_EQ(got, want) << "\"" << text << "\"";
  }
}

// A name term in small letters is found only in a text that equals its own
// lower-case form, as decoding each character and lowering it says: over
// ASCII, other letters with and without a lower-case form, and ill-formed
// bytes.
TEST(Gazetteer, NamesInSmallLettersOnlyInTextsWithoutCapitals) {
  Gazetteers g;
  g.given.add("maria", "", 1);
  g.build();
  const std::string pieces[] = {
      "a", "Z", "@", "[", "1", " ",    "\n",   "é",    "\xC3\x89",        "ß",
      "ǅ", "ǆ", "Ω", "ω", "İ", "\xC3", "\x80", "\xFF", "\xF0\x9F\x98\x80"};
  const auto lower = [](std::string_view text) {
    for (size_t i = 0; i < text.size();) {
      const auto r = base::utf8::Decode(text, i);
      i += r.len;
      if (u_tolower(static_cast<UChar32>(r.cp)) != static_cast<UChar32>(r.cp)) return false;
    }
    return true;
  };
  std::mt19937 rng(53);
  for (int round = 0; round < 2000; ++round) {
    std::string text = "maria ";
    for (size_t n = rng() % 12; n > 0; --n) text += pieces[rng() % std::size(pieces)];
    const auto found = g.Recognize(text);
    const bool named = std::any_of(found.begin(), found.end(),
                                   [](const Finding& f) { return f.Start == 0 && f.End == 5; });
    ASSERT_EQ(named, lower(text)) << "\"" << text << "\"";
  }
}

TEST(Gazetteer, InstitutionsAndCities) {
  auto g = StandardPack();
  ASSERT_TRUE(g);
  auto inst = g->Recognize("Ingresada en el Hospital del Mar y luego el Prado.");
  ASSERT_EQ(inst.size(), 1u);
  EXPECT_EQ(inst[0].Type, "ORG");
  EXPECT_EQ(inst[0].Roles.at("category"), "hospital");

  struct Case {
    const char* text;
    bool found;
  } cases[] = {
      {"Calle Mayor 5\n28013 Madrid", true},
      {"Madrid, 28013", true},
      {"Madrid CA 90210", true},
      {"Madrid - SW1A 1AA", true},
      {"28013, Madrid", true},
      {"28013\t-\tMadrid", true},
      {"28013 \u2013 Madrid", true},
      {"28013 \u00b7 Madrid", true},
      {"SW1A 1AA Madrid", true},
      {"1000-001 Madrid", true},
      {"01310-100 Madrid", true},
      {"114 55 Madrid", true},
      {"Madrid 2024 was busy", false},
      {"28001 Mayo", false},  // a month name
      {"Living in Madrid now", false},
      {"28013\nMadrid", false},        // the postcode is on another line
      {"28013 ,, Madrid", false},      // two separators
      {"128013 Madrid", false},        // six digits are no postcode
      {"x12345678901 Madrid", false},  // nor eleven
  };
  for (const auto& c : cases) {
    bool found = false;
    for (const auto& f : g->Recognize(c.text)) found |= f.Source == "gazetteer:city";
    EXPECT_EQ(found, c.found) << c.text;
  }
}

// A city counts beside a postcode, before or after it, and not before a
// year: on random texts around one city, Recognize, which reads postcodes by
// hand, must say what the expressions say.
TEST(GazetteerCities, BesidePostcodeAsTheExpressionsSay) {
  Gazetteers g;
  g.cities.add("Parla", "", 1);
  g.build();
  const RE2 before(
      R"((?:[A-Z]{1,2}\d[A-Z\d]? ?\d[A-Z]{2}|\b\d{4}-\d{3}|\b\d{5}-?\d{3}|\b\d{3} ?\d{2}|\b\d{4,5})[ \t]*[,\-–·]?[ \t]*$)");
  const RE2 after(
      R"(^[ \t]*[,\-–·]?[ \t]*(?:[A-Z]{2}[ \t]+)?(?:[A-Z]{1,2}\d[A-Z\d]? ?\d[A-Z]{2}|\d{4}-\d{3}|\d{5}(?:-\d{3,4})?|\d{3} \d{2}|\d{4})\b)");
  const RE2 year(R"(^[ \t,]*(?:19|20)\d{2}(?:[^\d]|$))");
  // The postcode's 10 bytes before the blanks and the one separator before
  // the city, cut at a line feed.
  const auto before_city = [](std::string_view text, size_t start) {
    size_t p = start;
    while (p > 0 && (text[p - 1] == ' ' || text[p - 1] == '\t')) --p;
    for (std::string_view sep : {",", "-", "\u2013", "\u00b7"}) {
      if (text.substr(0, p).ends_with(sep)) {
        p -= sep.size();
        while (p > 0 && (text[p - 1] == ' ' || text[p - 1] == '\t')) --p;
        break;
      }
    }
    size_t from = p > 10 ? p - 10 : 0;
    if (size_t nl = text.substr(from, p - from).rfind('\n'); nl != std::string_view::npos)
      from += nl + 1;
    return text.substr(from, start - from);
  };
  const std::vector<std::string> pieces = {"28980",      "0002",     "10115",     "SW1A 1AA",
                                           "SW1A1AA",    "1000-001", "01310-100", "114 55",
                                           "11455",      "CA",       "NY 10001",  "2024",
                                           "1999",       "20",       "19x",       "5",
                                           "A1",         "ab",       "Main",      "x",
                                           " ",          "  ",       "\t",        ",",
                                           ",,",         "-",        "\u2013",    "\u00b7",
                                           ".",          ";",        "\n",        "(",
                                           "é",          "Ö",        "_",         "9",
                                           "M1 1AE",     "B33 8TH",  "12345678",  "1234 56",
                                           "123456-789", "\xC3",     "\x80",      "\u00e9\u00e9",
                                           "\U0001F600"};
  std::mt19937 rng(41);
  const auto around = [&] {
    std::string s;
    for (size_t i = 0, n = rng() % 5; i < n; ++i) s += pieces[rng() % pieces.size()];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string head = around(), tail = around();
    if (!head.empty() && isWordByte(static_cast<unsigned char>(head.back()))) head += ' ';
    if (!tail.empty() && isWordByte(static_cast<unsigned char>(tail.front()))) tail.insert(0, " ");
    const std::string text = head + "Parla" + tail;
    const size_t start = head.size(), end = start + 5;
    const std::string_view next =
        std::string_view(text).substr(end, std::min<size_t>(12, text.size() - end));
    const bool want = !RE2::PartialMatch(next, year) &&
                      (RE2::PartialMatch(before_city(text, start), before) ||
                       RE2::PartialMatch(std::string_view(text).substr(end), after));
    bool found = false;
    for (const Finding& f : g.Recognize(text)) found |= f.Source == "gazetteer:city";
    ASSERT_EQ(found, want) << text;
  }
}

// A long column of given names and a long line of city names cost time in
// proportion to their length: pairing does not walk the later hits for each
// given name, nor does the postcode test walk the line before each city.
TEST(Gazetteer, LongInputsStayLinear) {
  auto g = StandardPack();
  ASSERT_TRUE(g);
  auto repeat = [](std::string_view unit) {
    return [unit](size_t bytes) {
      std::string text;
      while (text.size() < bytes) text += unit;
      return text;
    };
  };
  auto recognize = [&](const std::string& text) { return g->Recognize(text).size(); };
  EXPECT_EQ(recognize(repeat("Maria\n")(600)), 100u);
  EXPECT_LT(CostGrowth(50000, repeat("Maria\n"), recognize), kLinearGrowth);
  EXPECT_EQ(recognize(repeat("Madrid ")(700)), 0u);
  EXPECT_LT(CostGrowth(60000, repeat("Madrid "), recognize), kLinearGrowth);
}

TEST(Gazetteer, PackLoadingIsStrict) {
  EXPECT_TRUE(base::Is(loadGazetteers("/nonexistent/pack").error(), ErrGazetteerPackNotPresent));
  PackDir empty;
  EXPECT_EQ(loadGazetteers(empty.str()).error().message(), "lite: gazetteer pack not present");

  PackDir bad;
  bad.Write("names_given_x.txt.gz", "Maria\n");  // not gzip data
  bad.Write("names_surname_x.txt.part", "Lopez\n");
  EXPECT_FALSE(loadGazetteers(bad.str()));

  bad.Write("names_surname_y.txt", "Lopez\nLo\xCC\x81pez\n");  // the second one is NFD
  auto g = loadGazetteers(bad.str());
  ASSERT_TRUE(g);
  EXPECT_EQ((*g)->given.size(), 0u);
  EXPECT_EQ((*g)->surname.size(), 2u);
  EXPECT_TRUE((*g)->surname.contains("López"));
  EXPECT_FALSE((*g)->given.built());
}

// The groups load at once, the files of each in the order of their names:
// a term in two files of one group keeps the first file's entry.
TEST(Gazetteer, FilesOfOneGroupLoadInNameOrder) {
  PackDir dir;
  dir.Write("names_given_b.txt", "Ana\t2\tb\nPilar\t3\n");
  dir.WriteGzip("names_given_a.txt.gz", "Ana\t1\ta\n");
  dir.Write("names_given_c.txt", "Ana\t9\tc\nRosa\t4\n");
  dir.Write("names_surname_a.txt", "Ana\t5\ts\n");
  dir.Write("cities_a.txt", "Lima\t6\n");
  auto g = loadGazetteers(dir.str());
  ASSERT_TRUE(g);
  EXPECT_EQ((*g)->given.size(), 3u);
  const auto found = (*g)->match("Ana Pilar Rosa Lima", false);
  ASSERT_EQ(found[0].size(), 3u);
  EXPECT_EQ((*g)->entry(found[0][0].term).Flags, "a");
  EXPECT_EQ((*g)->entry(found[0][0].term).Rank, 1);
  ASSERT_EQ(found[1].size(), 1u);
  EXPECT_EQ((*g)->entry(found[1][0].term).Flags, "s");
  ASSERT_EQ(found[2].size(), 1u);
  EXPECT_EQ((*g)->entry(found[2][0].term).Rank, 6);
}

// A term's rank is its second field as strtoll reads it, or 0 when more
// than a number is there.
TEST(Gazetteer, RanksReadAsStrtollReadsThem) {
  const std::string fields[] = {"7",
                                "+7",
                                "-7",
                                "007",
                                "0000000000000000000000007",
                                "7x",
                                "x7",
                                "+",
                                "-",
                                "",
                                "1 2",
                                "9223372036854775807",
                                "9223372036854775808",
                                "9223372036854775809",
                                "-9223372036854775807",
                                "-9223372036854775808",
                                "-9223372036854775809",
                                "-0",
                                "+-7",
                                "0x10",
                                "99999999999999999999",
                                std::string("5\0x", 3),
                                std::string("\0", 1)};
  std::string pack;
  for (size_t i = 0; i < std::size(fields); ++i)
    pack += "T" + std::to_string(i) + "\t" + fields[i] + "\tf\n";
  Gazetteers g;
  ASSERT_TRUE(loadGazBytes("names_given_x.txt", pack, g.given));
  g.build();
  for (size_t i = 0; i < std::size(fields); ++i) {
    const std::string term = "T" + std::to_string(i);
    const auto found = g.match(term, true)[0];
    ASSERT_EQ(found.size(), 1u) << term;
    char* end = nullptr;
    const long long v = std::strtoll(fields[i].c_str(), &end, 10);
    const int64_t want = !fields[i].empty() && *end == '\0' ? v : 0;
    EXPECT_EQ(g.entry(found[0].term).Rank, want) << "field \"" << fields[i] << "\"";
    EXPECT_EQ(g.entry(found[0].term).Flags, "f");
  }
}

// Random pack lines, read as a plain split says: the line cut at the line
// feed and its returns dropped, the fields cut at tabs and trimmed; a rank
// of up to 22 digits with a sign or none, as strtoll reads it; blanks,
// returns and tabs anywhere, lines across sixteen-byte steps.
TEST(Gazetteer, PackLinesAsAPlainSplitReadsThem) {
  std::mt19937 rng(53);
  const auto piece = [&] {
    const std::string_view parts[] = {" ", "\r", "\t", "x", "ab", "9", "-", "+"};
    std::string out;
    for (size_t n = rng() % 4; n > 0; --n) out += parts[rng() % std::size(parts)];
    return out;
  };
  for (int round = 0; round < 200; ++round) {
    std::string pack;
    std::map<std::string, std::pair<int64_t, std::string>> want;
    for (int i = 0; i < 20; ++i) {
      const std::string term = "T" + std::to_string(i);
      std::string rank = rng() % 3 == 0 ? "" : std::string(1, "+- "[rng() % 3]);
      for (size_t n = rng() % 23; n > 0; --n) rank += static_cast<char>('0' + rng() % 10);
      if (rng() % 5 == 0) rank += piece();
      const std::string flags = rng() % 2 ? "w" : "city" + piece();
      std::string line = (rng() % 4 ? "" : " ") + term + "\t" + rank + "\t" + flags;
      if (rng() % 3 == 0) line += "\t" + piece();
      if (rng() % 3 == 0) line += "\r";
      pack += line + "\n";
      // The plain split.
      std::vector<std::string> fields;
      std::string_view rest(line);
      while (rest.ends_with('\r')) rest.remove_suffix(1);
      for (size_t tab; fields.size() < 3; rest.remove_prefix(tab + 1)) {
        tab = rest.find('\t');
        std::string f(rest.substr(0, tab));
        const size_t b = f.find_first_not_of(" \t\r\n\f\v");
        f = b == std::string::npos ? "" : f.substr(b, f.find_last_not_of(" \t\r\n\f\v") - b + 1);
        fields.push_back(f);
        if (tab == std::string_view::npos) break;
      }
      fields.resize(3);
      char* end = nullptr;
      errno = 0;
      const long long v = std::strtoll(fields[1].c_str(), &end, 10);
      want[fields[0]] = {!fields[1].empty() && *end == '\0' ? v : 0, fields[2]};
    }
    Gazetteers g;
    ASSERT_TRUE(loadGazBytes("names_given_x.txt", pack, g.given));
    g.build();
    for (const auto& [term, entry] : want) {
      const auto found = g.match(term, true)[0];
      ASSERT_EQ(found.size(), 1u) << term << " in " << pack;
      EXPECT_EQ(g.entry(found[0].term).Rank, entry.first) << term << " in " << pack;
      EXPECT_EQ(g.entry(found[0].term).Flags, entry.second) << term << " in " << pack;
    }
  }
}

// Random texts of terms, pieces of terms and other words: match() must give
// what walking every term from every word start gives, so the filter that
// spares most walks loses no match.
TEST(GazetteerMatch, AgreesWithEveryTermTriedAtEveryWordStart) {
  const std::vector<std::string> group_terms[4] = {
      {"Ana", "Ana Maria", "Ana M", "Pilar", "Ángela", "Ñuño", "O'Neil", "van Dijk", "maria",
       "Hospitalario", "Universidades",
       // A word longer than the 64 bytes match() reads at a time.
       "Wolfeschlegelsteinhausenbergerdorffwelchevoralternwarengewissenhaft"},
      {"Pilar", "Lopez", "De la Cruz", "Lima", "Ruiz-Picasso", "Øster", "Mari"},
      {"Lima", "St. Ives", "el Prat", "'s-Hertogenbosch", "Ålesund", "Bad Ems", "1ra. Sección",
       "A Coruña", "Y"},
      {"Hospital del Mar", "St.", "(CERN)", "Prado", "Universidad de Parla"}};
  Gazetteers g;
  gazGroup* groups[4] = {&g.given, &g.surname, &g.cities, &g.institutions};
  for (size_t k = 0; k < 4; ++k) {
    for (size_t i = 0; i < group_terms[k].size(); ++i)
      groups[k]->add(group_terms[k][i], "", static_cast<int64_t>(k * 100 + i));
  }
  g.build();

  std::vector<std::string> pieces = {" ",     "  ",   "\n",      ",",   ".",    "-",  "'",
                                     "(",     ")",    "x",       "é",   "de",   "la", "Mar",
                                     "Maria", "Ives", "Emsland", "Ana", "\xC3", "_",  "9"};
  for (const auto& terms : group_terms) {
    for (const std::string& t : terms) {
      pieces.push_back(t);
      pieces.push_back(t.substr(0, t.size() / 2));
      pieces.push_back(t.substr(t.size() / 2));
    }
  }
  using Hit = std::tuple<size_t, size_t, int64_t>;
  const auto naive = [&](std::string_view text, bool names_anywhere) {
    std::array<std::vector<Hit>, 4> out;
    for (size_t start = 0; start < text.size(); ++start) {
      if (start > 0 && isWordByte(static_cast<unsigned char>(text[start - 1]))) continue;
      const char32_t cp = base::utf8::Decode(text, start).cp;
      const bool capital = (cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xDE);
      for (size_t k = 0; k < 4; ++k) {
        size_t best = 0;
        int64_t rank = -1;
        for (size_t i = 0; i < group_terms[k].size(); ++i) {
          const std::string& t = group_terms[k][i];
          if (t.size() > best && text.substr(start).starts_with(t)) {
            best = t.size();
            rank = static_cast<int64_t>(k * 100 + i);
          }
        }
        const bool names_ok = k >= 2 || names_anywhere || capital;
        if (rank >= 0 && names_ok &&
            atWordBoundary(text, static_cast<int64_t>(start), static_cast<int64_t>(start + best)))
          out[k].push_back({start, start + best, rank});
      }
    }
    return out;
  };
  std::mt19937 rng(23);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Every other text is long enough for words past the first 64 bytes.
    const size_t n = 1 + rng() % (round % 2 ? 60 : 12);
    for (size_t i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
    if (round % 3 == 0) {
      // A term or a byte last, the text ending within a byte of a multiple
      // of 64: its last word ends a block of 64 bytes or begins one.
      constexpr std::string_view kLast[] = {" Y", " Lima", "Y", "-", " Wolfeschlegel"};
      text += kLast[rng() % std::size(kLast)];
      const size_t to = (text.size() / 64 + 1) * 64 + rng() % 3 - 1;
      text.insert(0, std::string(to - text.size(), "x -"[rng() % 3]));
    }
    // Read where a word byte follows the text, which must not count.
    const std::string buffer = text + "x";
    for (bool anywhere : {false, true}) {
      std::array<std::vector<Hit>, 4> got;
      const auto found = g.match(std::string_view(buffer).substr(0, text.size()), anywhere);
      for (size_t k = 0; k < 4; ++k) {
        for (const gazMatch& m : found[k]) got[k].push_back({m.start, m.end, g.entry(m.term).Rank});
      }
      ASSERT_EQ(got, naive(text, anywhere)) << "\"" << text << "\" anywhere=" << anywhere;
    }
  }
}

// The blanks and control bytes a text holds are walked from only when some
// term begins with one of them.
TEST(GazetteerMatch, TermsBeginningWithBlanksOrControlBytes) {
  for (const char first : {'\x01', '\t', ' ', '!'}) {
    Gazetteers g;
    const std::string term = first + std::string("Lima");
    g.cities.add(term, "", 1);
    g.build();
    const std::string text = " " + term + "\n" + term;
    std::vector<std::pair<size_t, size_t>> got;
    const auto found = g.match(text, false);
    for (const gazMatch& m : found[2]) got.push_back({m.start, m.end});
    const std::vector<std::pair<size_t, size_t>> want = {{1, 6}, {7, 12}};
    EXPECT_EQ(got, want) << int{first};
  }
}

// Random packs whose groups share many terms, some of them common words
// ('w' among the flags): each match carries its own group's entry and
// whether that entry is a common word, as a plain search of each group's
// terms says.
TEST(GazetteerMatch, EachMatchKeepsItsGroupsEntryAndCommonWordFlag) {
  const std::vector<std::string> words = {"Al", "Alba", "Bo", "al", "Al Bo", "Bo-Al", "Albo"};
  std::mt19937 rng(43);
  for (int round = 0; round < 300; ++round) {
    Gazetteers g;
    gazGroup* groups[4] = {&g.given, &g.surname, &g.cities, &g.institutions};
    // Per group, each term's rank and flags as its first add gave them.
    std::array<std::map<std::string, std::pair<int64_t, std::string>>, 4> terms;
    for (size_t k = 0; k < 4; ++k) {
      for (size_t n = rng() % 6; n > 0; --n) {
        const std::string& t = words[rng() % words.size()];
        const std::string flags = std::string("wxw").substr(rng() % 3, rng() % 2 + 1);
        const auto rank = static_cast<int64_t>(rng() % 1000);
        groups[k]->add(t, flags, rank);
        terms[k].try_emplace(t, rank, flags);
      }
    }
    g.build();
    std::string text;
    for (size_t n = 1 + rng() % 8; n > 0; --n)
      text += words[rng() % words.size()] + " ,-"[rng() % 3];
    using Hit = std::tuple<size_t, size_t, int64_t, bool>;
    for (bool anywhere : {false, true}) {
      const auto found = g.match(text, anywhere);
      for (size_t k = 0; k < 4; ++k) {
        std::vector<Hit> want, got;
        for (const gazMatch& m : found[k])
          got.push_back({m.start, m.end, g.entry(m.term).Rank, m.common_word});
        for (size_t start = 0; start < text.size(); ++start) {
          if (start > 0 && isWordByte(static_cast<unsigned char>(text[start - 1]))) continue;
          const std::pair<const std::string, std::pair<int64_t, std::string>>* best = nullptr;
          for (const auto& term : terms[k]) {
            if (text.substr(start).starts_with(term.first) &&
                (best == nullptr || term.first.size() > best->first.size()))
              best = &term;
          }
          if (best == nullptr || (k < 2 && !anywhere && !isUpper(text[start]))) continue;
          const size_t end = start + best->first.size();
          if (!atWordBoundary(text, static_cast<int64_t>(start), static_cast<int64_t>(end)))
            continue;
          const bool common = k < 2 && best->second.second.find('w') != std::string::npos;
          want.push_back({start, end, best->second.first, common});
        }
        ASSERT_EQ(got, want) << "group " << k << " \"" << text << "\" anywhere=" << anywhere;
      }
    }
  }
}

// Words that share their first eight bytes, or are prefixes of each other
// across those eight bytes, each find their own state and nothing else does.
TEST(GazetteerWordStates, EachWordFindsItsStateAndNoNearWordDoes) {
  std::vector<std::string> words = {"An",          "Ana",           "Hospital",
                                    "Hospitala",   "Hospitalar",    "Hospitalario",
                                    "Universidad", "Universidades", "Ñ"};
  for (int i = 0; i < 3000; ++i) words.push_back("Hospital" + std::to_string(i * 7919 % 10007));
  const Trie trie(words);
  const std::vector<std::string_view> views(words.begin(), words.end());
  std::vector<uint32_t> walked;
  for (std::string_view w : views) walked.push_back(trie.Walk(w));
  wordStates states;
  states.build(views, walked);
  const std::set<std::string> all(words.begin(), words.end());
  for (const std::string& w : words) {
    EXPECT_EQ(states.find(w, firstWordKeyOf(w, 0, w.size())), trie.Walk(w)) << w;
    for (const std::string& near : {w + "x", w.substr(0, w.size() - 1), w.substr(1)}) {
      if (!near.empty() && !all.contains(near)) {
        EXPECT_EQ(states.find(near, firstWordKeyOf(near, 0, near.size())), Trie::kNone) << near;
      }
    }
  }
}

// Runs of word bytes end where a byte-by-byte scan says, over every byte
// value, at every start and near the text's end.
TEST(GazetteerWordEnd, AsEveryByteTestedInTurn) {
  std::mt19937 rng(37);
  for (int round = 0; round < 3000; ++round) {
    std::string text(rng() % 70, ' ');
    for (char& c : text) {
      // Mostly word bytes, so that runs cross sixteen-byte steps.
      c = static_cast<char>(rng() % 4 ? "az09AZ_\x80\xFF\xC3"[rng() % 10] : rng() % 256);
    }
    for (size_t start = 0; start <= text.size(); ++start) {
      size_t want = start;
      while (want < text.size() && isWordByte(static_cast<unsigned char>(text[want]))) ++want;
      ASSERT_EQ(wordEnd(text, start), want) << round << " at " << start;
    }
  }
}

// A word's capital is read from its first two bytes as decoding its first
// code point says, for every pair of bytes, with or without more bytes of
// a longer sequence after them, and for words of one byte at the text's end.
TEST(GazetteerCapitalInitial, AsTheDecodedFirstCodePoint) {
  const auto capital = [](std::string_view word) {
    const char32_t cp = base::utf8::Decode(word, 0).cp;
    return (cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xDE);
  };
  for (unsigned a = 0; a < 256; ++a) {
    const auto first = static_cast<unsigned char>(a);
    if (!isWordByte(first)) continue;
    ASSERT_EQ(capitalInitial(first, 0), capital(std::string(1, static_cast<char>(a)))) << a;
    for (unsigned b = 0; b < 256; ++b) {
      const auto next = static_cast<unsigned char>(b);
      const unsigned char second = isWordByte(next) ? next : 0;
      for (std::string_view tail : {"", "\x80", "\x80\x80"}) {
        const std::string text =
            std::string{static_cast<char>(a), static_cast<char>(b)} + std::string(tail);
        ASSERT_EQ(capitalInitial(first, second), capital(text)) << a << " " << b;
      }
    }
  }
}

// A word's key is the same read from a longer text, eight bytes at a time,
// as from the word alone, byte by byte near its end; keys of different
// words differ.
TEST(GazetteerWordKeys, SameInPlaceAsAloneAndApartForOtherWords) {
  std::mt19937 rng(31);
  std::map<std::pair<uint64_t, uint64_t>, std::string> seen;
  for (int round = 0; round < 20000; ++round) {
    std::string text(rng() % 40, ' ');
    for (char& c : text) c = "aAzZ\x01\xC3\xA9 ,"[rng() % 9];
    const size_t start = rng() % (text.size() + 1);
    const size_t end = start + rng() % (text.size() - start + 1);
    const std::string word = text.substr(start, end - start);
    const firstWordKey alone = firstWordKeyOf(word, 0, word.size());
    const firstWordKey in_text = firstWordKeyOf(text, start, end);
    ASSERT_EQ(in_text.head, alone.head) << round;
    ASSERT_EQ(in_text.hash, alone.hash) << round;
    uint64_t head = 0;
    std::memcpy(&head, word.data(), std::min<size_t>(word.size(), 8));
    ASSERT_EQ(alone.head, head) << round;
    const auto [it, fresh] = seen.try_emplace({alone.head, alone.hash}, word);
    ASSERT_TRUE(fresh || it->second == word) << "\"" << word << "\" and \"" << it->second << "\"";
  }
  // Words that differ only past their first eight bytes, or in length.
  const std::string_view near[] = {
      "Hospitalario", "Hospitalaria",     "Hospitala",       "Hospital",
      "Universidad",  "Universidades",    "Universidadesx",  "Ana",
      "Anaa",         "Hospital\xC3\xA9", "Hospital\xC3\xA8"};
  std::set<uint64_t> hashes;
  for (std::string_view w : near) hashes.insert(firstWordKeyOf(w, 0, w.size()).hash);
  EXPECT_EQ(hashes.size(), std::size(near));
}

// Whether foldLower(contextWindow(text, pos)) holds a title or greeting:
// what the cue check must answer.
bool FoldedWindowHasCue(std::string_view text, size_t pos) {
  const std::string_view cues[] = {"sr",   "sra", "don",  "doña", "dear", "estimado",
                                   "attn", "sig", "herr", "frau", "mr",   "mrs"};
  const std::string ctx = foldLower(contextWindow(text, static_cast<int64_t>(pos)));
  return std::any_of(std::begin(cues), std::end(cues),
                     [&](std::string_view c) { return ctx.find(c) != std::string::npos; });
}

// A name that is also a common word counts only after a title or greeting
// in its context window, folded: on random texts the window read in place
// must answer as foldLower(contextWindow(...)) searched for the cues.
// Around the end of a line's 60-byte head: a cue in the last words just
// inside it, across it and just past it, the name at every byte from the
// head's end on, the line before holding a cue or not.
TEST(GazetteerNameCues, LastWordsAroundTheHeadsEnd) {
  Gazetteers g;
  g.given.add("Rosa", "w", 1);
  g.build();
  for (const std::string before : {"", "dear\n", "x y z\n"}) {
    for (size_t fill = 50; fill < 70; ++fill) {
      for (size_t gap = 1; gap < 4; ++gap) {
        const std::string text =
            before + std::string(fill, 'y') + " sr" + std::string(gap, ' ') + "Rosa";
        const size_t pos = text.size() - 4;
        const bool want = FoldedWindowHasCue(text, pos);
        EXPECT_EQ(!g.Recognize(text).empty(), want) << text;
      }
    }
  }
}

// A line whose few words end long before the name: its 60-byte head may end
// inside a blank past ASCII, and a window holding a broken character folds
// otherwise than its words alone.
TEST(GazetteerNameCues, HeadEndingAmongTheBlanksAfterTheWords) {
  Gazetteers g;
  g.given.add("Rosa", "w", 1);
  g.build();
  for (const std::string_view blank : {" ", "\u00a0", "\u2003"}) {
    for (size_t fill = 45; fill < 62; ++fill) {
      const std::string text =
          "x\n\u00c0ttn" + std::string(fill, ' ') + std::string(blank) + " Rosa";
      const size_t pos = text.size() - 4;
      const bool want = FoldedWindowHasCue(text, pos);
      EXPECT_EQ(!g.Recognize(text).empty(), want) << text;
    }
  }
}

// The last words read 64 bytes at a time: short ASCII words and blanks of
// every kind, the words' start near those 64 bytes before the name, a
// character past ASCII now and then among them or just before them: folded
// by table or not, white space or not, broken UTF-8.
TEST(GazetteerNameCues, LastWordsNearSixtyFourBytesBack) {
  Gazetteers g;
  g.given.add("Rosa", "w", 1);
  g.build();
  const std::string_view words[] = {"sr",        "Mr",       "dear",     "x",        "ab",
                                    "word",      "s",        "r",        "é",        "dé",
                                    "D\u00ebar", "\u00a0",   "ñ",        "x\u2003r", "zzzzzzzzzzzz",
                                    "s\u2028r",  "\u0085",   "m\u202fr", "€",        "D\u2013ar",
                                    "жr",        "s\u3000r", "\u1680",   "s\xC3",    "\x80r",
                                    "\xE2\x80",  "Sr\xC2"};
  const std::string_view blanks[] = {" ", "  ", "\t", "\n", "\v", "\f", "\r", " \n "};
  // The name's line opens with no cue, or with one only a fold by table finds.
  const std::string_view openings[] = {"", "\u00c0ttn "};
  std::mt19937 rng(64);
  for (int round = 0; round < 6000; ++round) {
    // A line with no cue, then words up to about 64 bytes before the name.
    std::string text = std::string(40 + rng() % 40, 'y') + "\n";
    text += openings[rng() % std::size(openings)];
    const size_t length = text.size() + 40 + rng() % 50;
    while (text.size() < length) {
      text += words[rng() % std::size(words)];
      text += blanks[rng() % std::size(blanks)];
    }
    const size_t pos = text.size();
    text += "Rosa";
    const bool want = FoldedWindowHasCue(text, pos);
    ASSERT_EQ(!g.Recognize(text).empty(), want) << text;
  }
}

// Every cue, in small letters and in capitals, at every place of the
// sixteen-byte blocks its head is looked for in, inside a longer word that
// it ends or that goes on past it; and each with one byte changed, which
// must answer as the folded window does.
TEST(GazetteerNameCues, EveryCueAtEveryOffset) {
  Gazetteers g;
  g.given.add("Rosa", "w", 1);
  g.build();
  for (const std::string_view cue : {"sr", "sra", "don", "doña", "dear", "estimado", "attn", "sig",
                                     "herr", "frau", "mr", "mrs", "SR", "DOÑA", "ATTN", "Herr"}) {
    for (size_t at = 0; at < 34; ++at) {
      for (const size_t after : {0, 20}) {
        const std::string word = std::string(at, 'y') + std::string(cue) + std::string(after, 'y');
        const std::string text = word + " Rosa";
        ASSERT_TRUE(FoldedWindowHasCue(text, text.size() - 4)) << text;
        ASSERT_FALSE(g.Recognize(text).empty()) << text;
        for (size_t k = at; k < at + cue.size(); ++k) {
          for (const char other : {'\x01', 'Q', '@', '`', '\x80'}) {
            std::string changed = text;
            changed[k] = other;
            ASSERT_EQ(!g.Recognize(changed).empty(),
                      FoldedWindowHasCue(changed, changed.size() - 4))
                << changed;
          }
        }
      }
    }
  }
}

TEST(GazetteerNameCues, AnswerAsTheFoldedContextWindow) {
  // In both lists: the two hits at one start are answered together.
  Gazetteers g;
  g.given.add("Rosa", "w", 1);
  g.surname.add("Rosa", "w", 1);
  g.build();
  // Cues in any case, folded from accents or marks, and other words; blanks
  // and line feeds of every kind; words past the 128 bytes a window keeps.
  std::vector<std::string> pieces;
  const std::string_view words =
      "Dear|DEAR|dEaR|Sr.|SRA|mrs|Mr|Herr|FRAU|Attn:|sig.|Estimado|don|Doña|DOÑA|Señor|Àttn|"
      "HÈRR|Dëar|ÆØÅ|ßtraße|×|ÿ|Ÿ|Ŝr|M\u0301r|De\u0301ar|Ｓr|the|invoice|de|a|r|s|x|ñ|é|\xC3|"
      "\n|\t| |  |\u00a0|\u2003|"
      // Characters folded one by one, spaces among them, and some that are not.
      "·|–|€|¿Sr|º|ª|§|£|…|“Dear”|‘sr’|\u2028|\u202f|\u2009|\u0085|\u00ad|\u00b4|·\u0301|"
      "Mr\u2014|€\u0301|\u2122|\u200b|\u2060|s\u00adr|\xE2\x80|\xC2";
  for (size_t from = 0, bar; from <= words.size(); from = bar + 1) {
    bar = std::min(words.find('|', from), words.size());
    pieces.emplace_back(words.substr(from, bar - from));
  }
  for (std::string long_word : {"sr", "xsr", "srx"})
    pieces.push_back(long_word + std::string(126, 'z'));
  pieces.push_back("sré" + std::string(125, 'z'));
  pieces.push_back("sr€" + std::string(124, 'z'));  // € across the 128 bytes
  pieces.push_back("€" + std::string(126, 'z'));
  pieces.push_back("·" + std::string(126, 'z'));
  pieces.push_back("Éstimado" + std::string(120, 'z'));  // É just past the 128 bytes
  pieces.push_back(std::string(70, 'y'));
  pieces.push_back(std::string(300, 'w') + "\n");
  std::mt19937 rng(29);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    std::vector<size_t> at;
    // A line that starts more than 4096 bytes back is read from 4096 bytes
    // back: a cue just inside or outside that reach.
    const size_t reach = 4088 + static_cast<size_t>(round) % 12;
    if (round % 40 == 0) text = "dear" + std::string(reach, 'y') + " ";
    if (round % 40 == 1) text = "dear" + std::string(reach, ' ');
    if (round % 40 == 2) {
      for (int i = 0; i < 900; ++i) text += "ab dear ";
    }
    // A cue at the end of a line's 60-byte head, five words before the name.
    if (round % 40 == 3)
      text = std::string(57 + static_cast<size_t>(round) / 40 % 3, 'y') + "sr a b c d e ";
    // A three-byte character at, across or past the head's end.
    if (round % 40 == 4)
      text = std::string(56 + static_cast<size_t>(round) / 40 % 4, 'y') + "€sr a b c d e ";
    if (!text.empty()) {
      at.push_back(text.size());
      text += "Rosa ";
    }
    const size_t n = 1 + rng() % 14;
    for (size_t i = 0; i < n; ++i) {
      text += pieces[rng() % pieces.size()];
      text += rng() % 3 ? " " : "\n";
      if (rng() % 3 == 0) {
        at.push_back(text.size());
        text += "Rosa ";
      }
    }
    std::set<int64_t> want, given_at, family_at;
    for (size_t pos : at) {
      if (FoldedWindowHasCue(text, pos)) want.insert(static_cast<int64_t>(pos));
    }
    // A pair "Rosa Rosa" holds a given name and a family name.
    for (const Finding& f : g.Recognize(text)) {
      if (f.Source == "gazetteer:name_bigram") {
        given_at.insert(f.Start);
        family_at.insert(f.End - 4);
      } else {
        (f.Score == 0.3 ? given_at : family_at).insert(f.Start);
      }
    }
    ASSERT_EQ(given_at, want) << text;
    ASSERT_EQ(family_at, want) << text;
  }
}

// Names a few words apart, glued to marks or not: the words a name's
// window shares with the one before are not read again, which must answer
// as each window folded whole.
TEST(GazetteerNameCues, NamesFewWordsApart) {
  Gazetteers g;
  g.given.add("Rosa", "w", 1);
  g.build();
  const std::string_view words[] = {"Dear", "de", "ar",   "s",       "r",      "Sr",  "m",
                                    "mRs",  "x",  "é",    "Dé",      "ñ",      "don", "Àt",
                                    "tn",   "€",  "\xC3", "e\u0301", "\u00a0", "attn"};
  // After a word, and on either side of a name: no word byte, so that the
  // name stands alone.
  const std::string_view after_word[] = {" ", " ", "", "(", "-", "\n", ".", "\u00a0"};
  const std::string_view beside_name[] = {" ", "(", "\n", "-", ")"};
  std::mt19937 rng(41);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    std::set<int64_t> at, want;
    for (size_t n = 2 + rng() % 20; n-- > 0;) {
      if (rng() % 3 == 0) {
        text += beside_name[rng() % std::size(beside_name)];
        at.insert(static_cast<int64_t>(text.size()));
        text += "Rosa";
        text += beside_name[rng() % std::size(beside_name)];
      } else {
        text += words[rng() % std::size(words)];
        text += after_word[rng() % std::size(after_word)];
      }
    }
    for (int64_t pos : at) {
      if (FoldedWindowHasCue(text, static_cast<size_t>(pos))) want.insert(pos);
    }
    std::set<int64_t> found;
    for (const Finding& f : g.Recognize(text)) found.insert(f.Start);
    ASSERT_EQ(found, want) << text;
  }
}

}  // namespace
}  // namespace velisk::lite

namespace velisk::lite {
namespace {

// contains() answers from a filter once the pack is built: every term must
// still be found, before and after the build, and a term added later too.
TEST(GazGroupContains, EveryTermBeforeAndAfterTheBuild) {
  Gazetteers g;
  std::set<std::string> terms;
  for (int i = 0; i < 3000; ++i) {
    std::string t = "C" + std::to_string(i * 7919 % 10007) + (i % 2 ? "a" : "ñ");
    g.cities.add(t, "", i);
    terms.insert(t);
  }
  g.given.add("Ana", "", 1);
  auto check = [&](const char* when) {
    for (const std::string& t : terms) {
      EXPECT_TRUE(g.cities.contains(t)) << t << " " << when;
      for (const std::string& near : {t + "x", t.substr(1), t.substr(0, t.size() - 1)})
        EXPECT_EQ(g.cities.contains(near), terms.contains(near)) << near << " " << when;
    }
    EXPECT_FALSE(g.cities.contains("Ana")) << when;  // another group's term
    EXPECT_TRUE(g.given.contains("Ana")) << when;
  };
  check("before the build");
  g.build();
  ASSERT_TRUE(g.cities.built());
  check("after the build");
  g.cities.add("Nueva Ciudad", "", 1);
  terms.insert("Nueva Ciudad");
  check("after a later term");
}

}  // namespace
}  // namespace velisk::lite

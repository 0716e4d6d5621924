#include "lite/lexicon/gazetteer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "growth.h"

namespace velisk::lite {
namespace {

namespace fs = std::filesystem;

class PackDir {
 public:
  PackDir() {
    static int n = 0;
    path_ = fs::temp_directory_path() / ("velisk-gaz-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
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
  dir.Write("names_given_es.txt", "Maria\t1\nAna\t2\nAnabel\t3\nAna Maria\t4\nRosa\t5\tw\nPilar\t6\nmaria\t7\n");
  dir.WriteGzip("names_surname_es.txt.gz", "Lopez\t1\nGarcia\t2\r\n\nRuiz\tx\nPilar\t3\nlopez\t4\n");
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
      {"Pilar Garcia", {{"Pilar Garcia", 0.85, "gazetteer:name_bigram"}, {"Pilar", 0.25, "gazetteer:name"}}},
      {"maria lopez came", {{"maria lopez", 0.85, "gazetteer:name_bigram"}}},
      {"Then maria lopez came", {}},
      {"Rosa is a colour", {}},
      {"Dear Rosa, thanks", {{"Rosa", 0.3, "gazetteer:name"}}},
      {"Anabela smiled", {}},  // the longer term fails the boundary and hides Ana
      {"“Maria” said", {}},
      // "Ana Maria" hides "Ana" at its start; "Maria" inside it is a hit too.
      {"Ana Maria Ruiz", {{"Ana Maria Ruiz", 0.85, "gazetteer:name_bigram"}, {"Maria", 0.3, "gazetteer:name"}}},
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

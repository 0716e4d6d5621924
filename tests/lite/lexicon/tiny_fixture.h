// Small hand-built lexicon tables for the tests of the readers.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "lite/lexicon/vlb_table.h"
#include "vlbgen/vlb_writer.h"

namespace velisk::lite::testing {

// Byte code of a count: the smallest v with count(v) >= c.
inline uint8_t countByte(double c) {
  // The slack of 1e-9 lets a count that vlbCount gives a hair under c still match its own byte
  // instead of moving up to the next one.
  for (int v = 0; v < 256; ++v)
    if (vlbCount(static_cast<uint8_t>(v)) >= c - 1e-9) return static_cast<uint8_t>(v);
  // A count above everything the byte code reaches saturates here, so stored() then gives less
  // than the count asked for.
  return 255;
}

// Each int is narrowed to one byte, so callers keep to 0..255. Appending one by one also keeps
// zero bytes, at which a plain C string would end.
inline std::string bytes(std::initializer_list<int> v) {
  std::string out;
  for (int b : v) out.push_back(static_cast<char>(b));
  return out;
}

// A set of table images by file name, served as a TableSource. It must
// outlive every table parsed from it.
class TableSet {
 public:
  // vw is the number of value bytes in each entry: 2 for the count tables, 10 for the regions.
  // Adding a name again replaces its image, which ends the life of views into the earlier one.
  void Add(const std::string& name, std::vector<tools::VlbEntry> entries, int vw,
           base::OrderedJson meta = base::OrderedJson::object()) {
    tools::VlbOptions opt;
    opt.vw = vw;
    opt.meta = std::move(meta);
    auto image = tools::writeVLB(std::move(entries), opt);
    // A failed assertion returns from Add alone: the caller runs on, with the name absent or still
    // holding its earlier image.
    ASSERT_TRUE(image.has_value()) << image.error().message();
    images_[name] = std::move(*image);
  }
  // Bypasses writeVLB, so a test can serve bytes the writer would not produce.
  void AddRaw(const std::string& name, std::string image) { images_[name] = std::move(image); }
  void Remove(const std::string& name) { images_.erase(name); }

  // The closure holds this and looks the name up at each call, so tables added or removed later
  // are seen.
  TableSource Source() const {
    return [this](std::string_view name) -> std::optional<std::string_view> {
      auto it = images_.find(std::string(name));
      // An absent table is told apart from an empty image.
      if (it == images_.end()) return std::nullopt;
      return std::string_view(it->second);
    };
  }

 private:
  // Map nodes stay in place, so adding other names leaves the served views valid.
  std::map<std::string, std::string> images_;
};

}  // namespace velisk::lite::testing

namespace velisk::lite::testing {

struct NameRow {
  const char* key;
  double given;
  double family;
};

struct WordRow {
  const char* key;
  double lower;
  double capital;
};

// Value bytes go given first, then family. Counts round up to the next byte code, so tests compare
// with stored(c), not c.
inline std::vector<tools::VlbEntry> countRows(std::initializer_list<NameRow> rows) {
  std::vector<tools::VlbEntry> out;
  for (const auto& r : rows) out.push_back({r.key, bytes({countByte(r.given), countByte(r.family)})});
  return out;
}

inline std::vector<tools::VlbEntry> wordRows(std::initializer_list<WordRow> rows) {
  std::vector<tools::VlbEntry> out;
  for (const auto& r : rows) out.push_back({r.key, bytes({countByte(r.lower), countByte(r.capital)})});
  return out;
}

// The decoded value of a count as the tables store it.
inline double stored(double c) { return vlbCount(countByte(c)); }

// The two totals sum to 15,000,000, the nameMass that the Loads test expects.
constexpr double kTotalGiven = 9'000'000;
constexpr double kTotalFamily = 6'000'000;
constexpr double kTokens = 10'000'000;

// Name and word tables with exact, small counts.
inline void addNameModelTables(TableSet& set) {
  set.Add("names.vlb",
          countRows({{"maría", 5000, 10},  {"garcía", 0, 3000},   {"juan", 4000, 0},   {"rosa", 1500, 100},
                     {"ana", 3000, 0},     {"soto", 0, 200},      {"fuente", 0, 800},  {"john", 5000, 0},
                     {"smith", 0, 4000},   {"may", 300, 20},      {"haus", 40, 40},    {"иван", 500, 0},
                     {"петров", 0, 500},   {"王", 0, 1000},       {"guadalupe", 900, 0}, {"joão", 3000, 0},
                     {"silva", 0, 3000},   {"tribunal", 0, 0}}),
          2, {{"kind", "names"}, {"total_given", kTotalGiven}, {"total_family", kTotalFamily}});
  // "rosa" is mostly lower case here, about 5000 of 5500 uses, and has its largest mass of the
  // three word tables, which the lookups without a language rely on.
  set.Add("words_spa.vlb", wordRows({{"rosa", 5000, 500}, {"soto", 2000, 10}, {"ana", 1000, 10}, {"casa", 20000, 800}}),
          2, {{"kind", "words"}, {"lang", "spa"}, {"tokens", kTokens}});
  set.Add("words_deu.vlb", wordRows({{"haus", 10, 20000}, {"rosa", 400, 100}}), 2,
          {{"kind", "words"}, {"lang", "deu"}, {"tokens", kTokens}});
  // Half the token count of the other tables, so a score shows which table's total was used.
  set.Add("words_eng.vlb", wordRows({{"may", 100000, 5000}, {"rosa", 20, 30}}), 2,
          {{"kind", "words"}, {"lang", "eng"}, {"tokens", 5'000'000}});
}

// Region table over the shipped country order: Guadalupe points to Mexico,
// João and Silva to Portugal and Brazil alike.
inline void addRegionTable(TableSet& set) {
  // Region bytes go in as given, without countByte.
  auto row = [](const char* key, std::initializer_list<int> v) { return tools::VlbEntry{key, bytes(v)}; };
  // One byte per country, in the order of "countries"; the smaller byte is the stronger pull, as
  // with 60 for MX under "guadalupe".
  set.Add("regions.vlb",
          {row("guadalupe", {120, 60, 255, 200, 200, 200, 200, 200, 200, 200}),
           row("maría", {70, 72, 255, 120, 120, 200, 200, 200, 200, 200}),
           row("garcía", {70, 70, 255, 150, 150, 200, 200, 200, 200, 200}),
           row("joão", {200, 200, 255, 80, 80, 200, 200, 200, 200, 200}),
           row("silva", {150, 150, 255, 70, 72, 200, 200, 200, 200, 200}),
           row("john", {200, 200, 255, 200, 200, 60, 60, 200, 200, 200})},
          10,
          {{"kind", "regions"}, {"countries", {"ES", "MX", "AR", "PT", "BR", "GB", "US", "FR", "DE", "IT"}}});
}

}  // namespace velisk::lite::testing

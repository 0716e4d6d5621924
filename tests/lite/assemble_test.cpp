/*
 * Checks how Assemble turns findings into mappings from original text to replacement. The tests
 * build findings over short literal texts, run one mode and compare the mappings in order, since
 * that order is part of the expected result.
 */
#include "lite/assemble.h"

#include <gtest/gtest.h>

#include "finding_builders.h"

namespace velisk::lite {
namespace {

Finding At(std::string_view text, std::string type, std::string value, int64_t cluster = 0) {
  // Takes the first occurrence, so repeated values get equal spans: "Lopez" below starts at 6,
  // inside "Maria Lopez". A value absent from the text would give a start of -1.
  int64_t start = static_cast<int64_t>(text.find(value));
  Finding f = testing::F(std::move(type), start, start + static_cast<int64_t>(value.size()), 0.9,
                         "regex:t", value);
  f.Cluster = cluster;
  return f;
}

std::vector<std::pair<std::string, std::string>> Pairs(const Result& r) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const MappingOut& m : r.Mappings) {
    // Checked here so that each test comparing pairs also requires an empty Generator.
    EXPECT_TRUE(m.Generator.empty());
    out.emplace_back(m.Original, m.Replacement);
  }
  return out;
}

TEST(Assemble, EmptyInEveryMode) {
  for (const char* mode : {"redaction", "synthetic", "replacement", ""}) {
    Result r = Assemble("text", {}, mode, "");
    EXPECT_TRUE(r.Mappings.empty()) << mode;
    EXPECT_TRUE(r.Entities.empty()) << mode;
  }
}

TEST(Assemble, PlaceholdersShareClusters) {
  const std::string text = "Maria Lopez wrote. Lopez and Juan met; ana@x.es too. Juan left.";
  std::vector<Finding> fs = {At(text, "NAME", "Maria Lopez", 3), At(text, "NAME", "Lopez", 3),
                             At(text, "NAME", "Juan"), At(text, "EMAIL", "ana@x.es"),
                             At(text, "NAME", "Juan")};
  Result r = Assemble(text, fs, "replacement", "es");
  using P = std::pair<std::string, std::string>;
  // Longer originals come first: 11, 8, 5, then 4 bytes. Numbers count per type and don't repeat
  // the cluster id, so cluster 3 becomes NAME_1, and the two cluster 0 findings of "Juan" give one
  // NAME_2.
  EXPECT_EQ(Pairs(r), (std::vector<P>{{"Maria Lopez", "[NAME_1]"},
                                      {"ana@x.es", "[EMAIL_1]"},
                                      {"Lopez", "[NAME_1]"},
                                      {"Juan", "[NAME_2]"}}));
  // A differently cased mode name is no redaction.
  EXPECT_EQ(Assemble(text, fs, "Redaction", "").Mappings[0].Replacement, "[NAME_1]");
}

TEST(Assemble, RedactionOneMappingPerText) {
  const std::string text = "Call 600 or mail 600 now, Ana.";
  std::vector<Finding> fs = {At(text, "PHONE", "600"), At(text, "ID", "600"), At(text, "NAME", "Ana")};
  Result r = Assemble(text, fs, "redaction", "");
  // Stops the test here on a wrong size, before the indexing below. Both "600" findings collapse
  // into one mapping, which keeps the type of the first, PHONE.
  ASSERT_EQ(r.Mappings.size(), 2u);
  EXPECT_EQ(r.Mappings[0].Original, "600");
  EXPECT_EQ(r.Mappings[0].Type, "PHONE");
  EXPECT_EQ(r.Mappings[0].Replacement, "[REDACTED]");
  EXPECT_EQ(r.Mappings[1].Original, "Ana");
}

TEST(Assemble, SelfCheckDropsTextsNotInTheText) {
  // The span 0 to 3 is in range but covers "Ann", not "Bob".
  Finding stray = testing::F("NAME", 0, 3, 0.9, "x", "Bob");
  Finding same = testing::F("OTHER", 0, 10, 0.9, "x", "[REDACTED]");
  Result r = Assemble("Ann was here", {stray, same}, "redaction", "");
  EXPECT_TRUE(r.Mappings.empty());
}

}  // namespace
}  // namespace velisk::lite

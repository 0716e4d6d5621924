/*
 * Runs the tabular dump and anonymise commands and checks the JSON or error text they write. The
 * dump test parses a small SQL text in memory and compares exact byte spans; the anonymise tests
 * run on the members.csv fixture through Anonymise, which uses seed 7 and returns the parsed
 * output. Synthetic mode is judged by properties such as shape and repeatability, replace mode by
 * its exact tokens.
 */
#include "app/tabular_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/file.h"
#include "capture.h"
#include "tabular/sql_dump.h"

namespace velisk::app {
namespace {

TEST(TabularCommand, DumpShowsSheetsSpansAndKinds) {
  std::string sql = "-- PostgreSQL database dump\nCOPY t (id, name) FROM stdin;\n1\tAna\n\\.\n";
  auto doc = tabular::parseSQLBytes(sql);
  ASSERT_TRUE(doc);
  base::OrderedJson j = DumpJson(*doc);
  EXPECT_EQ(j["sql"]["mysql"], false);
  EXPECT_EQ(j["sheets"][0]["name"], "t");
  EXPECT_EQ(j["sheets"][0]["table"]["columns"], base::OrderedJson::parse(R"(["id","name"])"));
  EXPECT_EQ(
      base::DumpJson(j["sheets"][0]["spans"]),
      R"([[{"start":58,"end":59,"kind":"n","copy":true},{"start":60,"end":63,"kind":"s","copy":true}]])");
  // Comments come out as a sheet of their own. The span leaves out the leading "-- " and the
  // newline, hence 3 to 27.
  EXPECT_EQ(base::DumpJson(j["sheets"][1]["spans"]),
            R"([{"start":3,"end":27,"kind":"s","comment":"line"}])");
}

TEST(TabularCommand, ErrorsGoToStandardError) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(RunTabularDump("/nonexistent/file.doc", out, err), 1);
  std::rewind(err);
  char buf[256] = {};
  // Reading one byte less than the zeroed buffer holds keeps the text terminated for the string
  // comparison.
  std::fread(buf, 1, sizeof buf - 1, err);
  EXPECT_STREQ(buf, "velisk tabular dump: tabular: unsupported file \"file.doc\"\n");
  std::fclose(out);
  std::fclose(err);
}

const std::string kMembers = std::string(VELISK_SOURCE_DIR) + "/tests/fixtures/tabular/members.csv";

// Uses EXPECT because gtest's ASSERT macros cannot return from a function with a value. Output
// that does not parse gives a null JSON value after the failure is recorded.
base::OrderedJson Anonymise(const std::string& mode) {
  Captured c = RunCaptured(
      [&](std::FILE* o, std::FILE* e) { return RunTabularAnonymise(kMembers, 7, mode, o, e); });
  EXPECT_EQ(c.rc, 0) << c.err;
  auto j = base::ParseOrderedJson(c.out);
  EXPECT_TRUE(j);
  return j ? *j : base::OrderedJson();
}

// Words and their capitalisation: "María García López" -> "Aa Aa Aa".
std::string Shape(const std::string& name) {
  std::string out;
  bool start = true;
  for (unsigned char ch : name) {
    if (ch == ' ') {
      out += ' ';
      start = true;
    } else if (start) {
      // Only the first byte of each word counts, and whatever is not a to z is taken as a capital,
      // including the lead byte of an accented letter. "Jan de Vries" gives "A a A".
      out += (ch >= 'a' && ch <= 'z') ? 'a' : 'A';
      start = false;
    }
  }
  return out;
}

TEST(TabularAnonymise, MembersWithSeedSeven) {
  base::OrderedJson j = Anonymise("synthetic");
  const auto& cols = j["plan"]["columns"];
  ASSERT_EQ(cols.size(), 5u);
  EXPECT_EQ(cols[0]["label"], "person/full_name");
  EXPECT_EQ(cols[1]["label"], "identifier/email");
  EXPECT_DOUBLE_EQ(cols[1]["confidence"].get<double>(), 1.0);
  EXPECT_EQ(cols[2]["label"], "identifier/phone");
  EXPECT_EQ(cols[3]["label"], "finance/iban");
  EXPECT_EQ(cols[4]["is_pii"], false);
  EXPECT_EQ(j["plan"]["seed"], 7);

  const auto& rows = j["sheets"][0]["rows"];
  // The header row and seven members, so original[i] belongs to rows[i + 1].
  ASSERT_EQ(rows.size(), 8u);
  std::vector<std::string> original = {"Anna Schmidt",  "John Smith",   "María García López", "n/a",
                                       "Pierre Martin", "Jan de Vries", "Anna Schmidt"};
  for (size_t i = 0; i < original.size(); ++i) {
    std::string fake = rows[i + 1][0];
    // The placeholder "n/a" is not a personal value and must pass through unchanged in the name,
    // phone and account columns.
    if (original[i] == "n/a") {
      EXPECT_EQ(fake, "n/a");
      EXPECT_EQ(rows[i + 1][2], "n/a");
      EXPECT_EQ(rows[i + 1][3], "n/a");
      continue;
    }
    EXPECT_NE(fake, original[i]);
    EXPECT_EQ(Shape(fake), Shape(original[i])) << original[i] << " -> " << fake;
  }
  EXPECT_EQ(rows[1], rows[7]);  // the same member twice gets the same fakes
  // The last column was not marked as personal, so its values stay.
  EXPECT_EQ(rows[1][4], "2019");
  for (const auto& p : j["pairs"]) EXPECT_NE(p["original"], "n/a");

  // A second run gives the same output.
  EXPECT_EQ(Anonymise("synthetic"), j);
}

TEST(TabularAnonymise, ReplaceModeNumbersTheTokens) {
  base::OrderedJson j = Anonymise("replace");
  const auto& rows = j["sheets"][0]["rows"];
  EXPECT_EQ(rows[1][1], "[EMAIL_1]");
  EXPECT_EQ(rows[2][1], "[EMAIL_2]");
  // Numbers go to distinct values in order of appearance: row 7 repeats the member of row 1 and
  // gets the same token back.
  EXPECT_EQ(rows[7][1], "[EMAIL_1]");
  EXPECT_EQ(rows[1][0], "[NAME_1]");
  EXPECT_EQ(rows[4][0], "n/a");
  EXPECT_EQ(rows[1][3], "[ACCOUNT_1]");
  // Pairs sorted by column, then original.
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& p : j["pairs"]) seen.emplace_back(p["column"], p["original"]);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // One pair per distinct original in each of the four personal columns. Seven members less one
  // repeat leave 6 emails; names, phones and accounts also lose the "n/a" and leave 5.
  EXPECT_EQ(seen.size(), 5u + 6u + 5u + 5u);
}

TEST(TabularAnonymise, BadModeAndMissingFile) {
  Captured c = RunCaptured(
      [](std::FILE* o, std::FILE* e) { return RunTabularAnonymise(kMembers, 1, "shuffle", o, e); });
  EXPECT_EQ(c.rc, 1);
  EXPECT_EQ(c.err, "velisk tabular anonymise: unknown mode \"shuffle\"\n");
  c = RunCaptured([](std::FILE* o, std::FILE* e) {
    return RunTabularAnonymise("/nonexistent/x.csv", 1, "replace", o, e);
  });
  EXPECT_EQ(c.rc, 1);
  EXPECT_EQ(c.out, "");
}

}  // namespace
}  // namespace velisk::app

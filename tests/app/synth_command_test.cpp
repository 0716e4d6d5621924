/*
 * Checks the synth command and its plan subcommand by running them in-process and comparing the
 * text and exit code they give back. RunCommand and RunPlan hand the entry points two temporary
 * streams and read both back through Slurp, while Lines cuts plan output into columns. Where
 * output must repeat, the same seed is run twice. Two tests go through the CLI11 parser instead,
 * to pin how arguments bind to options and subcommands.
 */
#include "app/synth_command.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace velisk::app {
namespace {

// Rewinds first because the writer leaves the position at the end of the file. The stream is
// closed here, so the caller must not use it again; a tmpfile is also deleted by that.
std::string Slurp(std::FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

// Replaces out and err rather than appending to them, so a test can pass the same strings to
// several runs.
int RunCommand(const SynthOptions& opt, std::string& out, std::string& err) {
  std::FILE* o = std::tmpfile();
  std::FILE* e = std::tmpfile();
  int rc = RunSynth(opt, o, e);
  out = Slurp(o);
  err = Slurp(e);
  return rc;
}

TEST(SynthCommand, OneLinePerTemplateRepeatableBySeed) {
  SynthOptions opt;
  opt.templates = {"{{person.NAME_1.fullName.es}}", "Hola {{person.NAME_1.fullName.es}}.",
                   "no placeholder"};
  opt.seed = 17;
  std::string out, err, again;
  ASSERT_EQ(RunCommand(opt, out, err), 0) << err;
  ASSERT_EQ(RunCommand(opt, again, err), 0) << err;
  EXPECT_EQ(out, again);
  auto first_end = out.find('\n');
  std::string name = out.substr(0, first_end);
  EXPECT_FALSE(name.empty());
  // Both placeholders carry the same key, NAME_1, so the second line must repeat the name of the
  // first. A template without a placeholder is printed as it stands.
  EXPECT_EQ(out, name + "\nHola " + name + ".\nno placeholder\n");
}

TEST(SynthCommand, SnippetLinesFollowValues) {
  SynthOptions opt;
  opt.templates = {"{{phone.PHONE_1.number}}"};
  opt.seed = 3;
  opt.type = "PHONE";
  opt.originals = {"+34 600 123 456"};
  opt.snippet = true;
  std::string out, err;
  ASSERT_EQ(RunCommand(opt, out, err), 0) << err;
  // The leading newline in the searched text proves that the snippet starts its own line after the
  // value, not at the top of the output.
  EXPECT_NE(
      out.find(
          "\nveliskFaker.generate(\"phone.PHONE_1.number\", \"PHONE\", \"+34 600 123 456\")\n"),
      std::string::npos)
      << out;
}

TEST(SynthCommand, OriginalsPairWithTemplates) {
  SynthOptions opt;
  opt.templates = {"{{company.ORG_1.name.es}}", "{{company.ORG_1.name.es}}"};
  opt.seed = 5;
  opt.type = "ORG";
  opt.originals = {"Acme Widgets S.A.", "ACME WIDGETS"};
  std::string out, err;
  ASSERT_EQ(RunCommand(opt, out, err), 0) << err;
  std::string full = out.substr(0, out.find('\n'));
  // Drops the newline after each of the two lines: for "Ab S.A.\nAB\n" the size is 11 and full is
  // 7, so this takes 2 characters from position 8, "AB".
  std::string upper = out.substr(full.size() + 1, out.size() - full.size() - 2);
  // Keeps the subtraction of 5 below from wrapping round, since size_t is unsigned.
  ASSERT_GT(full.size(), 5u);
  std::string words = full.substr(0, full.size() - 5);  // without " S.A."
  // The same words in capitals (ASCII compared; accented letters keep their size).
  ASSERT_EQ(upper.size(), words.size()) << out;
  for (size_t i = 0; i < words.size(); i++) {
    auto c = static_cast<unsigned char>(words[i]);
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters, which toupper cannot convert one
    // byte at a time.
    if (c < 0x80) {
      EXPECT_EQ(upper[i], static_cast<char>(std::toupper(c))) << out;
    }
  }
  // More originals than templates cannot be paired, so the run must fail and name both counts.
  opt.originals = {"a", "b", "c"};
  EXPECT_EQ(RunCommand(opt, out, err), 1);
  EXPECT_NE(err.find("one per template (3 for 2 templates)"), std::string::npos) << err;
}

// Pins that --original takes a single value: if it were greedy, both templates would be read as
// originals and none would be left to fill.
TEST(SynthCommand, TemplatesMayFollowAnOriginal) {
  CLI::App app;
  AddSynthCommand(app);
  // CLI11 takes the arguments last first: synth --seed 1 --original x T T
  std::vector<std::string> args = {"{{id.X.value}}", "{{id.X.value}}", "x", "--original", "1",
                                   "--seed",         "synth"};
  EXPECT_NO_THROW(app.parse(args));  // a failing run throws CLI::RuntimeError
}

int RunPlan(const SynthPlanOptions& opt, std::string& out, std::string& err) {
  std::FILE* o = std::tmpfile();
  std::FILE* e = std::tmpfile();
  int rc = RunSynthPlan(opt, o, e);
  out = Slurp(o);
  err = Slurp(e);
  return rc;
}

// Splits on newlines, then on tabs, keeping empty columns: "a\t\tb\n" gives "a", "" and "b". Text
// after the last newline is dropped, so each row must be terminated.
std::vector<std::vector<std::string>> Lines(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  size_t at = 0;
  for (size_t nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
    std::vector<std::string> cols;
    std::string line = out.substr(at, nl - at);
    size_t c = 0;
    for (size_t t; (t = line.find('\t', c)) != std::string::npos; c = t + 1)
      cols.push_back(line.substr(c, t - c));
    cols.push_back(line.substr(c));
    rows.push_back(cols);
  }
  return rows;
}

TEST(SynthCommand, PlanPrintsOnePairPerMention) {
  SynthPlanOptions opt;
  opt.path = VELISK_SOURCE_DIR "/tests/fixtures/synthetic/plan.json";
  opt.seed = 1;
  std::string out, err, again;
  ASSERT_EQ(RunPlan(opt, out, err), 0) << err;
  ASSERT_EQ(RunPlan(opt, again, err), 0) << err;
  EXPECT_EQ(out, again);
  auto rows = Lines(out);
  ASSERT_EQ(rows.size(), 6u) << out;
  std::map<std::string, std::string> pairs;
  for (const auto& r : rows) {
    ASSERT_GE(r.size(), 4u) << out;
    // Keys and values keep the quotes they are printed with, which is why the lookups below
    // include them. A repeated mention would overwrite the earlier one.
    pairs[r[1]] = r[2];
  }
  // Same fake surname in "DUPONT" and "Dupont, J.-P.", in its case.
  std::string full = pairs["\"Dr. Jean-Pierre DUPONT\""];
  std::string comma = pairs["\"Dupont, J.-P.\""];
  // Takes the last word without the closing quote: in "A B" with its quotes the size is 5 and the
  // last space is at 2, so one character is taken from position 3.
  std::string surname = full.substr(full.rfind(' ') + 1, full.size() - full.rfind(' ') - 2);
  ASSERT_FALSE(surname.empty()) << out;
  // Starts after the opening quote and stops before the comma.
  std::string lower = comma.substr(1, comma.find(',') - 1);
  ASSERT_EQ(lower.size(), surname.size()) << out;
  // Compares the second letter because the first is a capital in both spellings and would not show
  // the difference in case.
  EXPECT_EQ(std::toupper(static_cast<unsigned char>(lower[1])),
            static_cast<unsigned char>(surname[1]))
      << out;
  EXPECT_TRUE(pairs.contains("\"ACME\"") && pairs.contains("\"Acme S.A.\""));

  opt.path = "/nonexistent/plan.json";
  EXPECT_EQ(RunPlan(opt, out, err), 1);
  EXPECT_NE(err.find("velisk synth plan: "), std::string::npos);
}

TEST(SynthCommand, PlanWithNothingToResolveFails) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"entities": [{"id": "NAME_1", "type": "NAME"}, {"id": "ORG_1", "type": "ORG", "parts": []}]})",
       "velisk synth plan: plan: no entity has parts\n"},
      {R"({"entities": []})", "velisk synth plan: plan: no entities\n"},
      {"[]", "velisk synth plan: plan: no entities\n"},
  };
  // One path serves all the cases, as opening with "w" empties the file each time.
  const std::string path = ::testing::TempDir() + "synth_plan_empty.json";
  for (const auto& [plan, want] : cases) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(plan.c_str(), f);
    std::fclose(f);
    SynthPlanOptions opt;
    opt.path = path;
    std::string out, err;
    EXPECT_EQ(RunPlan(opt, out, err), 1) << plan;
    EXPECT_EQ(err, want) << plan;
    // A refused plan must leave standard output empty, so that a caller never reads a partial
    // result.
    EXPECT_EQ(out, "") << plan;
  }
  std::remove(path.c_str());
}

TEST(SynthCommand, PlanSubcommandParses) {
  CLI::App app;
  AddSynthCommand(app);
  // Also last first: synth plan <path> --seed 1. The word plan has to be taken as the subcommand
  // and not as a template.
  std::vector<std::string> args = {
      "1", "--seed", VELISK_SOURCE_DIR "/tests/fixtures/synthetic/plan.json", "plan", "synth"};
  EXPECT_NO_THROW(app.parse(args));
}

}  // namespace
}  // namespace velisk::app

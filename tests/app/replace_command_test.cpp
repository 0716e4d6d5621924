/*
 * Runs the replace command with a JSON list of pairs and a letter, and checks the text it writes.
 * The same letter goes through whole and then in streamed steps of several sizes; the joined steps
 * must equal the whole output. The last test gives it missing or malformed input and expects exit
 * code 1.
 */
#include "app/replace_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "../db/temp_dir.h"
#include "base/file.h"
#include "base/json.h"
#include "capture.h"

namespace velisk::app {
namespace {

class ReplaceCommand : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& data) {
    std::string path = dir_.Join(name);
    EXPECT_TRUE(base::WriteFileAtomic(path, data));
    return path;
  }

  int Run(const ReplaceOptions& opt, std::string& out, std::string& err) {
    Captured c = RunCaptured([&](std::FILE* o, std::FILE* e) { return RunReplace(opt, o, e); });
    out = c.out;
    err = c.err;
    return c.rc;
  }

  velisk::testing::TempDir dir_;
};

// "Ana" is also the start of "Ana Ruiz", of "Anabel" and, but for its case, of the address, so the
// letter shows that the longer original wins and that only whole words match. The kept pair must
// leave "Ministerio" alone.
const char kPairs[] = R"([
  {"type": "NAME", "original": "Ana Ruiz", "replacement": "[NAME_1]"},
  {"type": "NAME", "original": "Ana", "replacement": "[NAME_2]"},
  {"type": "ORG", "original": "Ministerio", "replacement": "x", "kept": true},
  {"type": "EMAIL", "original": "ana@acme.es", "replacement": "[EMAIL_1]"}
])";

const char kLetter[] =
    "Dear Ana Ruiz,\nthe Ministerio wrote to ana@acme.es about Anabel and Ana.\nRegards, Ana Ruiz";
const char kWant[] =
    "Dear [NAME_1],\nthe Ministerio wrote to [EMAIL_1] about Anabel and [NAME_2].\nRegards, "
    "[NAME_1]";

TEST_F(ReplaceCommand, WholeFile) {
  ReplaceOptions opt{.pairs = Write("pairs.json", kPairs), .input = Write("letter.txt", kLetter)};
  std::string out, err;
  ASSERT_EQ(Run(opt, out, err), 0) << err;
  EXPECT_EQ(out, kWant);
  // The four matches are "Ana Ruiz" twice, "Ana" once and the address once; the kept pair is the
  // one not compiled.
  EXPECT_EQ(err, "replaced 4 matches; 3 of 4 pairs compiled\n");
}

TEST_F(ReplaceCommand, StreamedStepsJoinToTheWholeOutput) {
  // The sizes go from far below to well above the 90 bytes of kLetter, so matches are cut at many
  // places.
  for (int64_t chunk : {1, 3, 7, 64, 1000}) {
    ReplaceOptions opt{.pairs = Write("pairs.json", kPairs),
                       .input = Write("letter.txt", kLetter),
                       .settle = true,
                       .chunk = chunk};
    std::string out, err;
    ASSERT_EQ(Run(opt, out, err), 0) << err;
    std::istringstream lines(out);
    std::string line, joined;
    int64_t last = 0;
    for (; std::getline(lines, line);) {
      auto j = base::ParseJson(line);
      ASSERT_TRUE(j) << line;
      int64_t settled = (*j)["settled"].get<int64_t>();
      // Settled text is final: its end may stand still between steps but not go back, nor pass
      // what has been received.
      EXPECT_GE(settled, last);
      EXPECT_LE(settled, (*j)["received"].get<int64_t>());
      last = settled;
      joined += (*j)["text"].get<std::string>();
    }
    // sizeof counts the closing NUL, hence the minus 1. The last step must settle the whole
    // letter.
    EXPECT_EQ(last, static_cast<int64_t>(sizeof(kLetter) - 1)) << chunk;
    EXPECT_EQ(joined, kWant) << chunk;
  }
}

TEST_F(ReplaceCommand, BadInput) {
  std::string out, err;
  ReplaceOptions missing{.pairs = dir_.Join("none.json"), .input = Write("a.txt", "x")};
  EXPECT_EQ(Run(missing, out, err), 1);
  EXPECT_THAT(err, ::testing::StartsWith("velisk replace: pairs: "));

  ReplaceOptions not_json{.pairs = Write("p.json", "[{"), .input = Write("a.txt", "x")};
  EXPECT_EQ(Run(not_json, out, err), 1);
  EXPECT_THAT(err, ::testing::HasSubstr("p.json"));

  ReplaceOptions no_original{.pairs = Write("p.json", R"([{"replacement":"x"}])"),
                             .input = Write("a.txt", "x")};
  EXPECT_EQ(Run(no_original, out, err), 1);
  // Items are counted from 1 in the message.
  EXPECT_THAT(err, ::testing::HasSubstr("mappings: item 1: mapping: \"original\" is missing"));

  ReplaceOptions bad_chunk{
      .pairs = Write("p.json", "[]"), .input = Write("a.txt", "x"), .settle = true, .chunk = 0};
  EXPECT_EQ(Run(bad_chunk, out, err), 1);

  ReplaceOptions no_file{.pairs = Write("p.json", "[]"), .input = dir_.Join("nope.txt")};
  EXPECT_EQ(Run(no_file, out, err), 1);
  EXPECT_THAT(err, ::testing::HasSubstr("nope.txt"));
}

}  // namespace
}  // namespace velisk::app

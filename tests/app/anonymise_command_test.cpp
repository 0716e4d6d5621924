/*
 * Runs the anonymise command in-process on small files in a temporary directory and checks its
 * exit code, its captured output and the files it writes. The tests fill an AnonymiseOptions, pass
 * it to RunAnonymise through RunCaptured, and read the JSON summary or the text lines. Exit code 0
 * means all files succeeded, 1 that something failed while running, and 2 that an option was
 * wrong.
 */
#include "app/anonymise_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../db/temp_dir.h"
#include "base/json.h"
#include "capture.h"

namespace velisk::app {
namespace {

class AnonymiseCommandTest : public ::testing::Test {
 protected:
  // Points the configuration at the test's own directory before the command runs, so the database
  // it creates there does not touch the user's.
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", dir_.Join("config").c_str(), 1); }
  testing::TempDir dir_;
};

TEST_F(AnonymiseCommandTest, JsonSummaryKeepsTheOrderAndFailsOnABadFile) {
  const std::string a = dir_.Join("a.txt"), b = dir_.Join("b.txt");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // command reads it.
  std::ofstream(a) << "Dear Ana Ruiz, write to ana.ruiz@example.com.\n";
  std::ofstream(b) << "Best regards, Jonas Weber\n";
  AnonymiseOptions o;
  o.model = "instant-v1";  // the rules alone: not about the model
  o.json = true;
  o.jobs = 2;
  // The missing file stands in the middle: the one after it must still be done, and the results
  // must keep this order although two jobs run.
  o.files = {a, dir_.Join("missing.txt"), b};
  auto c = RunCaptured([&](std::FILE* out, std::FILE* err) { return RunAnonymise(o, out, err); });
  // One failed file is enough for exit code 1, even though the other two were written.
  EXPECT_EQ(c.rc, 1) << c.err;
  auto j = base::Json::parse(c.out);
  ASSERT_EQ(j["files"].size(), 3u);
  EXPECT_EQ(j["ok"], 2);
  EXPECT_EQ(j["failed"], 1);
  EXPECT_EQ(j["files"][0]["input"], a);
  EXPECT_EQ(j["files"][0]["counts"]["NAME"], 1);
  EXPECT_EQ(j["files"][0]["error"], "");
  EXPECT_EQ(j["files"][0]["leaks"], 0);
  EXPECT_TRUE(j["files"][1]["error"].get<std::string>().starts_with("stat input: "));
  EXPECT_EQ(j["files"][1]["output"], "");
  const std::string out = j["files"][2]["output"];
  // With no output directory set, results go to "velisk-out" beside the input.
  EXPECT_EQ(std::filesystem::path(out).parent_path(), dir_.path() / "velisk-out");
  EXPECT_TRUE(std::filesystem::exists(dir_.Join("config/Velisk/velisk.db")));
}

TEST_F(AnonymiseCommandTest, TextLinesAndUsageErrors) {
  const std::string a = dir_.Join("a.txt");
  std::ofstream(a) << "Dear Ana Ruiz,\n";
  AnonymiseOptions o;
  o.model = "instant-v1";  // the rules alone: not about the model
  o.mode = "redact";
  o.out = dir_.Join("o");
  o.files = {a};
  auto c = RunCaptured([&](std::FILE* out, std::FILE* err) { return RunAnonymise(o, out, err); });
  EXPECT_EQ(c.rc, 0) << c.err;
  // Checks just the start of the output name, the input's stem and two underscores.
  EXPECT_TRUE(c.out.starts_with(dir_.Join("o") + "/a__")) << c.out;
  EXPECT_NE(c.out.find("NAME=1"), std::string::npos) << c.out;

  // Options are reused with a single change. The mode must be one of the known words, and a wrong
  // one gives 2, unlike a file that fails.
  o.mode = "Redaction";
  c = RunCaptured([&](std::FILE* out, std::FILE* err) { return RunAnonymise(o, out, err); });
  EXPECT_EQ(c.rc, 2);
  EXPECT_NE(c.err.find("invalid mode \"Redaction\""), std::string::npos) << c.err;
}

// --engine llama:MODEL starts the local server (the stand-in here, on a
// free loopback port) for the run, detects through it and stops it after.
TEST_F(AnonymiseCommandTest, LocalModelEngine) {
  // The local server gets its answers from gold.json and logs what it is asked in requests.jsonl,
  // so the test can look at both ends of the exchange.
  const std::string model = dir_.Join("tiny.gguf"), gold = dir_.Join("gold.json"),
                    requests = dir_.Join("requests.jsonl"), a = dir_.Join("a.txt");
  std::ofstream(model) << "GGUF";
  // Only the model knows that Whiskers is a name here.
  std::ofstream(gold) << R"({"entities": [
      {"id": "p1", "type": "NAME", "locale": "en", "generator": "person.firstName", "keep": false,
       "parts": [{"role": "firstName", "original": "Whiskers", "transform": "firstName"}]}]})";
  std::ofstream(a) << "Dear Ana Ruiz, your cat Whiskers is ready to be picked up.\n";
  ::setenv("VELISK_LLAMA_SERVER", VELISK_LLAMA_STANDIN, 1);
  ::setenv("VELISK_LLAMA_STANDIN_ORACLE", gold.c_str(), 1);
  ::setenv("VELISK_LLAMA_STANDIN_REQUESTS", requests.c_str(), 1);
  ::setenv("VELISK_LLAMA_STANDIN_LOAD_MS", "50", 1);
  AnonymiseOptions o;
  o.model = "instant-v1";  // the rules alone: not about the model
  o.engine = "llama:" + model;
  o.json = true;
  o.out = dir_.Join("o");
  o.files = {a};
  auto c = RunCaptured([&](std::FILE* out, std::FILE* err) { return RunAnonymise(o, out, err); });
  // Cleared before the first assertion, which would otherwise leave the variables set for later
  // tests when it fails.
  for (const char* v : {"VELISK_LLAMA_SERVER", "VELISK_LLAMA_STANDIN_ORACLE",
                        "VELISK_LLAMA_STANDIN_REQUESTS", "VELISK_LLAMA_STANDIN_LOAD_MS"}) {
    ::unsetenv(v);
  }
  ASSERT_EQ(c.rc, 0) << c.out << c.err;
  auto j = base::Json::parse(c.out);
  EXPECT_EQ(j["ok"], 1);
  // Two names: "Ana Ruiz" and "Whiskers", the second of which depends on the model's answer.
  EXPECT_EQ(j["files"][0]["counts"]["NAME"], 2) << c.out;
  std::ifstream in(j["files"][0]["output"].get<std::string>());
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(written.find("Whiskers"), std::string::npos) << written;
  EXPECT_EQ(written.find("Ana Ruiz"), std::string::npos) << written;
  std::ifstream sent(requests);
  const std::string body((std::istreambuf_iterator<char>(sent)), {});
  // The request log shows that the text really reached the server.
  EXPECT_NE(body.find("Whiskers"), std::string::npos) << "the model was never asked";

  // A model that is not there makes the start of the server fail. That counts as a failed run with
  // exit code 1, not as a usage error.
  o.engine = "llama:" + dir_.Join("missing.gguf");
  c = RunCaptured([&](std::FILE* out, std::FILE* err) { return RunAnonymise(o, out, err); });
  EXPECT_EQ(c.rc, 1);
  EXPECT_NE(c.err.find("start llama-server"), std::string::npos) << c.err;
}

}  // namespace
}  // namespace velisk::app

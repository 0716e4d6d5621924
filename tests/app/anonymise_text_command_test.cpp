/*
 * Runs the anonymise-text command on a one-sentence Spanish letter and checks its exit code, its
 * JSON result and the progress lines on standard error. The fixture writes the letter into a
 * directory of its own and removes it afterwards. One test uses the local detector; the other
 * starts a runtime, passes its address and key to the command, and follows the stages as far as
 * the parse error.
 */
#include "app/anonymise_text_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/json.h"
#include "capture.h"
#include "llama/runtime.h"

namespace velisk::app {
namespace {

namespace fs = std::filesystem;

class AnonymiseText : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs at the same time from sharing, or deleting, each
    // other's directory.
    dir_ = fs::temp_directory_path() /
           ("velisk-anontext-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    input_ = (dir_ / "carta.txt").string();
    std::ofstream(input_)
        << "Hola, soy Lucía Fernández Gil. Escríbeme a lucia.fernandez@correo-ejemplo.es.\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string input_;
};

TEST_F(AnonymiseText, LocalDetector) {
  AnonymiseTextOptions o;
  o.model = "instant-v1";  // the rules alone: not about the model
  o.mode = "replacement";
  o.input = input_;
  Captured c =
      RunCaptured([&](std::FILE* out, std::FILE* err) { return RunAnonymiseText(o, out, err); });
  ASSERT_EQ(c.rc, 0) << c.err;
  auto j = base::ParseJson(c.out);
  ASSERT_TRUE(j.has_value()) << c.out;
  EXPECT_EQ((*j)["text"], "Hola, soy [NAME_1]. Escríbeme a [EMAIL_1].\n");
  EXPECT_EQ((*j)["applied"], 2);
  EXPECT_EQ((*j)["chunks"], 0);  // the local detector makes no model calls
  // The 81 are UTF-8 bytes with the newline: the sentence has 78 characters, and í, á and í take
  // two bytes each.
  EXPECT_EQ(c.err.substr(0, c.err.find('\n')),
            R"({"stage":"detecting_local","detail":"part 1/1: 81 chars"})");

  // The options are reused with the input still readable, so the mode alone causes this error.
  o.mode = "Redaction";
  c = RunCaptured([&](std::FILE* out, std::FILE* err) { return RunAnonymiseText(o, out, err); });
  EXPECT_EQ(c.rc, 1);
  EXPECT_EQ(c.err, "velisk anonymise-text: invalid mode \"Redaction\"\n");
  o.mode = "js";
  o.input = (dir_ / "missing.txt").string();
  c = RunCaptured([&](std::FILE* out, std::FILE* err) { return RunAnonymiseText(o, out, err); });
  EXPECT_EQ(c.rc, 1);
}

// A model endpoint (the llama stand-in echoes, so the reply is no JSON):
// the stages up to the parse, and the parse error.
TEST_F(AnonymiseText, ModelEndpoint) {
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // runtime starts.
  std::ofstream(dir_ / "m.gguf") << "GGUF";
  ::setenv("VELISK_LLAMA_STANDIN_LOAD_MS", "50", 1);
  auto rt = llama::Runtime::NewWithMmproj(VELISK_LLAMA_STANDIN, (dir_ / "m.gguf").string(), "");
  ASSERT_TRUE(rt->Start(base::Background(), (dir_ / "logs").string()).has_value());
  ::setenv("VELISK_ENGINE_KEY", rt->APIKey().c_str(), 1);
  AnonymiseTextOptions o;
  o.model = "instant-v1";  // the rules alone: not about the model
  o.mode = "synthetic";
  o.engine = rt->BaseURL();
  // Replaces the model set above; this run names "m" at the engine's address.
  o.model = "m";
  o.input = input_;
  Captured c =
      RunCaptured([&](std::FILE* out, std::FILE* err) { return RunAnonymiseText(o, out, err); });
  ::unsetenv("VELISK_ENGINE_KEY");
  (void)rt->Stop();
  EXPECT_EQ(c.rc, 1);
  EXPECT_NE(c.err.find(R"({"stage":"preparing_request","detail":"81 chars, 0 images"})"),
            std::string::npos)
      << c.err;
  EXPECT_NE(c.err.find(R"({"stage":"waiting_for_model","detail":""})"), std::string::npos) << c.err;
  EXPECT_NE(
      c.err.find("velisk anonymise-text: parse model output: no JSON object found (raw=echo: "),
      std::string::npos)
      << c.err;
}

}  // namespace
}  // namespace velisk::app

// velisk-ner itself, started as the detector starts it, on the real model.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/context.h"
#include "lite/engine.h"
#include "lite/ner/ner_client.h"
#include "lite/ner/sidecar.h"

namespace velisk::lite {
namespace {

namespace fs = std::filesystem;

// "Yesterday " takes 10 bytes, so the name starts at byte 10, the offset the first test expects.
// Changing the words before the name moves that number.
const std::string kProse =
    "Yesterday Margaret Thornbury met the mayor to discuss the new bridge. "
    "She said the work would start in spring.";

TEST(NERProgram, ServesTheModelThroughTheClient) {
  auto rt = StartSidecar(base::Background(), VELISK_NER, VELISK_NER_MODEL, 0.35);
  ASSERT_TRUE(rt) << rt.error().message();
  NERClient client = NewNERClient((*rt)->BaseURL(), 0.35);
  // The empty text in the middle must keep its place: one list comes back per text, in input
  // order, so the third text is still read at index 2.
  auto res = client.Detect(base::Background(), {kProse, "", "nothing to see"});
  ASSERT_TRUE(res) << res.error().message();
  ASSERT_EQ(res->size(), 3u);
  ASSERT_EQ((*res)[0].size(), 1u);
  EXPECT_EQ((*res)[0][0].text, "Margaret Thornbury");
  EXPECT_EQ((*res)[0][0].label, "person");
  EXPECT_EQ((*res)[0][0].start, 10);
  EXPECT_TRUE((*res)[1].empty());
  EXPECT_TRUE((*res)[2].empty());
}

// The sidecar dies in the middle of a job: detection goes on with the rules,
// finds what the rules find, and does not try the sidecar again.
TEST(NERProgram, KilledSidecarLeavesTheRules) {
  auto engine = Engine::New("");
  ASSERT_TRUE(engine);
  // The added address gives the rules something to find; with nothing found, the comparison at the
  // end could pass on two empty lists.
  const std::string text = kProse + " Write to margaret@example.org.";
  // Taken before AttachNER, so this baseline comes from the rules alone.
  auto rules = (*engine)->Detect(base::Background(), text, Config{});
  ASSERT_TRUE(rules);

  auto rt = StartSidecar(base::Background(), VELISK_NER, VELISK_NER_MODEL, 0.35);
  ASSERT_TRUE(rt) << rt.error().message();
  (*engine)->AttachNER(std::make_shared<NERClient>(NewNERClient((*rt)->BaseURL(), 0.35)));
  // A detection with the sidecar alive keeps HasNER true, which ties the later false to the stop.
  auto with = (*engine)->Detect(base::Background(), text, Config{});
  ASSERT_TRUE(with);
  EXPECT_TRUE((*engine)->HasNER());

  (*rt)->Stop();
  auto after = (*engine)->Detect(base::Background(), text, Config{});
  ASSERT_TRUE(after);
  EXPECT_FALSE((*engine)->HasNER());
  // Comparing whole vectors checks the number and order of the spans as well as their offsets.
  std::vector<std::pair<size_t, size_t>> a, b;
  for (const Finding& f : *rules) a.emplace_back(f.Start, f.End);
  for (const Finding& f : *after) b.emplace_back(f.Start, f.End);
  EXPECT_EQ(a, b);
}

// Invalid bytes before a name leave its offsets exact in the findings.
TEST(NERProgram, InvalidUTF8KeepsTheFindingsOffsets) {
  auto engine = Engine::New("");
  ASSERT_TRUE(engine);
  auto rt = StartSidecar(base::Background(), VELISK_NER, VELISK_NER_MODEL, 0.35);
  ASSERT_TRUE(rt) << rt.error().message();
  (*engine)->AttachNER(std::make_shared<NERClient>(NewNERClient((*rt)->BaseURL(), 0.35)));
  // The prefix is 4 + 3 + 8 = 15 bytes, so the name starts at byte 25. Replacing each bad byte
  // with a three-byte U+FFFD without mapping back would report 31.
  const std::string text = "Bad \xff\xfe\xc3 bytes. " + kProse;
  auto found = (*engine)->Detect(base::Background(), text, Config{});
  ASSERT_TRUE(found);
  bool named = false;
  for (const Finding& f : *found) {
    // Offsets are byte positions in the original text, end exclusive, so cutting the text there
    // must give the finding's own text.
    EXPECT_EQ(text.substr(f.Start, f.End - f.Start), f.Text);
    named |= f.Text == "Margaret Thornbury";
  }
  EXPECT_TRUE(named);
  EXPECT_TRUE((*engine)->HasNER());
}

TEST(NERProgram, ModelThatDoesNotLoadEndsTheProgram) {
  const fs::path dir = fs::temp_directory_path() / ("ner-prog-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The other model files are real copies, so the corrupt ner.onnx is what makes loading fail.
  for (const char* f : {"ner-tags.txt", "ner-chars.txt", "ner-case.txt"}) {
    fs::copy_file(fs::path(VELISK_NER_MODEL) / f, dir / f, fs::copy_options::overwrite_existing);
  }
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // program starts.
  std::ofstream(dir / "ner.onnx", std::ios::binary) << "corrupt";
  const std::string cmd =
      std::string(VELISK_NER) + " --model-dir " + dir.string() + " --port 0 --threshold 0.35 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  // Reading up to end of file before pclose keeps the program from blocking on a full pipe.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = pclose(p);
  EXPECT_NE(status, 0);
  EXPECT_TRUE(out.starts_with("velisk-ner: load model: ner.onnx: ")) << out;

  // The same folder through StartSidecar gives only the general early-exit error, not the
  // program's own load message.
  auto rt = StartSidecar(base::Background(), VELISK_NER, dir.string(), 0.35);
  ASSERT_FALSE(rt);
  EXPECT_EQ(rt.error().message(), "velisk-ner exited before readiness");
  fs::remove_all(dir);
}

TEST(NERProgram, WrongCommandLines) {
  for (const char* args :
       {"", "--model-dir x --port 0", "--model-dir x --port -1 --threshold 0.35",
        "--model-dir x --port 0 --threshold 2", "--model-dir x --port 0 --bogus 1"}) {
    const std::string cmd = std::string(VELISK_NER) + " " + args + " 2>/dev/null";
    const int status = std::system(cmd.c_str());
    // std::system returns a wait status, and the exit code has to be taken out of it.
    EXPECT_EQ(WEXITSTATUS(status), 2) << args;
  }
}

}  // namespace
}  // namespace velisk::lite

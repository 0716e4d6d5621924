/*
 * Runs the engine against a live NER sidecar and checks how its spans become findings and how its
 * failures are absorbed. The fixture writes a span list, starts the sidecar on that directory and
 * attaches a client to the engine; the tests then detect short texts and look at the findings
 * whose source is "ner". A sidecar that cannot be reached must switch NER off while the rules go
 * on, but a cancelled context must leave it attached. The fault test starts a sidecar of its own
 * for each fault, and the dedup test needs none.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/log.h"
#include "lite/engine.h"
#include "lite/ner/ner_client.h"
#include "lite/ner/sidecar.h"

namespace velisk::lite {
namespace {

namespace fs = std::filesystem;

class NEREngine : public ::testing::Test {
 protected:
  // The order matters: the span list must be on disk before the sidecar starts, and the sidecar
  // must be up before its BaseURL can be given to the client.
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir_ = fs::temp_directory_path() / ("velisk-engine-ner-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // sidecar starts.
    std::ofstream(dir_ / "standin-spans.json") << R"([
      {"text": "Maria Lopez", "label": "Person", "score": 0.8},
      {"text": "hospital general", "label": "hospital", "score": 0.99},
      {"text": "Clinica Sur", "label": "hospital", "score": 1.0},
      {"text": "ringing", "label": "phone number", "score": 0.9},
      {"text": "aria", "label": "person", "score": 0.9},
      {"text": "Lopez", "label": "spaceship", "score": 0.9}])";
    auto rt = StartSidecar(base::Background(), NER_STANDIN, dir_.string(), 0.35);
    ASSERT_TRUE(rt) << rt.error().message();
    rt_ = std::move(*rt);
    auto engine = Engine::New((dir_ / "no-pack").string());
    ASSERT_TRUE(engine);
    engine_ = std::move(*engine);
    engine_->AttachNER(std::make_shared<NERClient>(NewNERClient(rt_->BaseURL(), 0.35)));
  }
  void TearDown() override {
    // SetUp may have stopped at a failed assertion before rt_ was set, and TearDown still runs
    // then.
    if (rt_) rt_->Stop();
    fs::remove_all(dir_);
  }

  std::vector<Finding> NER(std::string_view text) {
    Config cfg;
    // Low enough that the threshold does not hide the spans under test, whose scores are 0.8 and
    // above.
    cfg.Threshold = 0.1;
    auto found = engine_->Detect(base::Background(), text, cfg);
    EXPECT_TRUE(found);
    std::vector<Finding> out;
    for (auto& f : *found) {
      if (f.Source == "ner") out.push_back(f);
    }
    return out;
  }

  fs::path dir_;
  std::unique_ptr<SidecarRuntime> rt_;
  std::unique_ptr<Engine> engine_;
};

TEST_F(NEREngine, SpansBecomeFindings) {
  auto found = NER("Yesterday Maria Lopez called from the Clinica Sur; ringing twice. Ask ms. Maria.");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Text, "Maria Lopez");
  EXPECT_EQ(found[0].Type, "NAME");
  EXPECT_DOUBLE_EQ(found[0].Score, 0.8 * 0.95);  // "Person" matched in lower case
  EXPECT_EQ(found[1].Text, "Clinica Sur");
  // The sidecar's 1.0 is scaled by 0.95 as well, so a NER finding with a full score ends at 0.95.
  EXPECT_DOUBLE_EQ(found[1].Score, 0.95);
  EXPECT_EQ(found[1].Roles.at("category"), "hospital");
  // "ringing" has no digit: not a phone; "aria" starts inside a word;
  // "spaceship" is not a label.
}

TEST_F(NEREngine, LowerCaseSpansOnlyInLowerCaseText) {
  // The capitals in Then and Ana make this ordinary mixed-case text, where the lower-case span
  // "hospital general" is dropped in spite of its 0.99; the same sentence without capitals keeps
  // it.
  auto capital = NER("Then Ana went to the hospital general.");
  EXPECT_TRUE(capital.empty());
  auto lower = NER("then ana went to the hospital general.");
  ASSERT_EQ(lower.size(), 1u);
  EXPECT_EQ(lower[0].Type, "ORG");
}

TEST_F(NEREngine, FailureSwitchesNEROffWithAWarning) {
  std::vector<std::string> warnings;
  base::log::SetSinkForTest([&](base::log::Level l, std::string_view line) {
    if (l == base::log::Level::kWarn) warnings.emplace_back(line);
  });
  rt_->Stop();
  auto found = engine_->Detect(base::Background(), "mail maria@example.com, Maria Lopez", Config{});
  // The sink refers to the local warnings vector, so it is removed before an assertion can leave
  // the test.
  base::log::SetSinkForTest(nullptr);
  ASSERT_TRUE(found);
  ASSERT_FALSE(found->empty());  // the rules still ran
  EXPECT_FALSE(engine_->HasNER());
  // One failed detection logs one warning, not one for each span or rule.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("lite: NER sidecar unreachable"), std::string::npos);
}

TEST_F(NEREngine, CancelledContextReturnsItsError) {
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel();
  auto found = engine_->Detect(ctx, "Maria Lopez", Config{});
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message(), "context canceled");
  EXPECT_TRUE(engine_->HasNER());  // a cancelled job does not switch NER off
}

TEST(NERDedup, KeepsTheHigherScore) {
  std::vector<Finding> f(3);
  // The weaker of the two equal spans comes first, so keeping the first one seen would fail. The
  // span from 1 to 9 overlaps both but is not equal to them, so it stays despite its 0.1, and the
  // result starts with it.
  int64_t spans[3][2] = {{5, 9}, {5, 9}, {1, 9}};
  double scores[3] = {0.5, 0.9, 0.1};
  for (int i = 0; i < 3; ++i) {
    f[i].Start = spans[i][0];
    f[i].End = spans[i][1];
    f[i].Score = scores[i];
  }
  dedupNER(f);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].Start, 1);
  EXPECT_DOUBLE_EQ(f[1].Score, 0.9);
}

}  // namespace
}  // namespace velisk::lite

namespace velisk::lite {
namespace {

// Faults of a running sidecar, seen through the engine.
TEST(NEREngineFaults, BadRepliesNeverBreakDetection) {
  struct Case {
    const char* fault;
    bool ner_stays;  // whether NER is still attached after two detections
    // Findings from one detection that reaches the sidecar, not the total over both rounds.
    size_t ner_findings;
    bool exits = false;  // the sidecar exits after its first reply
  } cases[] = {
      {"out-of-range", true, 1},   // impossible offsets skipped, the good span kept
      {"unknown-label", true, 0},  // every span skipped
      {"status-500", false, 0},         {"invalid-json", false, 0},
      {"exit-after 1", false, 1, true},  // the first reply arrives, then the sidecar is gone
  };
  for (const auto& c : cases) {
    // The cases share one directory name, so each must remove it before the next writes its fault.
    fs::path dir = fs::temp_directory_path() / ("velisk-ner-fault-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "standin-fault") << c.fault;
    auto rt = StartSidecar(base::Background(), NER_STANDIN, dir.string(), 0.35);
    ASSERT_TRUE(rt) << c.fault;
    auto engine = Engine::New((dir / "none").string());
    ASSERT_TRUE(engine);
    (*engine)->AttachNER(std::make_shared<NERClient>(NewNERClient((*rt)->BaseURL(), 0.35)));
    size_t ner = 0;
    // The second round shows whether a fault lasts: a detached client adds nothing more, an
    // attached one gives its findings again.
    for (int round = 0; round < 2; ++round) {
      // "exit-after" ends the sidecar after its first reply: wait until it has.
      for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
           round == 1 && c.exits && !(*rt)->Exited() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      auto found = (*engine)->Detect(base::Background(), "Today Maria Lopez wrote.", Config{});
      ASSERT_TRUE(found) << c.fault;
      for (const auto& f : *found) ner += f.Source == "ner";
    }
    EXPECT_EQ((*engine)->HasNER(), c.ner_stays) << c.fault;
    // With NER still attached both rounds count: out-of-range gives 1 * 2 = 2. With "exit-after 1"
    // only the first round does, 1 * 1 = 1.
    EXPECT_EQ(ner, c.ner_findings * (c.ner_stays ? 2 : 1)) << c.fault;
    (*rt)->Stop();
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace velisk::lite

// The job's image step when the engine asks for image detail, on the
// scanned sample: the model's text regions go through the image
// synthesiser before the writer. A synthetic job whose engine has an image
// editor has the picture redrawn (edits by a real image-edit server on
// loopback, leak checks by the project's OCR) and hands the writer the
// finished picture; with image detail off the regions reach the writer as
// the model gave them. A profile run writing two synthetic copies shares
// one synthesiser between them. tesseract reads every output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "../db/temp_dir.h"
#include "../imagesynth/standins.h"
#include "anonymize/unicode.h"
#include "base/context.h"
#include "db/db.h"
#include "jobs/job.h"
#include "jobs/profile_run.h"
#include "jobs/store_sink.h"
#include "ocr/engine.h"
#include "ocr/ort_backend.h"
#include "provider/image.h"
#include "store/store.h"
#include "run_tool.h"

namespace velisk::jobs {
namespace {

constexpr const char* kScan = VELISK_SOURCE_DIR "/data/samples/scan.png";

// The scan's values with rough regions, as a model with image detail
// reports them, and the entities of its text layer.
constexpr const char* kDetection = R"({
  "entities": [
    {"id": "n1", "type": "NAME", "locale": "en_GB", "generator": "person.name", "keep": false,
     "parts": [{"role": "fullName", "original": "Margaret Ellison", "transform": "fullName"}]},
    {"id": "e1", "type": "EMAIL", "locale": "en_GB", "generator": "internet.email", "keep": false,
     "parts": [{"role": "email", "original": "margaret.ellison@example.org", "transform": "email"}]}],
  "image_redactions": [{"image_id": "image", "action": "cover", "reason": "referral",
    "description": "", "regions": [
    {"x": 0.195, "y": 0.23, "w": 0.275, "h": 0.065, "text": "Margaret Ellison", "type": "NAME"},
    {"x": 0.188, "y": 0.595, "w": 0.51, "h": 0.065, "text": "margaret.ellison@example.org",
     "type": "EMAIL"}]}]})";

// The engine's chat client: the detection answer above; leak checks and
// which-line questions answered by OCR of the picture sent.
class DetailModel : public chat::ChatClient {
 public:
  chat::ChatResult Chat(const base::Context& ctx, chat::ChatRequest req) override {
    return ChatStream(ctx, std::move(req), nullptr);
  }
  chat::ChatResult ChatStream(const base::Context& ctx, chat::ChatRequest req,
                              const chat::DeltaFunc& on_delta) override {
    const std::string schema =
        req.response_format ? req.response_format->json_schema.value("name", "") : "";
    if (schema == "pii_entities" || schema == "pii_mappings") {
      ++detections;
      if (on_delta) on_delta(kDetection);
      return chat::ChatResult::Done(kDetection);
    }
    auto answer = vision.Chat(ctx, std::move(req), on_delta);
    if (!answer) return chat::ChatResult::Failed(answer.error());
    return chat::ChatResult::Done(*answer);
  }
  int detections = 0;
  imagesynth::testing::OCRVision vision;
};

class ClientEditor : public engine::ImageEditor {
 public:
  explicit ClientEditor(std::unique_ptr<provider::ImageClient> client)
      : client_(std::move(client)) {}
  base::Result<std::string> EditImage(const base::Context& ctx,
                                      std::optional<std::string_view> image,
                                      std::string_view prompt, int width, int height) override {
    std::optional<std::string> bytes;
    if (image) bytes.emplace(*image);
    return client_->EditImage(ctx, bytes, std::string(prompt), width, height);
  }

 private:
  std::unique_ptr<provider::ImageClient> client_;
};

// What tesseract reads, lower case without white space.
std::string Tesseract(const std::string& path) {
  auto r = velisk::testing::RunTool("tesseract", {path, "-"});
  EXPECT_TRUE(r && r->code == 0) << (r ? r->err : r.error().message());
  return r ? imagesynth::testing::Squeeze(r->out) : "";
}

class ImageSynthJob : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // tesseract's worker threads spin while they wait: on a loaded machine
    // they can keep one reading going for minutes. One thread reads alike.
    setenv("OMP_THREAD_LIMIT", "1", 1);
    ocr::Configure([] { return ocr::NewORT(VELISK_ORT_LIB, VELISK_OCR_MODELS, ocr::Threads()); });
  }
  static void TearDownTestSuite() { ocr::Configure(nullptr); }

  void SetUp() override {
    auto db = db::DB::Open(base::Background(), dir_.Join("velisk.db"));
    ASSERT_TRUE(db) << db.error().message();
    db_ = std::move(*db);
    store_ = std::make_unique<store::Store>(*db_);
    svc_.Store = std::make_shared<StoreSink>(*store_);
    model_ = std::make_shared<DetailModel>();
    svc_.Client = model_;
    svc_.SupportsVision = true;
    svc_.Rewriter = DocumentRewriters();
  }
  base::Result<Result> Run(const std::string& mode) {
    return AnonymizeInternal(
        svc_, base::Background(), kScan, "", mode, nullptr,
        [this](std::string_view s, std::string_view d) {
          if (s == "synthesizing_images") synthStages_.emplace_back(d);
        },
        nullptr, dir_.Join("out"), false, false);
  }
  base::Result<Result> RunProfile(int copies) {
    engine::ProfileConfig profile{.Name = "Scans", .Method = "synthetic"};
    profile.MethodSettings.Synthetic.Seed = 7;
    return AnonymizeWithOptions(svc_, base::Background(),
                                {.FilePath = kScan,
                                 .Profile = profile,
                                 .OutputDir = dir_.Join("out"),
                                 .StageSink =
                                     [this](std::string_view s, std::string_view d) {
                                       if (s == "synthesizing_images") synthStages_.emplace_back(d);
                                     },
                                 .OutputCount = copies,
                                 .NamingStyle = "number",
                                 .NamingNumber = 1});
  }
  void WithEditor(const imagesynth::testing::PaintingEditServer& server) {
    svc_.ImageDetail = true;
    svc_.ImageEditor =
        std::make_shared<ClientEditor>(provider::NewImageClient(server.URL(), "k", "edit", "t"));
  }

  testing::TempDir dir_;
  std::unique_ptr<db::DB> db_;
  std::unique_ptr<store::Store> store_;
  std::shared_ptr<DetailModel> model_;
  engine::Service svc_;
  std::vector<std::string> synthStages_;
};

TEST_F(ImageSynthJob, SyntheticJobHandsTheWriterTheRedrawnPicture) {
  imagesynth::testing::PaintingEditServer server;
  WithEditor(server);
  auto res = Run("synthetic");
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(model_->detections, 1);
  EXPECT_EQ(synthStages_, std::vector<std::string>{"image 1/1"});
  ASSERT_EQ(res->ImageRedactions.size(), 1u);
  EXPECT_EQ(res->ImageRedactions[0].Action, "replace");
  EXPECT_GE(server.requests, 1);
  EXPECT_GE(model_->vision.checks, 1);

  // The writer still covers, from the source picture's OCR, every spot
  // where a replaced value stood, so the redrawn name is covered too.
  const std::string read = Tesseract(res->Entry.OutputPath);
  EXPECT_EQ(read.find("margaretellison"), std::string::npos) << read;
  EXPECT_EQ(read.find("example.org"), std::string::npos) << read;
  EXPECT_NE(read.find("patientreferral"), std::string::npos) << read;
  EXPECT_NE(read.find("churchlane"), std::string::npos) << "not named by the model: " << read;
}

TEST_F(ImageSynthJob, WithoutImageDetailTheRegionsPassUnchanged) {
  auto res = Run("synthetic");
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_TRUE(synthStages_.empty());
  ASSERT_EQ(res->ImageRedactions.size(), 1u);
  EXPECT_EQ(res->ImageRedactions[0].Action, "cover");
  EXPECT_EQ(res->ImageRedactions[0].Regions.size(), 2u);
  EXPECT_EQ(model_->vision.checks, 0);
  const std::string read = Tesseract(res->Entry.OutputPath);
  EXPECT_EQ(read.find("margaretellison"), std::string::npos) << read;
  EXPECT_NE(read.find("name:"), std::string::npos) << read;
}

// Each copy has its picture redrawn with its own values, but the lines are
// located once for the run: the second copy asks no which-line question.
TEST_F(ImageSynthJob, ProfileCopiesShareOneSynthesiser) {
  imagesynth::testing::PaintingEditServer server;
  WithEditor(server);
  auto one = RunProfile(1);
  ASSERT_TRUE(one) << one.error().message();
  const int oneCopyQuestions = model_->vision.questions;
  const int oneCopyEdits = server.requests;
  ASSERT_GE(oneCopyQuestions, 1);
  ASSERT_GE(oneCopyEdits, 1);

  model_ = std::make_shared<DetailModel>();
  svc_.Client = model_;
  synthStages_.clear();
  const int editsBefore = server.requests;
  auto two = RunProfile(2);
  ASSERT_TRUE(two) << two.error().message();
  EXPECT_EQ(model_->detections, 1);
  EXPECT_EQ(synthStages_, (std::vector<std::string>{"image 1/1", "image 1/1"}));
  EXPECT_EQ(model_->vision.questions, oneCopyQuestions);
  EXPECT_GE(server.requests - editsBefore, 2);
  EXPECT_GE(model_->vision.checks, 2);
  ASSERT_EQ(two->ImageRedactions.size(), 1u);
  EXPECT_EQ(two->ImageRedactions[0].Action, "replace");
  ASSERT_EQ(two->Entry.BatchPaths.size(), 2u);
  for (const std::string& path : two->Entry.BatchPaths) {
    const std::string read = Tesseract(path);
    EXPECT_EQ(read.find("margaretellison"), std::string::npos) << path << ": " << read;
    EXPECT_EQ(read.find("example.org"), std::string::npos) << path << ": " << read;
    EXPECT_NE(read.find("patientreferral"), std::string::npos) << path << ": " << read;
  }
}

TEST_F(ImageSynthJob, ProfileRunWithoutImageDetailKeepsTheRegions) {
  auto res = RunProfile(2);
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_TRUE(synthStages_.empty());
  EXPECT_EQ(model_->vision.checks + model_->vision.questions, 0);
  ASSERT_EQ(res->ImageRedactions.size(), 1u);
  EXPECT_EQ(res->ImageRedactions[0].Action, "cover");
  EXPECT_EQ(res->ImageRedactions[0].Regions.size(), 2u);
}

}  // namespace
}  // namespace velisk::jobs

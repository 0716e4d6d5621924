/*
 * Runs classifyImageBatches against a scripted chat client and checks both the result it returns
 * and the requests it sent. The test loads the client with answers, places it in an
 * engine::Service and passes in batches of small images. Each call takes the next answer, so the
 * order of the answers must match the order of the batches. The client also keeps the requests,
 * which the test reads after the run.
 */
#include "jobs/classify_images.h"

#include <gtest/gtest.h>

#include <mutex>

namespace velisk::jobs {
namespace {

// A vision model that answers each image-only call from a list, in order.
class ScriptedVision : public chat::ChatClient {
 public:
  explicit ScriptedVision(std::vector<chat::ChatResult> answers) : answers_(std::move(answers)) {}
  chat::ChatResult Chat(const base::Context&, chat::ChatRequest req) override {
    requests.push_back(req);
    // The request is stored first, so the size is the number of the current call, counted from 1.
    // A call beyond the script gets a failed result instead of reading past the end of the list.
    if (requests.size() > answers_.size()) return chat::ChatResult::Failed(base::Error("no more"));
    return answers_[requests.size() - 1];
  }
  chat::ChatResult ChatStream(const base::Context& ctx, chat::ChatRequest req,
                              const chat::DeltaFunc&) override {
    // Streaming shares the script and the request list with Chat, and the delta callback is never
    // called.
    return Chat(ctx, std::move(req));
  }
  std::vector<chat::ChatRequest> requests;

 private:
  std::vector<chat::ChatResult> answers_;
};

engine::ImageInput Small(std::string id) {
  return {.ID = std::move(id),
          .Width = 64,
          .Height = 64,
          .PageRect = {0, 0, 48, 48},
          .DataURL = "data:image/jpeg;base64,AAAA"};
}

TEST(ClassifyImageBatches, StagesDecisionsSeenAndFailedBatches) {
  // The second answer is a completed chat without any JSON, so that batch fails on its content and
  // not on the call.
  auto vision = std::make_shared<ScriptedVision>(std::vector<chat::ChatResult>{
      chat::ChatResult::Done(
          R"({"image_redactions":[{"image_id":"i7","action":"blur","regions":[]}]})"),
      chat::ChatResult::Done("the images show nothing of note")});
  engine::Service svc;
  svc.Client = vision;
  std::vector<engine::ImageInput> second, third;
  for (int i = 6; i < 12; ++i) second.push_back(Small("i" + std::to_string(i)));
  third.push_back(Small("i12"));
  std::vector<std::string> details;
  auto out = classifyImageBatches(
      svc, base::Background(), {second, third},
      [&](std::string_view stage, std::string_view detail) {
        EXPECT_EQ(stage, "classifying_images");
        details.emplace_back(detail);
      },
      "scan.pdf");
  // Only two batches are passed, yet numbering starts at 2 of 3: the count includes a first batch
  // that this function isn't given.
  EXPECT_EQ(details, (std::vector<std::string>{"batch 2/3, 6 images", "batch 3/3, 1 images"}));
  ASSERT_EQ(out.Decisions.size(), 1u);
  EXPECT_EQ(out.Decisions[0].ImageID, "i7");
  EXPECT_EQ(out.Decisions[0].Action, "blur");
  // All of i6 to i11 count as seen, although the answer mentions only i7.
  EXPECT_EQ(out.Seen.size(), 6u);  // the unparsable batch's image is unseen
  EXPECT_FALSE(out.Seen.contains("i12"));
  EXPECT_EQ(out.FailedBatches, 1);

  ASSERT_EQ(vision->requests.size(), 2u);
  const chat::ChatRequest& req = vision->requests[0];
  EXPECT_EQ(req.temperature, 0.2);
  EXPECT_EQ(req.top_p, 0.95);
  ASSERT_TRUE(req.response_format);
  EXPECT_EQ(req.response_format->type, "json_schema");
  ASSERT_EQ(req.messages.size(), 2u);
  EXPECT_TRUE(req.messages[0].content.get<std::string>().starts_with(
      "You are a PII detection assistant focused on images. "));
  EXPECT_EQ(req.messages[1].content.size(), 1u + 2u * 6u);  // intro, then two parts per image
}

TEST(ClassifyImageBatches, WithoutAClientEveryBatchFails) {
  // Client stays unset and the progress callback below is null, so both have to be tolerated.
  engine::Service svc;
  auto out = classifyImageBatches(svc, base::Background(), {{Small("a")}, {}}, nullptr, "a.docx");
  EXPECT_TRUE(out.Decisions.empty());
  EXPECT_TRUE(out.Seen.empty());
  EXPECT_EQ(out.FailedBatches, 1);  // the empty batch is skipped, not failed
}

}  // namespace
}  // namespace velisk::jobs

// The job's vision road with a scripted vision model: the picture goes with
// the text, its decision reaches the image writer, and a model that refuses
// images fails the job with ErrImageInputNotSupported.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../db/temp_dir.h"
#include "base/context.h"
#include "db/db.h"
#include "extract/scan.h"
#include "jobs/job.h"
#include "jobs/store_sink.h"
#include "store/store.h"

namespace velisk::jobs {
namespace {

// Gives the same stored result to each call, streamed or not, and tallies what it was sent, so a
// test can read the tally through its own shared_ptr after the job.
class OneAnswer : public chat::ChatClient {
 public:
  explicit OneAnswer(chat::ChatResult answer) : answer_(std::move(answer)) {}
  chat::ChatResult Chat(const base::Context&, chat::ChatRequest req) override {
    for (const chat::Message& m : req.messages) {
      // Counts every element of an array content, text parts included; plain string content adds
      // nothing. Above zero therefore means a message went out in parts.
      if (m.content.is_array()) images += static_cast<int>(m.content.size());
    }
    return answer_;
  }
  chat::ChatResult ChatStream(const base::Context& ctx, chat::ChatRequest req,
                              const chat::DeltaFunc&) override {
    // The delta callback is never called; the whole answer arrives only as the return value.
    return Chat(ctx, std::move(req));
  }
  int images = 0;

 private:
  chat::ChatResult answer_;
};

TEST(VisionJob, PictureDecisionReachesTheWriterAndRefusalFails) {
  testing::TempDir dir;
  const std::string png = dir.Join("photo.png");
  // Needs ImageMagick's convert on the PATH. One flat colour means any later difference between
  // pixels comes from the cover.
  ASSERT_EQ(std::system(("convert -size 200x100 xc:'#3366cc' " + png).c_str()), 0);
  // Region values are fractions of the picture: w 0.5 of 200 pixels covers x from 0 to about 99,
  // at full height.
  auto client = std::make_shared<OneAnswer>(chat::ChatResult::Done(
      R"({"mappings":[],"image_redactions":[{"image_id":"image","action":"cover",)"
      R"("regions":[{"x":0,"y":0,"w":0.5,"h":1}]}]})"));
  auto db = db::DB::Open(base::Background(), dir.Join("velisk.db"));
  ASSERT_TRUE(db) << db.error().message();
  store::Store st(**db);
  engine::Service svc;
  svc.Store = std::make_shared<StoreSink>(st);
  svc.Client = client;
  svc.SupportsVision = true;
  svc.Rewriter = DocumentRewriters();
  auto res = AnonymizeInternal(svc, base::Background(), png, "", "llm_gen", nullptr, nullptr,
                               nullptr, dir.Join("out"), false, false);
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_GT(client->images, 0);
  ASSERT_EQ(res->ImageRedactions.size(), 1u);
  EXPECT_EQ(res->ImageRedactions[0].Action, "cover");
  EXPECT_EQ(res->Entry.ImageCount, 1);
  auto out = extract::DecodeFile(res->Entry.OutputPath);
  ASSERT_TRUE(out) << out.error().message();
  const image::Image& pic = out->picture;
  // Integer division drops row padding shorter than the width: a stride of 800 over 200 pixels
  // gives 4 bytes each.
  const int ch = pic.stride / pic.width;
  auto px = [&](int x, int y) { return pic.pix[y * pic.stride + x * ch + 2]; };  // blue
  EXPECT_NE(px(20, 50), px(180, 50)) << "the left half is covered, the right half is not";

  // Only the client changes; SupportsVision stays true, so the failure must come from the model's
  // reply.
  svc.Client = std::make_shared<OneAnswer>(
      chat::ChatResult::Failed(base::Error("server: image input is not supported")));
  res = AnonymizeInternal(svc, base::Background(), png, "", "llm_gen", nullptr, nullptr, nullptr,
                          dir.Join("out"), false, false);
  ASSERT_FALSE(res);
  EXPECT_TRUE(base::Is(res.error(), ErrImageInputNotSupported));
  EXPECT_EQ(res.error().message(), "image input not supported by model: 1 image(s) in photo.png");
}

}  // namespace
}  // namespace velisk::jobs

// The adapters that put the landed model clients behind the seams.
#include "imagesynth/seams.h"

#include <gtest/gtest.h>

namespace velisk::imagesynth {
namespace {

// A client that streams "{\"box\": 1}" in two pieces, with reasoning apart
// when asked through SplitStreamer, or fails.
class TwoPieces : public chat::ChatClient, public chat::SplitStreamer {
 public:
  bool fail = false;
  bool streamed = false;
  chat::ChatResult Chat(const base::Context&, chat::ChatRequest) override {
    // Fails on purpose, so an adapter that took the unstreamed path would give an error instead of
    // the expected text.
    return chat::ChatResult::Failed(base::Error("not streamed"));
  }
  chat::ChatResult ChatStream(const base::Context& ctx, chat::ChatRequest req,
                              const chat::DeltaFunc& on_delta) override {
    // The empty reasoning callback makes the split version skip "thinking", so a plain stream
    // carries content only.
    return ChatStreamSplit(ctx, std::move(req), on_delta, {});
  }
  chat::ChatResult ChatStreamSplit(const base::Context&, chat::ChatRequest req,
                                   const chat::DeltaFunc& on_content,
                                   const chat::DeltaFunc& on_reasoning) override {
    // The test passes a default request, so this records the stream flag as it arrives through the
    // adapter.
    streamed = req.stream;
    if (fail) return chat::ChatResult::Failed(base::Error("upstream: HTTP 500"));
    if (on_reasoning) on_reasoning("thinking");
    // The comma keeps both calls under the one condition. The pieces join to the same text that
    // Done returns, which the test compares.
    if (on_content) on_content("{\"box\": "), on_content("1}");
    return chat::ChatResult::Done("{\"box\": 1}");
  }
};

TEST(ClientVisionTest, StreamsAndKeepsReasoningApart) {
  TwoPieces client;
  std::string reasoning, tokens;
  ClientVision vision(client, [&](std::string_view s) { reasoning += s; });
  auto r = vision.Chat(base::Background(), {}, [&](std::string_view s) { tokens += s; });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "{\"box\": 1}");
  EXPECT_EQ(tokens, *r);
  EXPECT_EQ(reasoning, "thinking");
  EXPECT_TRUE(client.streamed);

  client.fail = true;
  // Both callbacks may be absent or unused here: the token callback is empty, and the client's
  // message must come back unchanged.
  r = vision.Chat(base::Background(), {}, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "upstream: HTTP 500");
}

}  // namespace
}  // namespace velisk::imagesynth

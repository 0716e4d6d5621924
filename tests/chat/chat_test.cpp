/*
 * Pins down the JSON written for a chat request, the errors a call can report, the values carried
 * in a context and the text shown to users. Contexts behave as immutable layers: adding a header
 * leaves the earlier context alone. The success mark is the exception, since inner and outer
 * contexts share it.
 */
#include "chat/chat.h"

#include <gtest/gtest.h>

namespace velisk::chat {
namespace {

TEST(ChatRequest, MinimalRequestWritesOnlyTheAlwaysKeys) {
  ChatRequest req;
  req.messages = {{"user", "hi"}};
  Usage usage;
  req.usage_out = &usage;
  // Temperature and stream are written even at their defaults, while unset options and usage_out
  // leave no key.
  EXPECT_EQ(base::DumpJson(ToJson(req)),
            R"({"messages":[{"role":"user","content":"hi"}],"temperature":0.0,"stream":false})");

  req.model = "m";
  req.top_p = 0.9;
  req.top_k = 40;
  req.max_tokens = 100;
  req.response_format = ResponseFormat{"json_schema", {{"name", "pii"}}};
  req.reasoning_effort = "low";
  req.stream_options = StreamOptions{true};
  EXPECT_EQ(base::DumpJson(ToJson(req)),
            R"({"model":"m","messages":[{"role":"user","content":"hi"}],"temperature":0.0,)"
            R"("top_p":0.9,"top_k":40,"max_tokens":100,"stream":false,)"
            R"("response_format":{"type":"json_schema","json_schema":{"name":"pii"}},)"
            R"("reasoning_effort":"low","stream_options":{"include_usage":true}})");
}

TEST(ChatErrors, ContextExceededAndTruncationAreFoundThroughWraps) {
  base::Error e = base::Wrap("detect", base::Wrap("chunk 2", NewContextExceededError(40000, 32768)));
  const auto* ce = e.As<ContextExceededError>();
  ASSERT_NE(ce, nullptr);
  EXPECT_EQ(ce->prompt_tokens, 40000);
  EXPECT_EQ(ce->n_ctx, 32768);
  EXPECT_NE(e.message().find("it needs 40000 tokens but the context window is 32768 — split"),
            std::string::npos);

  EXPECT_TRUE(base::Is(base::Wrap("a", base::Wrap("b", ErrOutputTruncated)), ErrOutputTruncated));
  // An error built from plain text must not match, so identity decides and not the wording.
  EXPECT_FALSE(base::Is(base::Error("model output truncated at token limit"), ErrOutputTruncated));
}

TEST(CallOptions, HeadersKeepTheFirstValueAndAreNeverChangedInPlace) {
  base::Context root = base::Background();
  EXPECT_EQ(RequestHeaders(root), nullptr);
  base::Context a = WithRequestHeader(root, "X-Doc", "1");
  base::Context b = WithRequestHeader(a, "X-Doc", "2");
  base::Context c = WithRequestHeader(b, "x-doc", "3");
  EXPECT_EQ(RequestHeaders(b)->at("X-Doc"), "1");
  // Names compare by case here, so X-Doc and x-doc are two entries.
  EXPECT_EQ(RequestHeaders(c)->size(), 2u);
  EXPECT_EQ(RequestHeaders(a)->size(), 1u);  // the earlier map is untouched
}

TEST(CallOptions, SuccessMarkIsSharedWithInnerContexts) {
  base::Context root = base::Background();
  MarkSucceeded(root);
  EXPECT_FALSE(Succeeded(root));  // no mark attached

  base::Context outer = WithSuccessMark(root);
  // The inner context asks for a mark of its own, yet marking it shows on the outer one, so an
  // attached mark is reused.
  base::Context inner = WithSuccessMark(WithRequestHeader(outer, "A", "b"));
  EXPECT_FALSE(Succeeded(outer));
  MarkSucceeded(inner);
  EXPECT_TRUE(Succeeded(outer));
}

TEST(Truncate, AddsEllipsisOnlyWhenCutAndNeverSplitsACharacter) {
  EXPECT_EQ(Truncate("abc", 3), "abc");
  EXPECT_EQ(Truncate("abcd", 3), "abc…");
  // The limit counts bytes: é fills bytes 1 and 2, so a cut at 2 moves back to 1.
  EXPECT_EQ(Truncate("aé", 2), "a…");
}

TEST(QuoteReply, TheErrorsMessageOrTheBodyCut) {
  const std::string long_text(300, 'y');
  // The nested error message wins, then a plain error string, then the outer message, and
  // otherwise the body itself. The cut is at 200 bytes: six for the tag plus 194 letters.
  struct Case {
    std::string body, want;
  } cases[] = {
      {R"({"error":{"message":"bad key","type":"auth"}})", "bad key"},
      {R"({"error":"overloaded"})", "overloaded"},
      {R"({"message":"rate limited","code":429})", "rate limited"},
      {R"({"error":{"type":"auth"},"message":"outer"})", "outer"},
      {R"({"error":{"message":")" + long_text + R"("}})", std::string(200, 'y') + "…"},
      {R"({"choices":[]})", R"({"choices":[]})"},
      {"<html>" + long_text, "<html>" + std::string(194, 'y') + "…"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteReply(c.body), c.want) << c.body;
}

}  // namespace
}  // namespace velisk::chat

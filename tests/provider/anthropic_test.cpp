/*
 * Tests the Anthropic provider from the JSON body it builds to the replies it reads. The request
 * tests only build a body and compare it, without contacting a server. The reply tests point the
 * client at a local server that plays back prepared text, first as whole responses through Chat
 * and then as event streams through ChatStream. Both kinds of reply are checked for content and
 * error together, since a failed stream can still have content.
 */
#include "provider/anthropic.h"

#include <gtest/gtest.h>

#include "provider/factory.h"
#include "test_http.h"

namespace velisk::provider {
namespace {

using base::Json;
using chat::ChatRequest;
using chat::ChatResult;
using testing::ScriptedServer;

// The default address serves tests that only build a body. No key is set here, so a test that
// wants one assigns it afterwards.
AnthropicClient Client(const std::string& url = "http://unused") {
  AnthropicClient c;
  c.base_url = url;
  c.model = "claude-x";
  c.http = NewStreamingHTTPClient();
  return c;
}

Json Build(const ChatRequest& req, bool stream = false) {
  auto j = Client().BuildRequest(req, stream);
  EXPECT_TRUE(j.has_value()) << j.error().message();
  // Dumping and parsing again compares the JSON as it would be written out, not the object in
  // memory.
  return Json::parse(base::DumpJson(*j));
}

// Sets all three sampling fields, so a test can see whether they are kept or dropped.
ChatRequest Sampled(int64_t max_tokens, std::string effort) {
  ChatRequest req;
  req.messages = {{"user", "x"}};
  req.max_tokens = max_tokens;
  req.temperature = 0.3;
  req.top_p = 0.9;
  req.top_k = 5;
  req.reasoning_effort = std::move(effort);
  return req;
}

TEST(AnthropicRequest, ThinkingBudgetsAndTokenLimits) {
  struct Case {
    int64_t max_tokens;
    std::string effort;
    int64_t sent_max;
    int64_t budget;  // 0: no thinking, sampling kept
  };
  // The budget is added when the limit does not exceed it: high turns 4096 into 4096 + 8192 =
  // 12288, and medium, with limit and budget both 4096, gives 8192. For low, 8192 already exceeds
  // 1024 and stays. A limit of zero or less becomes 4096. An unlisted effort means no thinking,
  // and case counts: High is not high.
  const std::vector<Case> cases = {
      {0, "", 4096, 0},        {-5, "", 4096, 0},          {4096, "high", 12288, 8192},
      {8192, "low", 8192, 1024}, {4096, "medium", 8192, 4096}, {100, "minimal", 100, 0},
      {100, "turbo", 100, 0},  {100, "High", 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effort);
    Json j = Build(Sampled(c.max_tokens, c.effort));
    EXPECT_EQ(j["max_tokens"], c.sent_max);
    if (c.budget == 0) {
      EXPECT_FALSE(j.contains("thinking"));
      EXPECT_EQ(j["temperature"], 0.3);
      EXPECT_EQ(j["top_p"], 0.9);
      EXPECT_EQ(j["top_k"], 5);
    } else {
      EXPECT_EQ(j["thinking"], Json::parse(fmt::format(R"({{"type":"enabled","budget_tokens":{}}})", c.budget)));
      // With thinking on, the sampling fields must be absent altogether, not merely null.
      for (const char* key : {"temperature", "top_p", "top_k"}) EXPECT_FALSE(j.contains(key)) << key;
    }
  }
}

TEST(AnthropicRequest, SchemaBecomesTheForcedEmitToolWithoutThinking) {
  ChatRequest req = Sampled(4096, "high");
  req.response_format =
      chat::ResponseFormat{"json_schema", {{"name", "pii"}, {"schema", {{"type", "object"}}}}};
  Json j = Build(req);
  EXPECT_EQ(j["tools"], Json::parse(R"([{"name":"emit","description":"Emit the structured result.",
                                         "input_schema":{"type":"object"}}])"));
  EXPECT_EQ(j["tool_choice"], Json::parse(R"({"type":"tool","name":"emit"})"));
  // The API refuses a forced tool while thinking is on: no thinking here.
  EXPECT_FALSE(j.contains("thinking"));
  // The limit stays at 4096, although the same effort raised it to 12288 above: without thinking
  // there is no budget to add.
  EXPECT_EQ(j["max_tokens"], 4096);
  EXPECT_EQ(j["temperature"], 0.3);

  req.response_format->json_schema = {{"type", "array"}};  // no "schema" map: the whole map
  EXPECT_EQ(Build(req)["tools"][0]["input_schema"], Json::parse(R"({"type":"array"})"));
}

TEST(AnthropicRequest, ContentBlocks) {
  ChatRequest req;
  req.messages = {
      {"system", "rules"},
      {"system", "more"},
      {"user", "plain"},
      {"user", Json::array({{{"type", "text"}, {"text", "see"}},
                            {{"type", "image_url"}, {"image_url", {{"url", "data:image/png;base64,iVBO"}}}},
                            {{"type", "image_url"}, {"image_url", {{"url", "https://x/y.jpg"}}}},
                            {{"type", "image_url"}, {"image_url", {{"url", "data:image/png,raw"}}}}})},
  };
  Json j = Build(req, true);
  // System messages leave the message list and are joined with a blank line between them.
  EXPECT_EQ(j["system"], "rules\n\nmore");
  EXPECT_EQ(j["stream"], true);
  // Plain string content stays a string. A base64 data URL is split into media type and data,
  // while one without the base64 mark is passed on as an ordinary URL.
  EXPECT_EQ(j["messages"], Json::parse(R"([
    {"role":"user","content":"plain"},
    {"role":"user","content":[{"type":"text","text":"see"},
      {"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBO"}},
      {"type":"image","source":{"type":"url","url":"https://x/y.jpg"}},
      {"type":"image","source":{"type":"url","url":"data:image/png,raw"}}]}])"));

  // A block of unknown type fails the whole request, and the error names the type.
  req.messages = {{"user", Json::array({{{"type", "file"}}})}};
  EXPECT_EQ(Client().BuildRequest(req, false).error().message(), "unsupported content block type file");
}

TEST(SplitDataURL, Cases) {
  // The media type may be empty, but the comma before the data is required, and the prefix counts
  // only at the very start of the URL.
  auto d = SplitDataURL("data:;base64,AAA");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->media_type, "");
  EXPECT_EQ(d->data, "AAA");
  EXPECT_FALSE(SplitDataURL("data:image/png;base64").has_value());
  EXPECT_FALSE(SplitDataURL("http://x/data:;base64,A").has_value());
}

TEST(AnthropicClient, BlockingReplies) {
  ScriptedServer server({"/v1/messages"});
  AnthropicClient c = Client(server.URL());
  ChatRequest req;
  req.messages = {{"user", "hi"}};
  struct Case {
    int status;
    std::string body, content, error;
  };
  // Text blocks are joined and the thinking block is left out, even though it carries text here.
  // Input of the emit tool replaces all text, before and after it, and keeps its key order, z
  // before a; a tool of another name is ignored. Empty content and error statuses put the body in
  // the message.
  const std::vector<Case> cases = {
      {200, R"({"content":[{"type":"thinking","text":"hmm"},{"type":"text","text":"a"},{"type":"text","text":"b"}]})",
       "ab", ""},
      {200, R"({"content":[{"type":"text","text":"preface"},{"type":"tool_use","name":"other","input":{}},
               {"type":"tool_use","name":"emit","input":{"z":1,"a":[true]}},{"type":"text","text":"after"}]})",
       R"({"z":1,"a":[true]})", ""},
      {200, R"({"content":[]})", "", R"(no usable content in anthropic response: {"content":[]})"},
      {200, "oops", "", "decode anthropic response: "},
      {529, R"({"type":"error","error":{"type":"overloaded_error"}})", "",
       R"(anthropic api 529: {"type":"error","error":{"type":"overloaded_error"}})"},
  };
  for (const Case& k : cases) {
    server.Reply(k.status, k.body);
    ChatResult r = c.Chat(base::Background(), req);
    EXPECT_EQ(r.content, k.content);
    if (k.error.empty()) {
      EXPECT_TRUE(r.ok()) << r.error->message();
    } else {
      ASSERT_FALSE(r.ok());
      // Compares only as much as the case gives, because a decode error goes on with the parser's
      // own wording.
      EXPECT_EQ(r.error->message().substr(0, k.error.size()), k.error);
    }
  }
  EXPECT_EQ(server.LastHeader("anthropic-version"), "2023-06-01");
  // The version is read for each request, so changing it on a client already in use takes effect
  // with the next call.
  c.version = "2099-01-01";
  c.Chat(base::Background(), req);
  EXPECT_EQ(server.LastHeader("anthropic-version"), "2099-01-01");
}

TEST(AnthropicClient, KeyHeaderIsSentEvenWhenEmpty) {
  std::string raw;
  testing::RawServer server([&](int fd, int) {
    // Stored before the reply goes out, so raw is complete by the time Chat returns.
    raw = testing::ReadRequest(fd);
    std::string body = R"({"content":[{"type":"text","text":"ok"}]})";
    testing::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body);
  });
  AnthropicClient c = Client(server.URL());
  ChatRequest req;
  req.messages = {{"user", "hi"}};
  EXPECT_EQ(c.Chat(base::Background(), req).content, "ok");
  // The line breaks on both sides pin down a whole header line with nothing after the colon, which
  // tells an empty header from a missing one.
  EXPECT_NE(raw.find("\r\nx-api-key:\r\n"), std::string::npos) << raw;
}

// One server-sent event; the blank line ends it. The event name is the same for each, so the
// client has to go by the type inside the data.
std::string Ev(const Json& j) { return "event: e\ndata: " + j.dump() + "\n\n"; }

TEST(AnthropicClient, StreamedReplies) {
  ScriptedServer server({"/v1/messages"});
  AnthropicClient c = Client(server.URL());
  c.api_key = "key";
  ChatRequest req;
  req.messages = {{"user", "hi"}};
  // The field that carries the text is named differently for each delta type, hence the separate
  // key.
  auto delta = [](const char* type, const char* key, const char* v) {
    return Ev({{"type", "content_block_delta"}, {"delta", {{"type", type}, {key, v}}}});
  };
  Json stop = {{"type", "message_stop"}};
  struct Case {
    std::string body, content, error;
  };
  // Text and partial JSON are joined in order of arrival, thinking is left out, and anything after
  // message_stop is ignored. An empty reply is fine if the stop event came, and so is a cut stream
  // that already gave text. With neither, the error counts the events, here ping and [DONE], so 2.
  const std::vector<Case> cases = {
      {delta("thinking_delta", "thinking", "t") + delta("text_delta", "text", "Hi ") +
           delta("input_json_delta", "partial_json", "{\"a\":") + delta("input_json_delta", "partial_json", "1}") +
           Ev(stop) + delta("text_delta", "text", "late"),
       "Hi {\"a\":1}", ""},
      {Ev(stop), "", ""},
      {delta("text_delta", "text", "cut"), "cut", ""},
      {Ev({{"type", "ping"}}) + "data: [DONE]\n\n", "", "anthropic stream produced no content (2 events)"},
      {delta("text_delta", "text", "so far") +
           Ev({{"type", "error"}, {"error", {{"type", "overloaded_error"}, {"message", "busy"}}}}),
       "so far", "anthropic stream error: overloaded_error: busy"},
  };
  for (const Case& k : cases) {
    server.Stream({k.body});
    std::string seen;
    ChatResult r = c.ChatStream(base::Background(), req, [&](std::string_view p) { seen += p; });
    EXPECT_EQ(r.content, k.content);
    // The pieces passed to the callback must add up to the final content, also when the stream
    // ends in an error.
    EXPECT_EQ(seen, k.content);
    if (k.error.empty()) {
      EXPECT_TRUE(r.ok()) << r.error->message();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error->message(), k.error);
    }
  }
  EXPECT_EQ(server.LastHeader("x-api-key"), "key");
  EXPECT_EQ(server.LastHeader("Accept"), "text/event-stream");
}

}  // namespace
}  // namespace velisk::provider

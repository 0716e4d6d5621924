/*
 * Checks the client for the responses protocol in both directions. The request tests call
 * BuildRequest directly and compare the JSON, without a server. The reply tests script a loopback
 * server and run Chat for whole answers and ChatStream for event streams, comparing the collected
 * text, the error and the headers sent. Client and Build are the shared starting points.
 */
#include "provider/responses.h"

#include <gtest/gtest.h>

#include "provider/factory.h"
#include "test_http.h"

namespace velisk::provider {
namespace {

using base::Json;
using chat::ChatRequest;
using chat::ChatResult;
using testing::ScriptedServer;

// The default URL is never contacted; it serves the tests that only build a request.
ResponsesClient Client(const std::string& url = "http://unused") {
  ResponsesClient c;
  c.base_url = url;
  c.model = "gpt-x";
  c.http = NewStreamingHTTPClient();
  return c;
}

// The result is dumped and parsed again, so the checks see what the JSON text says and the order
// of the keys does not matter.
Json Build(const ChatRequest& req, bool stream = false) {
  auto j = Client().BuildRequest(req, stream);
  EXPECT_TRUE(j.has_value()) << j.error().message();
  return Json::parse(base::DumpJson(*j));
}

TEST(ResponsesRequest, MessagesBecomeInstructionsAndInputItems) {
  ChatRequest req;
  // The client's own model wins over the one in the request.
  req.model = "ignored";
  req.messages = {
      {"system", "first"},
      {"system", Json::array({{{"type", "text"}, {"text", "dropped"}}})},
      {"system", "second"},
      {"user", "plain"},
      {"user", Json::array({{{"type", "text"}, {"text", "look"}},
                            {{"type", "image_url"}, {"image_url", {{"url", "data:image/jpeg;base64,AA=="}}}},
                            {{"type", "image_url"}, {"image_url", Json::object()}}})},
  };
  Json j = Build(req);
  EXPECT_EQ(j["model"], "gpt-x");
  // System messages with plain text are joined by a blank line. The one with a list of parts
  // leaves no trace, not even an extra separator.
  EXPECT_EQ(j["instructions"], "first\n\nsecond");
  // Plain text and a list of parts both end up as typed input parts. A picture without a URL is
  // kept with an empty one.
  EXPECT_EQ(j["input"], Json::parse(R"([
    {"role":"user","content":[{"type":"input_text","text":"plain"}]},
    {"role":"user","content":[{"type":"input_text","text":"look"},
      {"type":"input_image","image_url":"data:image/jpeg;base64,AA=="},
      {"type":"input_image","image_url":""}]}])"));
  // zero settings, no stream flag and no schema are left out
  for (const char* key : {"max_output_tokens", "temperature", "top_p", "stream", "text"}) {
    EXPECT_FALSE(j.contains(key)) << key;
  }
  req.temperature = 0.2;
  req.top_p = 0.5;
  req.max_tokens = 77;
  Json s = Build(req, true);
  EXPECT_EQ(s["temperature"], 0.2);
  EXPECT_EQ(s["top_p"], 0.5);
  // max_tokens is sent under this protocol's own name.
  EXPECT_EQ(s["max_output_tokens"], 77);
  EXPECT_EQ(s["stream"], true);
}

TEST(ResponsesRequest, JSONSchemaBecomesTheTextFormat) {
  ChatRequest req;
  req.messages = {{"user", "x"}};
  // An empty schema counts as none, so no text format is sent.
  req.response_format = chat::ResponseFormat{"json_schema", Json::object()};
  EXPECT_FALSE(Build(req).contains("text"));

  // Without a "schema" key the whole object is taken as the schema, and name and strict are filled
  // with defaults. With the key, as in the next case, its value is the schema and the given name
  // and strict are used.
  req.response_format->json_schema = {{"type", "object"}};  // no name, strict or schema map
  EXPECT_EQ(Build(req)["text"], Json::parse(R"({"format":{"type":"json_schema","name":"velisk_output",
      "strict":true,"schema":{"type":"object"}}})"));

  req.response_format->json_schema = {{"name", "pii"}, {"strict", false}, {"schema", {{"type", "array"}}}};
  EXPECT_EQ(Build(req)["text"]["format"],
            Json::parse(R"({"type":"json_schema","name":"pii","strict":false,"schema":{"type":"array"}})"));
}

TEST(ResponsesRequest, UnsupportedContentIsRefused) {
  struct Case {
    Json content;
    std::string error;
  };
  // The message names the JSON type when content or a part has the wrong shape, and the block's
  // type when only the kind is unknown.
  const std::vector<Case> cases = {
      {Json(), "unsupported content type null"},
      {Json(5), "unsupported content type number"},
      {Json::array({"text"}), "unsupported content part string"},
      {Json::array({{{"type", "audio"}}}), "unsupported content block type audio"},
  };
  for (const Case& c : cases) {
    ChatRequest req;
    req.messages = {{"user", c.content}};
    auto j = Client().BuildRequest(req, false);
    ASSERT_FALSE(j.has_value());
    EXPECT_EQ(j.error().message(), c.error);
  }
}

TEST(ResponsesClient, BlockingReplies) {
  ScriptedServer server({"/v1/responses"});
  ResponsesClient c = Client(server.URL());
  c.api_key = "sk";
  ChatRequest req;
  req.messages = {{"user", "hi"}};
  struct Case {
    int status;
    std::string body, content, error;
  };
  // Only output_text parts inside "message" items count, joined across items: "a" + "b" + "c",
  // without the reasoning text and the refusal. A 200 may still carry an error object, and a 201
  // is treated as a failure. Of the 2500-byte error body 200 bytes are quoted.
  const std::vector<Case> cases = {
      {200, R"({"output":[{"type":"reasoning","content":[{"type":"output_text","text":"no"}]},
               {"type":"message","content":[{"type":"output_text","text":"a"},{"type":"refusal","text":"x"},
               {"type":"output_text","text":"b"}]},{"type":"message","content":[{"type":"output_text","text":"c"}]}]})",
       "abc", ""},
      {200, R"({"error":{"message":"quota"}})", "", "responses api error: quota"},
      {200, R"({"output":[]})", "", R"(no output_text in responses api result: {"output":[]})"},
      {200, "not json", "", "decode responses api: "},
      {201, "created", "", "responses api 201: created"},
      {500, std::string(2500, 'e'), "", "responses api 500: " + std::string(200, 'e') + "…"},
  };
  for (const Case& k : cases) {
    server.Reply(k.status, k.body);
    ChatResult r = c.Chat(base::Background(), req);
    // Content is compared for failures too, where it must be empty.
    EXPECT_EQ(r.content, k.content);
    if (k.error.empty()) {
      EXPECT_TRUE(r.ok()) << r.error->message();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error->message().substr(0, k.error.size()), k.error);
    }
  }
  EXPECT_EQ(server.LastHeader("Authorization"), "Bearer sk");
  EXPECT_EQ(server.LastHeader("Accept"), "<none>");
}

// The event name is always "x", so the client has to tell events apart by the "type" in the data.
// The blank line ends the event.
std::string Ev(const Json& j) { return "event: x\ndata: " + j.dump() + "\n\n"; }

TEST(ResponsesClient, StreamedReplies) {
  ScriptedServer server({"/v1/responses"});
  ResponsesClient c = Client(server.URL());
  ChatRequest req;
  req.messages = {{"user", "hi"}};
  Json d1 = {{"type", "response.output_text.delta"}, {"delta", "Hel"}};
  Json d2 = {{"type", "response.output_text.delta"}, {"delta", "lo"}};
  Json done = {{"type", "response.completed"}};
  struct Case {
    std::string body, content, error;
  };
  // A stream may end without a completion event if it brought text, and may be empty if it brought
  // the event; with neither it is an error. An unreadable data line does not fail the stream by
  // itself. Text received before an error event is kept, so "Hel" comes back together with "boom".
  const std::vector<Case> cases = {
      {Ev(d1) + Ev(d2) + Ev(done) + Ev(d1), "Hello", ""},  // nothing read after completion
      {Ev(done), "", ""},
      {Ev(d1) + Ev(d2), "Hello", ""},  // no completion event but text
      {"data: [DONE]\n\n" + Ev({{"type", "response.created"}}) + "data: {bad\n\n", "",
       "responses stream produced no content (2 events)"},
      {Ev(d1) + Ev({{"type", "error"}, {"error", {{"message", "boom"}}}}), "Hel", "responses stream error: boom"},
      {Ev({{"type", "response.failed"}, {"response", {{"error", {{"message", "bad model"}}}}}}), "",
       "responses stream error: bad model"},
      {Ev({{"type", "response.failed"}}), "", "responses stream error: unknown error"},
  };
  for (const Case& k : cases) {
    server.Stream({k.body});
    std::string seen;
    ChatResult r = c.ChatStream(base::Background(), req, [&](std::string_view p) { seen += p; });
    EXPECT_EQ(r.content, k.content) << k.body;
    // The callback must have received exactly the text in the result, also when the stream failed
    // halfway.
    EXPECT_EQ(seen, k.content);
    if (k.error.empty()) {
      EXPECT_TRUE(r.ok()) << r.error->message();
    } else {
      ASSERT_FALSE(r.ok()) << k.body;
      EXPECT_EQ(r.error->message(), k.error);
    }
  }
  // Only streaming asks for an event stream; the blocking call above sends no Accept header. With
  // no key set, Authorization is left out.
  EXPECT_EQ(server.LastHeader("Accept"), "text/event-stream");
  EXPECT_EQ(server.LastHeader("Authorization"), "<none>");
}

}  // namespace
}  // namespace velisk::provider

#include "llama/client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <condition_variable>
#include <mutex>

#include "base/log.h"
#include "test_http.h"

namespace velisk::llama {
namespace {

using chat::ChatRequest;
using chat::ChatResult;
using chat::ContextExceededError;
using chat::ErrOutputTruncated;
using chat::Succeeded;
using chat::Usage;
using chat::WithRequestHeader;
using chat::WithSuccessMark;
using testing::RawServer;
using testing::ScriptedServer;
using testing::TestHTTPServer;

ChatRequest UserSays(std::string text) {
  ChatRequest req;
  req.messages = {{"system", "be brief"}, {"user", std::move(text)}};
  return req;
}

std::string Event(const std::string& content, const std::string& reasoning = "",
                  const std::string& finish = "") {
  base::Json delta = base::Json::object();
  if (!content.empty()) delta["content"] = content;
  if (!reasoning.empty()) delta["reasoning_content"] = reasoning;
  base::Json choice = {{"delta", delta}};
  if (!finish.empty()) choice["finish_reason"] = finish;
  return "data: " + base::DumpJson(base::Json{{"choices", {choice}}}) + "\n\n";
}

struct BlockingCase {
  const char* name;
  int status;
  std::string body;
  std::string content;  // expected content
  std::string error;    // expected error text prefix; empty: none
  bool truncated = false;
  bool marked = false;  // success mark expected
};

TEST(ClientChat, RepliesAndFailures) {
  ScriptedServer fake({"/v1/chat/completions", "/custom/path"});
  auto client = NewClient(fake.URL());
  const std::string long_body(3000, 'x');
  const std::vector<BlockingCase> cases = {
      {"answer", 200,
       R"({"choices":[{"message":{"role":"assistant","content":"hi"},"finish_reason":"stop"}]})",
       "hi", "", false, true},
      {"parts become JSON", 200,
       R"({"choices":[{"message":{"content":[{"type":"text","text":"a"}]}}]})",
       R"([{"text":"a","type":"text"}])", "", false, true},
      {"status 500 with text", 500, "upstream broke", "", "chat api 500: upstream broke"},
      {"status 500 long body is cut", 500, long_body, "",
       "chat api 500: " + std::string(200, 'x') + "…"},
      {"status 400 with message", 400, R"({"error":{"message":"bad request","type":"invalid"}})",
       "", "chat api 400: bad request"},
      {"error object on 200", 200, R"({"error":{"message":"overloaded","type":"server_error"}})",
       "", "chat api error: server_error: overloaded", false, true},
      {"not JSON", 200, "<html>", "", "decode response: ", false, true},
      {"no choices", 200, R"({"choices":[]})", "", R"(no choices in response: {"choices":[]})",
       false, true},
      {"null content", 200, R"({"choices":[{"message":{"content":null},"finish_reason":"stop"}]})",
       "", "model returned empty content (finish_reason=stop): {", false, true},
      {"length with text", 200,
       R"({"choices":[{"message":{"content":"abc"},"finish_reason":"length"}]})", "abc",
       "model output truncated at token limit (finish_reason=length, 3 content bytes) — raise the "
       "output token limit",
       true, true},
      {"length without text", 200,
       R"({"choices":[{"message":{"content":""},"finish_reason":"length"}]})", "",
       "model returned empty content (finish_reason=length)", false, true},
  };
  for (const BlockingCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake.Reply(c.status, c.body);
    base::Context ctx = WithSuccessMark(base::Background());
    ChatResult r = client->Chat(ctx, UserSays("hello"));
    EXPECT_EQ(r.content, c.content);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << r.error->message();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error->message().substr(0, c.error.size()), c.error);
      EXPECT_EQ(base::Is(*r.error, ErrOutputTruncated), c.truncated);
    }
    EXPECT_EQ(Succeeded(ctx), c.marked);
  }
}

TEST(ClientChat, ContextSizeRefusalWhateverTheStatus) {
  ScriptedServer fake({"/v1/chat/completions", "/custom/path"});
  auto client = NewClient(fake.URL());
  for (int status : {400, 500}) {
    fake.Reply(status, R"({"error":{"code":400,"message":"too long","type":"exceed_context_size_error",)"
                       R"("n_prompt_tokens":40000,"n_ctx":32768}})");
    ChatResult r = client->Chat(base::Background(), UserSays("x"));
    ASSERT_FALSE(r.ok());
    const auto* ce = r.error->As<ContextExceededError>();
    ASSERT_NE(ce, nullptr);
    EXPECT_EQ(ce->prompt_tokens, 40000);
    EXPECT_EQ(ce->n_ctx, 32768);
  }
  // n_prompt_tokens alone is enough
  fake.Reply(400, R"({"error":{"message":"x","n_prompt_tokens":5,"n_ctx":4}})");
  EXPECT_NE(client->Chat(base::Background(), UserSays("x")).error->As<ContextExceededError>(), nullptr);
}

TEST(ClientChat, RequestCarriesOverridesKeyAndPerCallHeaders) {
  ScriptedServer fake({"/v1/chat/completions", "/custom/path"});
  auto client = NewClient(fake.URL());
  client->api_key = "sk-1";
  client->model = "served-model";
  fake.Reply(200, R"({"choices":[{"message":{"content":"ok"}}],"usage":{"prompt_tokens":10,)"
                  R"("completion_tokens":3,"total_tokens":13,"completion_tokens_details":)"
                  R"({"reasoning_tokens":2},"cost":0.25}})");
  ChatRequest req = UserSays("hi");
  req.model = "asked";
  Usage usage;
  usage.finish_reason = "old";
  req.usage_out = &usage;
  base::Context ctx = WithRequestHeader(base::Background(), "x-velisk-document", "doc-1");
  ctx = WithRequestHeader(ctx, "authorization", "Bearer per-call");
  ASSERT_TRUE(client->Chat(ctx, req).ok());

  base::Json body = base::Json::parse(fake.LastBody());
  EXPECT_EQ(body["model"], "served-model");
  EXPECT_EQ(body["stream"], false);
  EXPECT_FALSE(body.contains("stream_options"));
  EXPECT_EQ(fake.LastHeader("X-Velisk-Document"), "doc-1");
  EXPECT_EQ(fake.LastHeader("Authorization"), "Bearer per-call");  // replaces the client's
  EXPECT_EQ(fake.HeaderCount("Authorization"), 1u);
  EXPECT_EQ(fake.LastHeader("Content-Type"), "application/json");
  EXPECT_EQ(usage.prompt_tokens, 10);
  EXPECT_EQ(usage.completion_tokens, 3);
  EXPECT_EQ(usage.total_tokens, 13);
  EXPECT_EQ(usage.reasoning_tokens, 2);
  EXPECT_DOUBLE_EQ(usage.cost_total, 0.25);
  EXPECT_EQ(usage.cost_currency, "USD");
  EXPECT_EQ(usage.finish_reason, "");

  // No key: no Authorization; a zero cost leaves the cost alone; custom path.
  auto plain = NewClient(fake.URL());
  plain->path = "/custom/path";
  fake.Reply(200, R"({"choices":[{"message":{"content":"ok"},"finish_reason":"stop"}],"usage":{"cost":0}})");
  Usage u2;
  u2.cost_currency = "EUR";
  ChatRequest r2 = UserSays("hi");
  r2.usage_out = &u2;
  ASSERT_TRUE(plain->Chat(base::Background(), r2).ok());
  EXPECT_EQ(fake.LastPath(), "/custom/path");
  EXPECT_EQ(fake.LastHeader("Authorization"), "<none>");
  EXPECT_EQ(u2.cost_currency, "EUR");
  EXPECT_EQ(u2.finish_reason, "stop");
}

struct StreamCase {
  const char* name;
  std::string body;
  std::string content;
  std::string pieces;  // everything the one ChatStream callback saw, joined by '|'
  std::string error;
  bool truncated = false;
};

TEST(ClientStream, EventsAndEnds) {
  ScriptedServer fake({"/v1/chat/completions", "/custom/path"});
  auto client = NewClient(fake.URL());
  const std::vector<StreamCase> cases = {
      {"reasoning then answer", Event("", "think ") + Event("", "more") + Event("He") + Event("llo", "", "stop") +
                                    "data: [DONE]\n\n",
       "Hello", "think |more|He|llo", ""},
      {"reasoning before answer within one event", Event("A", "r"), "A", "r|A", ""},
      {"[DONE] then more data", Event("a") + "data: [DONE]\n\n" + Event("b"), "ab", "a|b", ""},
      {"last line without LF", Event("a") + "data: {\"choices\":[{\"delta\":{\"content\":\"z\"}}]}", "az",
       "a|z", ""},
      {"undecodable events are skipped", "data: {nope\n\n" + Event("a"), "a", "a", ""},
      {"only reasoning", Event("", "abcd") + Event("", "ef", "length"), "", "abcd|ef",
       "model produced only reasoning output (6 bytes) and no final content (finish_reason=length) — "
       "it likely spent"},
      {"no events", ": keep-alive\n\n", "", "", "model streamed no content (0 events, finish_reason=)"},
      {"only [DONE]", "data: [DONE]\n\n", "", "", "model streamed no content (0 events, finish_reason=)"},
      {"error after deltas", Event("part") + "data: {\"error\":{\"message\":\"boom\"}}\n\n" + Event("late"),
       "part", "part", "chat api stream error: boom"},
      {"cut at the token limit", Event("abc", "", "length"), "abc", "abc",
       "model output truncated at token limit (finish_reason=length, 3 content bytes)", true},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake.StreamBody(c.body);
    std::string pieces;
    ChatResult r = client->ChatStream(base::Background(), UserSays("x"), [&](std::string_view p) {
      if (!pieces.empty()) pieces += "|";
      pieces += p;
    });
    EXPECT_EQ(r.content, c.content);
    EXPECT_EQ(pieces, c.pieces);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << r.error->message();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error->message().substr(0, c.error.size()), c.error);
      EXPECT_EQ(base::Is(*r.error, ErrOutputTruncated), c.truncated);
    }
  }
  EXPECT_EQ(fake.LastHeader("Accept"), "text/event-stream");
  EXPECT_EQ(base::Json::parse(fake.LastBody())["stream"], true);
}

TEST(ClientStream, SplitCallbacksUsageAndStatusErrors) {
  ScriptedServer fake({"/v1/chat/completions", "/custom/path"});
  auto client = NewClient(fake.URL());
  fake.StreamBody(Event("", "hmm") + Event("ok", "", "stop") +
                  "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":7,\"completion_tokens\":2,"
                  "\"total_tokens\":9}}\n\n");
  std::string content, reasoning;
  Usage usage;
  ChatRequest req = UserSays("x");
  req.usage_out = &usage;
  base::Context ctx = WithSuccessMark(base::Background());
  ChatResult r = client->ChatStreamSplit(
      ctx, req, [&](std::string_view p) { content += p; }, [&](std::string_view p) { reasoning += p; });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(content, "ok");
  EXPECT_EQ(reasoning, "hmm");
  EXPECT_EQ(usage.prompt_tokens, 7);
  EXPECT_EQ(usage.total_tokens, 9);
  EXPECT_EQ(usage.finish_reason, "stop");
  EXPECT_TRUE(Succeeded(ctx));
  EXPECT_EQ(base::Json::parse(fake.LastBody())["stream_options"]["include_usage"], true);

  // Absent callbacks are fine.
  fake.StreamBody(Event("a", "b"));
  EXPECT_EQ(client->ChatStreamSplit(base::Background(), UserSays("x"), nullptr, nullptr).content, "a");

  fake.Reply(400, R"({"error":{"type":"exceed_context_size_error","n_prompt_tokens":9,"n_ctx":8}})");
  ChatResult refused = client->ChatStream(base::Background(), UserSays("x"), nullptr);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error->As<ContextExceededError>(), nullptr);
}

TEST(ClientStream, EachDeltaArrivesBeforeTheStreamEnds) {
  ScriptedServer fake({"/v1/chat/completions", "/custom/path"});
  auto client = NewClient(fake.URL());
  std::mutex mu;
  std::condition_variable cv;
  bool seen_first = false;
  bool released_by_callback = false;
  fake.between_chunks = [&] {
    std::unique_lock lock(mu);
    released_by_callback = cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen_first; });
  };
  fake.Stream({Event("first"), Event("second")});
  ChatResult r = client->ChatStream(base::Background(), UserSays("x"), [&](std::string_view p) {
    if (p == "first") {
      std::lock_guard lock(mu);
      seen_first = true;
      cv.notify_all();
    }
  });
  EXPECT_EQ(r.content, "firstsecond");
  EXPECT_TRUE(released_by_callback);
}

TEST(ClientStream, CancelledContextEndsTheCallWithTheTextSoFar) {
  ScriptedServer fake({"/v1/chat/completions", "/custom/path"});
  auto client = NewClient(fake.URL());
  auto [ctx, cancel] = base::WithCancel(base::Background());
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  fake.between_chunks = [&] {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; });
  };
  fake.Stream({Event("first"), Event("never")});
  ChatResult r = client->ChatStream(ctx, UserSays("x"), [&](std::string_view) { cancel(); });
  {
    std::lock_guard lock(mu);
    done = true;
    cv.notify_all();
  }
  EXPECT_EQ(r.content, "first");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(base::Is(*r.error, base::ErrCanceled));
}

// Answers every request on the connection with a small JSON reply.
const std::string kOK = [] {
  std::string body = R"({"choices":[{"message":{"content":"ok"}}]})";
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}();

TEST(ClientResend, StaleKeptAliveConnectionIsResentOnce) {
  // Connection 0 answers once, then breaks off the next answer; later
  // connections answer normally.
  RawServer server([](int fd, int index) {
    if (index == 0) {
      testing::ReadRequest(fd);
      testing::SendAll(fd, kOK);
      testing::ReadRequest(fd);
      testing::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Le");
      return;
    }
    while (!testing::ReadRequest(fd).empty()) testing::SendAll(fd, kOK);
  });
  auto client = NewClient(server.URL());
  std::vector<std::string> logged;
  base::log::SetSinkForTest([&](base::log::Level, std::string_view line) { logged.emplace_back(line); });
  EXPECT_EQ(client->Chat(base::Background(), UserSays("1")).content, "ok");
  ChatResult second = client->Chat(base::Background(), UserSays("2"));
  base::log::SetSinkForTest(nullptr);
  EXPECT_TRUE(second.ok()) << second.error->message();
  EXPECT_EQ(server.accepted(), 2);
  bool resend_logged = false;
  for (const auto& l : logged) resend_logged |= l.find("chat.resend") != std::string::npos;
  EXPECT_TRUE(resend_logged);
}

TEST(ClientResend, FreshConnectionFailureIsNotResent) {
  RawServer server([](int fd, int) {
    testing::ReadRequest(fd);
    testing::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Le");
  });
  auto client = NewClient(server.URL());
  ChatResult r = client->Chat(base::Background(), UserSays("1"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(server.accepted(), 1);
}

TEST(ClientResend, ResendThatFailsAgainReturnsItsOwnFailure) {
  RawServer server([](int fd, int index) {
    testing::ReadRequest(fd);
    if (index == 0) {
      testing::SendAll(fd, kOK);
      testing::ReadRequest(fd);
    }
    testing::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Le");
  });
  auto client = NewClient(server.URL());
  ASSERT_TRUE(client->Chat(base::Background(), UserSays("1")).ok());
  ChatResult r = client->Chat(base::Background(), UserSays("2"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(server.accepted(), 2);
}

TEST(ClientTransport, RefusedConnectionNamesItAndKeepsKeyOutOfTheURL) {
  int port;
  {
    TestHTTPServer s;
    s.Start();
    port = s.port();
  }
  auto client = NewClient("http://user:secret@127.0.0.1:" + std::to_string(port));
  ChatResult r = client->Chat(base::Background(), UserSays("x"));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error->message().find("connection refused"), std::string::npos) << r.error->message();
  EXPECT_EQ(r.error->message().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace velisk::llama

/*
 * Checks how the provider factory turns loose user input into a working chat client. The first
 * tests feed strings to the URL and path helpers and compare the results, with no network
 * involved. The later ones build clients through NewChatClient, look at their concrete type and
 * timeouts, and then run them against loopback servers. Those servers count connections or return
 * failing replies, so that connection reuse and error texts are seen from the outside.
 */
#include "provider/factory.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "llama/client.h"
#include "provider/anthropic.h"
#include "provider/responses.h"
#include "test_http.h"

namespace velisk::provider {
namespace {

using chat::SplitStreamer;

// The accepted inputs show the rules: a missing scheme becomes https, scheme letters are lowered
// while the host keeps its case, and outer blanks, query, fragment and trailing slashes go. One
// final "/v1" is removed, and just one: "/api/v1/v1" becomes "/api/v1". The match is on the whole
// segment and its case, so "/v1beta" and "/V1" stay.
TEST(NormalizeBaseURL, Cases) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> ok = {
      {"api.example.com:8443", "https://api.example.com:8443"},
      {"http://api.example.com:8080", "http://api.example.com:8080"},
      {"HTTP://Host", "http://Host"},
      {"  https://h.example/v1/  ", "https://h.example"},
      {"https://h.example/api/v1/v1", "https://h.example/api/v1"},
      {"https://h.example/v1beta", "https://h.example/v1beta"},
      {"https://h.example/V1", "https://h.example/V1"},
      {"https://h.example/openai/v1?x=1#frag", "https://h.example/openai"},
      {"https://user:pw@h.example:9/", "https://user:pw@h.example:9"},
      {"https://h.example///", "https://h.example"},
  };
  for (const Case& c : ok) {
    auto r = NormalizeBaseURL(c.in);
    // The streamed text is evaluated only when the assertion fails, so error() is not touched on a
    // good result.
    ASSERT_TRUE(r.has_value()) << c.in << ": " << r.error().message();
    EXPECT_EQ(*r, c.out) << c.in;
  }
  const std::vector<Case> bad = {
      {"", "base URL required"},
      {"   ", "base URL required"},
      {"ftp://files.example", "base URL must be http(s), got \"ftp\""},
      {"http://", "base URL has no host"},
      {"https://exa mple.com", "invalid base URL: "},
      {"https://h.example:port", "invalid base URL: "},
  };
  for (const Case& c : bad) {
    auto r = NormalizeBaseURL(c.in);
    ASSERT_FALSE(r.has_value()) << c.in;
    // Only the first c.out.size() bytes are compared, because the entries ending in "invalid base
    // URL: " are followed by a detail that the test leaves open.
    EXPECT_EQ(r.error().message().substr(0, c.out.size()), c.out) << c.in;
  }
}

// A path gets one leading slash and loses outer blanks and the trailing slash. "/" and blank input
// both come out empty, the value for which the clients below use their protocol's usual path.
TEST(NormalizeAPIPath, Cases) {
  EXPECT_EQ(NormalizeAPIPath("chat/completions/"), "/chat/completions");
  EXPECT_EQ(NormalizeAPIPath(" /v1/messages "), "/v1/messages");
  EXPECT_EQ(NormalizeAPIPath("/"), "");
  EXPECT_EQ(NormalizeAPIPath("  "), "");
  EXPECT_EQ(NormalizeAPIPath(""), "");
}

TEST(ModelsPath, FromTheAPIPathWhateverTheProtocol) {
  for (std::string_view protocol : {kOpenAIChat, kAnthropic, std::string_view("other")}) {
    EXPECT_EQ(ModelsPath(protocol, "/v1/chat/completions"), "/v1/models");
    // The path is normalised first to "/api/v4/chat/completions"; the known ending
    // "/chat/completions" is then exchanged for "/models", which keeps the "/api/v4" prefix.
    EXPECT_EQ(ModelsPath(protocol, "api/v4/chat/completions/"), "/api/v4/models");
    EXPECT_EQ(ModelsPath(protocol, "/messages"), "/models");
    EXPECT_EQ(ModelsPath(protocol, "/x/responses"), "/x/models");
    // An empty path falls back to "/v1/models".
    EXPECT_EQ(ModelsPath(protocol, ""), "/v1/models");
    EXPECT_EQ(ModelsPath(protocol, "/v1/generate"), "/v1/models");
  }
}

TEST(NewChatClient, BuildsTheProtocolsClientWithANormalisedPath) {
  auto chat = NewChatClient("openai-chat", "https://h", "k", "m", "custom/");
  ASSERT_TRUE(chat.has_value());
  // NewChatClient returns a pointer to the common interface, so the cast is what proves which
  // client the protocol name picked.
  auto* c = dynamic_cast<llama::Client*>(chat->get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->path, "/custom");
  EXPECT_EQ(c->model, "m");
  // SplitStreamer is an extra interface that is found by casting. The chat client offers it and
  // the responses client does not, so code holding a client must expect null here.
  EXPECT_NE(dynamic_cast<SplitStreamer*>(chat->get()), nullptr);

  auto resp = NewChatClient("openai-responses", "https://h", "k", "m", "");
  ASSERT_TRUE(resp.has_value());
  EXPECT_NE(dynamic_cast<ResponsesClient*>(resp->get()), nullptr);
  EXPECT_EQ(dynamic_cast<SplitStreamer*>(resp->get()), nullptr);

  auto anth = NewChatClient("anthropic", "https://h", "k", "m", "");
  ASSERT_TRUE(anth.has_value());
  auto* a = dynamic_cast<AnthropicClient*>(anth->get());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->version, "");

  // Every client waits at most 60 s for the answer's headers and 10 s for
  // the connection, with no limit on a streamed answer.
  for (const auto& http : {c->http, dynamic_cast<ResponsesClient*>(resp->get())->http, a->http}) {
    EXPECT_EQ(http->options().header_timeout, std::chrono::seconds(60));
    EXPECT_EQ(http->options().connect_timeout, std::chrono::seconds(10));
    EXPECT_EQ(http->options().timeout, std::chrono::seconds(0));
  }

  // Protocol names must match whole and in lower case; neither another spelling nor the bare
  // "openai" prefix picks a client.
  for (const char* bad : {"Anthropic", "OPENAI-CHAT", "openai"}) {
    auto r = NewChatClient(bad, "https://h", "k", "m", "");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), fmt::format("unknown provider protocol \"{}\"", bad));
  }
}

TEST(NewChatClient, TwoClientsNeverShareConnections) {
  // Counts the connections that reach the server.
  std::atomic<int> connections{0};
  const std::string reply = [] {
    // Content-Length tells the client where the reply ends without the connection being closed,
    // and reuse depends on that.
    std::string body = R"({"choices":[{"message":{"content":"ok"}}]})";
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }();
  // The handler stays with one connection and answers requests on it until ReadRequest returns
  // nothing, so the counter grows per connection and not per request.
  testing::RawServer server([&](int fd, int) {
    ++connections;
    while (!testing::ReadRequest(fd).empty()) testing::SendAll(fd, reply);
  });
  chat::ChatRequest req;
  req.messages = {{"user", "hi"}};
  auto one = *NewChatClient("openai-chat", server.URL(), "", "", "");
  auto two = *NewChatClient("openai-chat", server.URL(), "", "", "");
  ASSERT_TRUE(one->Chat(base::Background(), req).ok());
  ASSERT_TRUE(one->Chat(base::Background(), req).ok());
  EXPECT_EQ(connections.load(), 1);  // kept alive within one client
  // The second client has the same URL and settings, yet must open its own connection, which takes
  // the count from 1 to 2.
  ASSERT_TRUE(two->Chat(base::Background(), req).ok());
  EXPECT_EQ(connections.load(), 2);
}

// A reply may echo the document: error texts (and the log lines above debug)
// keep the status and at most 200 bytes of it, the error's own message when
// it has one; only the debug log holds the whole reply.
TEST(NewChatClient, ErrorTextsQuoteLittleOfTheReply) {
  testing::ScriptedServer server({"/v1/chat/completions", "/v1/responses", "/v1/messages"});
  const std::string head = "Anna Berg, 12 Main Street, said ";
  const std::string tail = "TAIL-OF-THE-DOCUMENT";
  // The text is 32 + 300 + 20 = 352 bytes long, so a cut at 200 bytes falls among the x's. Finding
  // the tail in a string therefore means that the whole reply was quoted.
  const std::string text = head + std::string(300, 'x') + tail;
  const std::string message = base::DumpJson(base::Json{{"error", {{"message", text}}}});
  struct Case {
    int status;
    std::string body;
    std::string quoted;  // what the error text must hold of it
  } cases[] = {
      {500, text, head},
      {400, message, head},
      {200, "<html>" + text, "<html>" + head},                        // not JSON
      {200, base::DumpJson(base::Json{{"id", text}}), R"({"id":")"},  // no answer in it
  };
  std::mutex mu;
  std::vector<std::pair<base::log::Level, std::string>> lines;
  base::log::SetSinkForTest([&](base::log::Level level, std::string_view line) {
    // The lock lets lines be added from more than one thread.
    std::lock_guard lock(mu);
    lines.emplace_back(level, std::string(line));
  });
  for (std::string_view protocol : {kOpenAIChat, kOpenAIResponses, kAnthropic}) {
    auto client = NewChatClient(protocol, server.URL(), "k", "m", "");
    ASSERT_TRUE(client.has_value());
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} {} {}", protocol, c.status, c.body.substr(0, 10)));
      // The server repeats what was set last, so the reply has to be in place before Chat is
      // called.
      server.Reply(c.status, c.body);
      chat::ChatRequest req;
      req.messages = {{"user", "hi"}};
      chat::ChatResult r = (*client)->Chat(base::Background(), req);
      ASSERT_FALSE(r.ok());
      const std::string& err = r.error->message();
      // A 200 reply fails over its content, so its error text need not name the status.
      if (c.status != 200) {
        EXPECT_NE(err.find(std::to_string(c.status)), std::string::npos) << err;
      }
      EXPECT_NE(err.find(c.quoted), std::string::npos) << err;
      EXPECT_EQ(err.find(tail), std::string::npos) << err;
      // The head takes 32 of the 200 bytes, which leaves room for 168 x's. A run of 201 - 32 = 169
      // would mean that the limit was passed.
      EXPECT_EQ(err.find(std::string(201 - head.size(), 'x')), std::string::npos) << err;
    }
  }
  // The sink is taken out first, as the loop below reads lines without the lock.
  base::log::SetSinkForTest(nullptr);
  bool whole_in_debug = false;
  for (const auto& [level, line] : lines) {
    bool whole = line.find(tail) != std::string::npos;
    if (level > base::log::Level::kDebug) {
      EXPECT_FALSE(whole) << line;
    }
    // One debug line with the whole reply is enough; without this check, a client that logged
    // nothing at all would pass.
    whole_in_debug |= whole && level == base::log::Level::kDebug;
  }
  EXPECT_TRUE(whole_in_debug);
}

}  // namespace
}  // namespace velisk::provider

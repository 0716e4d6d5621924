#include "provider/factory.h"

#include <gtest/gtest.h>

#include "llama/client.h"
#include "provider/anthropic.h"
#include "provider/responses.h"
#include "test_http.h"

namespace velisk::provider {
namespace {

using chat::SplitStreamer;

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
    EXPECT_EQ(r.error().message().substr(0, c.out.size()), c.out) << c.in;
  }
}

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
    EXPECT_EQ(ModelsPath(protocol, "api/v4/chat/completions/"), "/api/v4/models");
    EXPECT_EQ(ModelsPath(protocol, "/messages"), "/models");
    EXPECT_EQ(ModelsPath(protocol, "/x/responses"), "/x/models");
    EXPECT_EQ(ModelsPath(protocol, ""), "/v1/models");
    EXPECT_EQ(ModelsPath(protocol, "/v1/generate"), "/v1/models");
  }
}

TEST(NewChatClient, BuildsTheProtocolsClientWithANormalisedPath) {
  auto chat = NewChatClient("openai-chat", "https://h", "k", "m", "custom/");
  ASSERT_TRUE(chat.has_value());
  auto* c = dynamic_cast<llama::Client*>(chat->get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->path, "/custom");
  EXPECT_EQ(c->model, "m");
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
    std::string body = R"({"choices":[{"message":{"content":"ok"}}]})";
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }();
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
  ASSERT_TRUE(two->Chat(base::Background(), req).ok());
  EXPECT_EQ(connections.load(), 2);
}

}  // namespace
}  // namespace velisk::provider

/*
 * Checks what is learned about models: guesses made from a model's name, and the listing fetched
 * from an endpoint. The guesses are compared as a plain table. The listing tests run ListModels
 * against loopback servers that record path and headers, so they cover the parsed result as well
 * as which key header goes where. Redirects and the overall time limit have tests of their own.
 */
#include "provider/models.h"

#include <gtest/gtest.h>

#include "provider/factory.h"
#include "test_http.h"

namespace velisk::provider {
namespace {

TEST(Inference, WordLists) {
  struct Case {
    std::string_view protocol;
    const char* id;
    bool vision, reasoning, tools;
  };
  // The three guesses are independent: "nomic-embed-vision" counts as vision but gets no tools
  // because it is an embedding model. Case is ignored, as "GPT-4O" shows. A name that no list
  // knows, such as "my-local-model", is assumed to have tools but neither vision nor reasoning.
  const std::vector<Case> cases = {
      {kAnthropic, "claude-sonnet-4-5", true, true, true},
      {kAnthropic, "claude-opus-4-1", true, true, true},
      {kAnthropic, "claude-2.1", false, false, false},
      {kAnthropic, "claude-instant-1.2", false, false, false},
      {kAnthropic, "other-model", false, false, true},
      {kOpenAIChat, "gpt-4o-mini-tts", false, false, false},
      {kOpenAIChat, "nomic-embed-vision", true, false, false},
      {kOpenAIChat, "text-embedding-3-large", false, false, false},
      {kOpenAIChat, "GPT-4O", true, false, true},
      {kOpenAIChat, "my-local-model", false, false, true},
      {kOpenAIChat, "gpt-3.5-turbo", false, false, false},
      {kOpenAIResponses, "o3-mini", true, true, true},
      {kOpenAIChat, "Qwen2.5-VL-7B", true, false, true},
      {kOpenAIChat, "deepseek-r1-distill", false, true, true},
      {kOpenAIChat, "llama-guard-3", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(InferVision(c.protocol, c.id), c.vision);
    EXPECT_EQ(InferReasoning(c.id), c.reasoning);
    EXPECT_EQ(InferTools(c.protocol, c.id), c.tools);
  }
}

// Answers any GET with the status and body set last and remembers the request's path and headers.
// The handler runs on the server's side while the test waits, so the shared fields are guarded by
// mu_.
class ModelsServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Any path is accepted, which lets the tests find out afterwards which one ListModels chose.
    server_.svr.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      path_ = req.path;
      headers_ = req.headers;
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    server_.Start();
  }
  void Reply(int status, std::string body) {
    std::lock_guard lock(mu_);
    status_ = status;
    body_ = std::move(body);
  }
  std::string Header(const char* name) {
    std::lock_guard lock(mu_);
    auto it = headers_.find(name);
    return it == headers_.end() ? "<none>" : it->second;
  }

  testing::TestHTTPServer server_;
  std::mutex mu_;
  int status_ = 200;
  std::string body_;
  std::string path_;
  httplib::Headers headers_;
};

TEST_F(ModelsServer, ListsSortedWithDisplayNamesAndDropsEntriesWithoutID) {
  // The four entries arrive unsorted. The one with an empty id is dropped even though it has a
  // display name, and "has_more" does not keep the listing from succeeding.
  Reply(200, R"({"object":"list","data":[{"id":"zeta"},{"id":"","display_name":"ghost"},
               {"id":"alpha","display_name":"Alpha One"},{"id":"text-embedding-3","display_name":""}],
               "has_more":true})");
  auto list = ListModels(base::Background(), kOpenAIChat, server_.URL(), "sk", "/api/v4/chat/completions");
  ASSERT_TRUE(list.has_value()) << list.error().message();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].id, "alpha");
  EXPECT_EQ((*list)[0].display_name, "Alpha One");
  EXPECT_EQ((*list)[1].id, "text-embedding-3");
  // An empty display name is replaced by the id.
  EXPECT_EQ((*list)[1].display_name, "text-embedding-3");
  EXPECT_FALSE((*list)[1].tools_inferred);
  EXPECT_EQ((*list)[2].id, "zeta");
  EXPECT_EQ(path_, "/api/v4/models");
  EXPECT_EQ(Header("Authorization"), "Bearer sk");

  // With no API path the default listing path is used. The Anthropic protocol sends the key as
  // x-api-key, and Authorization must then be absent so that the key does not travel twice.
  ASSERT_TRUE(ListModels(base::Background(), kAnthropic, server_.URL(), "ak", "").has_value());
  EXPECT_EQ(path_, "/v1/models");
  EXPECT_EQ(Header("x-api-key"), "ak");
  EXPECT_EQ(Header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(Header("Authorization"), "<none>");
}

TEST_F(ModelsServer, Failures) {
  struct Case {
    int status;
    std::string body, error;
  };
  // A 600-byte error body is cut to 500 bytes plus an ellipsis. The decode entry fixes only the
  // beginning of the message, hence the prefix comparison below.
  const std::vector<Case> cases = {
      {401, "", "authentication failed (401) — check the API key"},
      {403, "", "authentication failed (403) — check the API key"},
      {404, "", "models endpoint not found (404) — check the base URL"},
      {500, std::string(600, 'x'), "models endpoint 500: " + std::string(500, 'x') + "…"},
      {200, "[", "decode models list: "},
  };
  for (const Case& k : cases) {
    Reply(k.status, k.body);
    auto r = ListModels(base::Background(), kOpenAIResponses, server_.URL(), "", "");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message().substr(0, k.error.size()), k.error);
  }
  // The protocol is refused by name, although the server would have answered.
  auto unknown = ListModels(base::Background(), "gemini", server_.URL(), "", "");
  EXPECT_EQ(unknown.error().message(), "unknown provider protocol \"gemini\"");

  auto gone = ListModels(base::Background(), kOpenAIChat, "http://127.0.0.1:1", "", "");
  ASSERT_FALSE(gone.has_value());
  // The message names host and port without the scheme.
  EXPECT_EQ(gone.error().message().rfind("could not reach 127.0.0.1:1: ", 0), 0u);
}

// The key goes only to the endpoint's own origin: a redirect elsewhere fails
// the listing before the other server hears of it.
TEST(ListModels, TheKeyNeverFollowsARedirectElsewhere) {
  testing::TestHTTPServer home, elsewhere;
  std::mutex mu;
  std::vector<httplib::Headers> reached;  // requests that got to elsewhere
  std::string location;
  home.svr.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    if (req.path == "/moved/models") {
      // A header that was not sent reads as an empty string, so joining both gives exactly one key
      // only if the other header is missing: "" + "ak" for Anthropic, "Bearer sk" + "" for chat.
      EXPECT_EQ(req.get_header_value("Authorization") + req.get_header_value("x-api-key"),
                req.has_header("x-api-key") ? "ak" : "Bearer sk");
      res.set_content(R"({"data":[{"id":"m"}]})", "application/json");
      return;
    }
    // Every path but "/moved/models" is redirected to the current location, so the first request
    // of each listing is always a redirect.
    res.status = 302;
    res.set_header("Location", location);
  });
  elsewhere.svr.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    reached.push_back(req.headers);
    res.set_content(R"({"data":[{"id":"m"}]})", "application/json");
  });
  home.Start();
  elsewhere.Start();

  for (std::string_view protocol : {kAnthropic, kOpenAIChat}) {
    SCOPED_TRACE(protocol);
    std::string key = protocol == kAnthropic ? "ak" : "sk";
    {
      // The lock is held only for the assignment. The handlers take the same mutex, so holding it
      // across ListModels would block the server and the call with it.
      std::lock_guard lock(mu);
      location = elsewhere.URL() + "/v1/models";
    }
    auto refused = ListModels(base::Background(), protocol, home.URL(), key, "");
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message().find("refused (another origin)"), std::string::npos)
        << refused.error().message();
    {
      std::lock_guard lock(mu);
      // The refusal alone would not prove that the key stayed home; the other server must not have
      // seen any request.
      EXPECT_TRUE(reached.empty());
      location = home.URL() + "/moved/models";
    }
    // A redirect within the same origin is followed, and the handler above checks that the key
    // goes along.
    auto moved = ListModels(base::Background(), protocol, home.URL(), key, "");
    ASSERT_TRUE(moved.has_value()) << moved.error().message();
    EXPECT_EQ(moved->size(), 1u);
  }
}

TEST(ListModels, TimeOutOfTheWholeCall) {
  // The default is checked as a value, so the test need not wait 30 seconds; the call below
  // shortens it to 200 ms.
  EXPECT_EQ(kListingHTTP.timeout, std::chrono::seconds(30));
  // The peer reads the request and then waits for the client to hang up.
  testing::RawServer silent([](int fd, int) {
    testing::ReadRequest(fd);
    testing::AwaitHangUp(fd);
  });
  auto r = ListModels(base::Background(), kOpenAIChat, silent.URL(), "", "",
                      {.timeout = std::chrono::milliseconds(200)});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message().rfind("could not reach 127.0.0.1:", 0), 0u) << r.error().message();
  // The typed cause is still reachable behind the "could not reach" text, and its flag tells a
  // timeout from a refused connection.
  const net::TransportError* te = r.error().As<net::TransportError>();
  ASSERT_NE(te, nullptr);
  EXPECT_TRUE(te->timeout);
}

}  // namespace
}  // namespace velisk::provider

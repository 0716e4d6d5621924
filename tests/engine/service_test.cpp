/*
 * Checks how Service prepares and repeats model calls, using a scripted client and recording hooks
 * instead of a server. chatWithProvisioning first makes room in the context, then calls the model;
 * a connection error leads to a restart and a context error to a larger context, each followed by
 * another call. doChat picks the blocking, streamed or split form of a call. The remaining tests
 * cover the defaults, the document header and the recognition of connection errors.
 */
#include "engine/service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/context.h"
#include "net/http_client.h"
#include "scripted_client.h"

namespace velisk::engine {
namespace {

using chat::ChatResult;

std::string Header(const base::Context& ctx, const std::string& name) {
  auto h = chat::RequestHeaders(ctx);
  if (!h) return "<none>";
  auto it = h->find(name);
  return it == h->end() ? "<none>" : it->second;
}

// Attaches the curl code as a payload, so an error can be recognised by its kind as well as by its
// text.
base::Error Transport(std::string text, int curl_code, bool timeout = false) {
  return base::Error::WithPayload(std::move(text),
                                  net::TransportError{.curl_code = curl_code, .timeout = timeout});
}

TEST(Service, Defaults) {
  Service s = NewWithModelTag(nullptr, {}, nullptr, nullptr, "m.gguf", false);
  EXPECT_EQ(s.MaxTokens, 8192);
  EXPECT_EQ(s.UserID, 1);
  EXPECT_EQ(s.OrgID, 1);
  // A limit of 0 still needs a number when context is reserved, so the budget falls back to 8192.
  s.MaxTokens = 0;
  EXPECT_EQ(s.outputBudget(), 8192);
  EXPECT_EQ(s.visionMaxEdge(), 896);
  EXPECT_EQ(s.imagePayloadBytes(), 200000);
  EXPECT_EQ(s.synthControl().Locale, "");
  Service d = New(nullptr, {}, nullptr, nullptr);
  EXPECT_EQ(d.ModelTag, "velisk-local-llm-medium.gguf");
  EXPECT_TRUE(d.SupportsVision);

  // Without a client the call must return an error and not use the null pointer.
  ChatResult r = d.chatWithProvisioning(base::Background(), 10, nullptr, {});
  ASSERT_TRUE(r.error.has_value());
  EXPECT_TRUE(base::Is(*r.error, ErrNoModelClient));
}

TEST(Service, DocumentHeader) {
  Service s;
  const base::Context bg = base::Background();
  // DocumentHeader is still empty, which switches the feature off: no id is attached, and a
  // missing file does no harm.
  EXPECT_EQ(Header(s.documentContext(bg, "text"), "X-Velisk-Document"), "<none>");
  EXPECT_EQ(Header(s.documentFileContext(bg, "/no/such/file"), "X-Velisk-Document"), "<none>");

  s.DocumentHeader = "X-Velisk-Document";
  const std::string random1 = Header(s.documentContext(bg, "text"), s.DocumentHeader);
  const std::string random2 = Header(s.documentContext(bg, "text"), s.DocumentHeader);
  EXPECT_NE(random1, random2);  // no salt: a random id per call
  // "doc_" takes 4 characters and the id 32, for random and salted ids alike.
  ASSERT_EQ(random1.size(), 36u);
  EXPECT_TRUE(random1.starts_with("doc_"));

  // With a salt the id depends on the content alone, so repeated calls for one document can be
  // linked while other documents get other ids.
  s.DocumentSalt = std::string(32, '\x07');
  const std::string a = Header(s.documentContext(bg, "the same text"), s.DocumentHeader);
  EXPECT_EQ(a, Header(s.documentContext(bg, "the same text"), s.DocumentHeader));
  EXPECT_NE(a, Header(s.documentContext(bg, "other text"), s.DocumentHeader));
  // HMAC-SHA256(salt, "the same text"), its first 32 hex digits.
  EXPECT_EQ(a.size(), 36u);
  EXPECT_NE(Header(s.documentContext(bg, ""), s.DocumentHeader),
            Header(s.documentContext(bg, ""), s.DocumentHeader));  // empty bytes: random
  // The first header attached wins.
  base::Context once = s.documentContext(bg, "the same text");
  // The context passed in already has an id, so later steps of the same job cannot change it by
  // passing other text.
  EXPECT_EQ(Header(s.documentContext(once, "other text"), s.DocumentHeader), a);

  const std::string path =
      std::filesystem::temp_directory_path() / ("velisk-doc-" + std::to_string(::getpid()));
  // The temporary stream is destroyed at the end of this statement, so the content is on disk
  // before the next line reads it.
  std::ofstream(path) << "file content";
  const std::string f1 = Header(s.documentFileContext(bg, path), s.DocumentHeader);
  EXPECT_EQ(f1, Header(s.documentFileContext(bg, path), s.DocumentHeader));
  EXPECT_NE(f1, Header(s.documentContext(bg, "file content"),
                       s.DocumentHeader));  // keyed over the digest
  // The same file under another salt must give another id.
  Service other = s;
  other.DocumentSalt = std::string(32, '\x08');
  EXPECT_NE(f1, Header(other.documentFileContext(bg, path), s.DocumentHeader));
  std::filesystem::remove(path);
}

TEST(Service, ConnectionErrors) {
  // Plain errors are judged by their text, and "eof" inside other words is not enough. Transport
  // errors are also found under a wrapper: codes 56 (receive failure) and 52 (empty reply) count
  // as a lost connection. A timeout does not, since a slow server is not a dead one, and neither
  // does a cancelled call.
  const std::vector<std::pair<base::Error, bool>> cases = {
      {base::Error("POST http://x: Failed to connect (connection refused)"), true},
      {base::Error("read stream: unexpected EOF"), true},
      {base::Error("something eof-like"), false},
      {base::Error("write: broken pipe"), true},
      {base::Error("chat api 500: server error"), false},
      {base::Wrap("chat", Transport("Recv failure: Connection reset by peer", 56)), true},
      {Transport("Empty reply from server", 52), true},
      {Transport("Operation timed out", 28, true), false},
      {base::Wrap("POST x", base::ErrCanceled), false}};
  for (const auto& [err, want] : cases) EXPECT_EQ(isConnectionError(err), want) << err.message();
}

// Records what the service asked of its hooks and decides which of them fail. WithHooks captures
// it by reference, so it must outlive the service.
struct Hooks {
  std::vector<std::pair<int64_t, int64_t>> ensured;
  int restarts = 0;
  bool ensure_fails_after_first = false;
  bool restart_fails = false;
};

Service WithHooks(std::shared_ptr<ScriptedClient> client, Hooks& h) {
  Service s = NewWithModelTag(client, {}, nullptr, nullptr, "m", false);
  s.EnsureContext = [&h](const base::Context&, int64_t prompt, int64_t out) -> base::Status {
    // The call is recorded before the check, so the first reservation succeeds and only the later
    // growth can fail.
    h.ensured.emplace_back(prompt, out);
    if (h.ensure_fails_after_first && h.ensured.size() > 1) return base::Fail("could not grow");
    return base::Ok();
  };
  s.RestartIfDead = [&h](const base::Context&) -> base::Status {
    ++h.restarts;
    if (h.restart_fails) return base::Fail("restart llama-server: no");
    return base::Ok();
  };
  return s;
}

TEST(ChatWithProvisioning, RetriesInOrder) {
  // The text contains "connection refused", which is what makes the service treat it as a lost
  // connection.
  const base::Error refused("POST /v1/chat/completions: Failed to connect (connection refused)");
  const base::Error exceeded = chat::NewContextExceededError(40000, 32768);
  {  // refused → restart → context exceeded → grow to the server's count → third call
    auto c = std::make_shared<ScriptedClient>();
    c->script = {ChatResult::Failed(refused), ChatResult::Failed(exceeded),
                 ChatResult::Done("third")};
    Hooks h;
    Service s = WithHooks(c, h);
    // The reservation must still ask for 8192 output tokens, as the expected pairs below show.
    s.MaxTokens = 0;
    ChatResult r = s.chatWithProvisioning(base::Background(), 1234, nullptr, {});
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.content, "third");
    EXPECT_EQ(c->calls.size(), 3u);
    EXPECT_EQ(h.restarts, 1);
    // The first reservation uses the caller's estimate of 1234 tokens; the second uses the 40000
    // that the server counted.
    EXPECT_EQ(h.ensured, (std::vector<std::pair<int64_t, int64_t>>{{1234, 8192}, {40000, 8192}}));
  }
  {  // a context error without a token count is returned as it is
    auto c = std::make_shared<ScriptedClient>();
    // With a count of 0 there is no size to grow to, so neither a second reservation nor a second
    // call is made.
    c->script = {ChatResult::Failed(chat::NewContextExceededError(0, 4096))};
    Hooks h;
    ChatResult r = WithHooks(c, h).chatWithProvisioning(base::Background(), 10, nullptr, {});
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(c->calls.size(), 1u);
    EXPECT_EQ(h.ensured.size(), 1u);
  }
  {  // no hooks (remote engines): a connection error comes back at once
    auto c = std::make_shared<ScriptedClient>();
    c->script = {ChatResult::Failed(refused), ChatResult::Done("never")};
    Service s = NewWithModelTag(c, {}, nullptr, nullptr, "m", false);
    ChatResult r = s.chatWithProvisioning(base::Background(), 10, nullptr, {});
    EXPECT_EQ(r.error->message(), refused.message());
    EXPECT_EQ(c->calls.size(), 1u);
  }
  {  // a failed restart keeps the first result; a failed growth returns the context error
    auto c = std::make_shared<ScriptedClient>();
    // "never" would be returned by a second call, so it shows up if the service retries when it
    // should not.
    c->script = {ChatResult::Failed(refused), ChatResult::Done("never")};
    Hooks h;
    h.restart_fails = true;
    ChatResult r = WithHooks(c, h).chatWithProvisioning(base::Background(), 10, nullptr, {});
    EXPECT_EQ(r.error->message(), refused.message());
    EXPECT_EQ(c->calls.size(), 1u);

    auto c2 = std::make_shared<ScriptedClient>();
    c2->script = {ChatResult::Failed(exceeded), ChatResult::Done("never")};
    Hooks h2;
    h2.ensure_fails_after_first = true;
    ChatResult r2 = WithHooks(c2, h2).chatWithProvisioning(base::Background(), 10, nullptr, {});
    // The caller gets the context error itself, not the "could not grow" of the hook.
    ASSERT_NE(r2.error->As<chat::ContextExceededError>(), nullptr);
    EXPECT_EQ(c2->calls.size(), 1u);
  }
  {  // a call whose context has ended is not retried after a restart
    auto c = std::make_shared<ScriptedClient>();
    c->script = {ChatResult::Failed(refused), ChatResult::Done("never")};
    Hooks h;
    auto [ctx, cancel] = base::WithCancel(base::Background());
    cancel();
    WithHooks(c, h).chatWithProvisioning(ctx, 10, nullptr, {});
    // The hook is not even called once the context has ended.
    EXPECT_EQ(h.restarts, 0);
  }
}

TEST(DoChat, BlockingStreamedAndSplit) {
  std::string streamed, reasoning;
  auto plain = std::make_shared<ScriptedClient>();
  Service s = NewWithModelTag(plain, {}, nullptr, nullptr, "m", false);
  // No token callback means a blocking call; with one, the reply is streamed.
  s.doChat(base::Background(), nullptr, {});
  s.doChat(base::Background(), [&](std::string_view p) { streamed += p; }, {});
  EXPECT_EQ(plain->calls, (std::vector<std::string>{"chat", "stream"}));
  // An empty script answers "{}", which the client hands to the callback in one piece.
  EXPECT_EQ(streamed, "{}");

  auto split = std::make_shared<SplitScriptedClient>();
  s.Client = split;
  // A client that can split its stream is used that way even while no reasoning sink is set.
  s.doChat(base::Background(), [&](std::string_view p) { streamed += p; }, {});
  EXPECT_EQ(split->calls, (std::vector<std::string>{"split"}));
  s.ReasoningSink = [&](std::string_view p) { reasoning += p; };
  s.doChat(base::Background(), [&](std::string_view p) { streamed += p; }, {});
  EXPECT_EQ(reasoning, "thinking");
}

}  // namespace
}  // namespace velisk::engine

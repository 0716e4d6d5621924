/*
 * Carries a chat call from message list to answer text for the clients that share it.
 * SplitConversation prepares the messages, with the client's own converter for content; Send posts
 * the body and lets only status 200 through. From there SendForObject reads a whole reply, or
 * ReadStream takes an open response and feeds its events to the client's callback. Failures come
 * back as values that callers must test before using the result.
 */
#include "provider/remote.h"

#include <fmt/format.h>

#include "base/log.h"
#include "llama/client.h"
#include "llama/sse.h"

namespace velisk::provider::remote {

using chat::ChatResult;
using chat::DeltaFunc;
using chat::QuoteReply;

namespace log = base::log;

std::string Str(const base::OrderedJson& j, std::string_view key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string TypeName(const base::Json& v) { return v.type_name(); }

// Stops at the first failure. Parts before it have already gone to the callback, so a caller that
// collects output must discard it on error.
base::Status ForEachPart(const base::Json& content,
                         const std::function<base::Status(const base::Json&)>& part) {
  if (!content.is_array()) return base::Failf("unsupported content type {}", TypeName(content));
  for (const base::Json& p : content) {
    if (!p.is_object()) return base::Failf("unsupported content part {}", TypeName(p));
    if (auto st = part(p); !st) return st;
  }
  return base::Ok();
}

std::string ImageURL(const base::Json& part) {
  auto it = part.find("image_url");
  if (it == part.end() || !it->is_object()) return {};
  return base::GetString(*it, "url");
}

base::Error UnsupportedBlock(const base::Json& part) {
  auto it = part.find("type");
  // A missing type shows as "<nil>", and one that is not a text shows as its JSON, so a type of 7
  // reads "7".
  std::string type = it == part.end() ? "<nil>" : it->is_string() ? it->get<std::string>() : base::DumpJson(*it);
  return base::Error(fmt::format("unsupported content block type {}", type));
}

base::Result<Conversation> SplitConversation(
    const std::vector<chat::Message>& messages,
    const std::function<base::Result<base::OrderedJson>(const base::Json&)>& convert) {
  Conversation c;
  for (const chat::Message& m : messages) {
    if (m.role == "system") {
      if (!m.content.is_string()) continue;
      // System texts are gathered from anywhere in the list: system "A", user "hi", system "B"
      // gives "A\n\nB" and a single message.
      if (!c.system.empty()) c.system += "\n\n";
      c.system += m.content.get<std::string>();
      continue;
    }
    auto content = convert(m.content);
    if (!content) return base::Fail(content.error());
    c.messages.push_back({{"role", m.role}, {"content", std::move(*content)}});
  }
  return c;
}

base::Result<std::unique_ptr<net::Response>> Send(net::HttpClient& http, const base::Context& ctx,
                                                  const Post& post) {
  // Log lines use this redacted form, never post.url itself, and the headers are not logged.
  std::string log_url = net::RedactURL(post.url);
  log::Debug(post.name + ".request", {{"url", log_url},
                                      {"model", post.model},
                                      {"stream", post.stream},
                                      {"body_bytes", post.body.size()}});
  net::Request req;
  req.method = "POST";
  req.url = post.url;
  req.headers = post.headers;
  req.body = post.body;
  auto resp = http.Do(ctx, req);
  if (!resp) return resp;
  if ((*resp)->status() != 200) {
    int status = (*resp)->status();
    std::string body = (*resp)->ReadUpTo(llama::kMaxBodyBytes);
    // The warning leaves out the reply body, which goes only to the debug log and, quoted, into
    // the error.
    log::Warn(post.name + ".response_error", {{"url", log_url}, {"status", status}});
    log::Debug(post.name + ".response_error",
               {{"url", log_url}, {"status", status}, {"body", body}});
    return base::Failf("{} api {}: {}", post.name, status, QuoteReply(body));
  }
  // The body is still unread at this point; the caller owns the response and must read it.
  return resp;
}

base::Result<ObjectReply> SendForObject(net::HttpClient& http, const base::Context& ctx,
                                        const Post& post, std::string_view what) {
  auto resp = Send(http, ctx, post);
  if (!resp) return base::Fail(resp.error());
  auto text = (*resp)->ReadAll(llama::kMaxBodyBytes);
  if (!text) return base::Fail(text.error());
  auto reply = base::ParseOrderedJson(*text);
  // Valid JSON such as "[]" is refused too, because callers look up keys without testing for an
  // object again.
  if (!reply || !reply->is_object()) {
    std::string why = reply ? "json: reply is not an object" : reply.error().message();
    return base::Failf("decode {}: {} (body={})", what, why, QuoteReply(*text));
  }
  return ObjectReply{std::move(*text), std::move(*reply)};
}

ChatResult ReadStream(const base::Context& ctx, net::Response& resp, const std::string& name,
                      bool skip_done, const DeltaFunc& on_delta,
                      const std::function<Step(const base::OrderedJson&)>& on_event) {
  // The reader holds a reference to resp, so resp must stay alive until this function returns.
  llama::SSEReader sse([&resp](char* buf, size_t n) { return resp.Read(buf, n); });
  std::string answer;
  int64_t events = 0;
  // Every exit goes through here once: the size is logged first, because the answer is then moved
  // out.
  auto finish = [&](std::optional<base::Error> err) {
    log::Debug(name + ".stream_done", {{"events", events}, {"content_bytes", answer.size()}});
    if (err) return ChatResult::Partial(std::move(answer), *err);
    return ChatResult::Done(std::move(answer));
  };
  while (true) {
    auto next = sse.Next(ctx);
    if (!next) return finish(next.error());
    if (!*next) break;
    const std::string& payload = **next;
    if (payload.empty() || (skip_done && payload == "[DONE]")) continue;
    // Counted before decoding, so an undecodable payload still adds to the total. An empty
    // payload, one good event and one broken one give 2.
    ++events;
    auto ev = base::ParseOrderedJson(payload);
    if (!ev || !ev->is_object()) continue;
    Step step = on_event(*ev);
    // The piece is handled before error and stop, so text arriving in the same step as either is
    // kept.
    if (!step.piece.empty()) {
      answer += step.piece;
      if (on_delta) on_delta(step.piece);
    }
    if (step.error) return finish(step.error);
    if (step.stop) return finish(std::nullopt);
  }
  // Reached only when the stream ends without a stop. Text received by then counts as a full
  // answer, and no text is an error; an explicit stop succeeds even with an empty answer.
  if (answer.empty()) {
    return finish(base::Error(fmt::format("{} stream produced no content ({} events)", name, events)));
  }
  return finish(std::nullopt);
}

}  // namespace velisk::provider::remote

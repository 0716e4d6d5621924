/*
 * Sends chat requests to an OpenAI-style endpoint and turns each reply into a full, partial or
 * failed result. Chat and ChatStreamSplit both build the request in Prepare, post it through Send
 * and hand a status other than 200 to ChatHTTPError. The blocking path decodes one whole body; the
 * streaming path runs each event through the same DecodeReply and gathers the deltas itself.
 * Finish reason and token counts go back through the caller's usage_out pointer, which must stay
 * valid until the call returns.
 */
#include "llama/client.h"

#include <curl/curl.h>

#include <chrono>

#include <fmt/format.h>

#include "base/log.h"
#include "llama/sse.h"

namespace velisk::llama {

namespace log = base::log;
using base::Error;
using base::Json;
using chat::APIError;
using chat::ChatRequest;
using chat::ChatResult;
using chat::DeltaFunc;
using chat::ErrOutputTruncated;
using chat::kReplyQuoteBytes;
using chat::MarkSucceeded;
using chat::NewContextExceededError;
using chat::QuoteReply;
using chat::RequestHeaders;
using chat::StreamOptions;
using chat::ToJson;
using chat::Truncate;
using chat::Usage;

namespace {

constexpr auto kResendWindow = std::chrono::seconds(2);

// Serves a whole blocking reply as well as a single stream event, so message and delta fields sit
// side by side. What the JSON lacks stays empty.
struct Reply {
  bool has_choice = false;
  std::string content;  // choices[0].message.content as text
  std::string delta_content;
  std::string delta_reasoning;
  std::string finish_reason;
  std::optional<Json> usage;
  std::optional<APIError> error;
};

// Content that is no string, such as an array of parts, is kept as its JSON dump. Null becomes
// empty text, which Chat then reports as empty content.
std::string ContentText(const Json& c) {
  if (c.is_string()) return c.get<std::string>();
  if (c.is_null()) return {};
  return base::DumpJson(c);
}

// Fails only on malformed JSON or a top level that is not an object. A choices member that is
// absent, empty or no array just leaves has_choice false, and of several choices the first alone
// is read.
base::Result<Reply> DecodeReply(std::string_view body) {
  auto j = base::ParseJson(body);
  if (!j) return base::Fail(j.error());
  if (!j->is_object()) return base::Failf("json: cannot decode {} into a reply object", j->type_name());
  Reply r;
  if (auto it = j->find("choices"); it != j->end() && it->is_array() && !it->empty()) {
    const Json& c = (*it)[0];
    r.has_choice = true;
    if (c.is_object()) {
      if (auto m = c.find("message"); m != c.end() && m->is_object()) {
        if (auto ct = m->find("content"); ct != m->end()) r.content = ContentText(*ct);
      }
      if (auto d = c.find("delta"); d != c.end() && d->is_object()) {
        r.delta_content = base::GetString(*d, "content");
        r.delta_reasoning = base::GetString(*d, "reasoning_content");
      }
      r.finish_reason = base::GetString(c, "finish_reason");
    }
  }
  // OpenAI-style streams send a null usage in ordinary chunks; the object test keeps it from
  // replacing real figures in ChatStreamSplit.
  if (auto u = j->find("usage"); u != j->end() && u->is_object()) r.usage = *u;
  if (auto e = j->find("error"); e != j->end()) {
    if (e->is_object()) {
      r.error = APIError{base::GetString(*e, "message"), base::GetString(*e, "type")};
    } else if (e->is_string()) {
      r.error = APIError{e->get<std::string>(), ""};
    }
  }
  return r;
}

// Reasoning tokens and cost are written only when the reply has them, a cost only above zero;
// otherwise out keeps what it held.
void Fill(Usage& out, const Json& u) {
  out.prompt_tokens = base::GetInt(u, "prompt_tokens");
  out.completion_tokens = base::GetInt(u, "completion_tokens");
  out.total_tokens = base::GetInt(u, "total_tokens");
  if (auto d = u.find("completion_tokens_details"); d != u.end() && d->is_object()) {
    out.reasoning_tokens = base::GetInt(*d, "reasoning_tokens");
  }
  double cost = base::GetDouble(u, "cost");
  if (cost > 0) {
    out.cost_total = cost;
    out.cost_currency = "USD";
  }
}

// ErrOutputTruncated is attached as the cause, so callers can test for it without matching the
// text.
Error TruncatedError(size_t content_bytes) {
  return base::WithCause(
      fmt::format("{} (finish_reason=length, {} content bytes) — raise the output token limit or "
                  "reduce the document/image batch size",
                  ErrOutputTruncated.message(), content_bytes),
      ErrOutputTruncated);
}

bool StaleConnectionCode(int code) {
  return code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING ||
         code == CURLE_PARTIAL_FILE;
}

void LogResponseError(const std::string& url, int status, std::string_view body) {
  log::Warn("chat.response_error", {{"url", url}, {"status", status}});
  log::Debug("chat.response_error", {{"url", url}, {"status", status}, {"body", body}});
}

}  // namespace

// A context overflow is known by its error type or, failing that, by a positive n_prompt_tokens,
// so either sign is enough. A body that is empty, not JSON or without an error object ends in the
// plain status error.
Error ChatHTTPError(int status, std::string_view body) {
  auto j = base::ParseJson(body);
  if (j && j->is_object()) {
    const Json* e = nullptr;
    // e points into j, so j has to outlive it.
    if (auto it = j->find("error"); it != j->end() && it->is_object()) e = &*it;
    if (e != nullptr) {
      std::string type = base::GetString(*e, "type");
      int64_t n_prompt = base::GetInt(*e, "n_prompt_tokens");
      if (type == "exceed_context_size_error" || n_prompt > 0) {
        return NewContextExceededError(n_prompt, base::GetInt(*e, "n_ctx"));
      }
    }
  }
  return Error(fmt::format("chat api {}: {}", status, QuoteReply(body)));
}

// hreq.url is the real address; log_url is its redacted form and the one to use in log lines.
struct Client::Prepared {
  net::Request hreq;
  std::string log_url;
};

// Changes req in place. The body is serialised once stream flag, model and stream options are set,
// so a later change to req does not reach the server.
base::Result<Client::Prepared> Client::Prepare(const base::Context& ctx, ChatRequest& req,
                                               bool stream) {
  req.stream = stream;
  if (!model.empty()) req.model = model;
  // Streaming servers report usage only on request, so it is asked for when the caller wants the
  // figures. Options already set by the caller are left alone.
  if (stream && req.usage_out != nullptr && !req.stream_options) {
    req.stream_options = StreamOptions{.include_usage = true};
  }
  Prepared p;
  p.hreq.method = "POST";
  // Plain joining: base_url must come without a trailing slash and path with a leading one, or the
  // address gets two slashes or none.
  p.hreq.url = base_url + (path.empty() ? std::string(kChatPath) : path);
  p.hreq.body = base::DumpJson(ToJson(req));
  p.log_url = net::RedactURL(p.hreq.url);
  log::Debug("chat.request", {{"url", p.log_url},
                              {"model", req.model},
                              {"stream", stream},
                              {"messages", req.messages.size()},
                              {"body_bytes", p.hreq.body.size()},
                              {"json_schema", req.response_format.has_value()}});
  p.hreq.headers.Set("Content-Type", "application/json");
  if (!api_key.empty()) p.hreq.headers.Set("Authorization", "Bearer " + api_key);
  if (auto extra = RequestHeaders(ctx)) {
    for (const auto& [name, value] : *extra) p.hreq.headers.Set(net::CanonicalHeaderKey(name), value);
  }
  if (stream) p.hreq.headers.Set("Accept", "text/event-stream");
  return p;
}

// A second attempt is made only when all signs point to a kept-alive connection the server had
// dropped: reused, no timeout, a broken-off transfer, a live context and a quick failure. The
// second outcome is final.
base::Result<std::unique_ptr<net::Response>> Client::Send(const base::Context& ctx,
                                                          const net::Request& hreq) {
  auto start = std::chrono::steady_clock::now();
  auto resp = http->Do(ctx, hreq);
  if (resp) return resp;
  const net::TransportError* te = resp.error().As<net::TransportError>();
  // te is null for an error of another kind, so that test has to come before the ones that read
  // it.
  if (te == nullptr || !te->reused_connection || te->timeout || !StaleConnectionCode(te->curl_code) ||
      ctx.Done() || std::chrono::steady_clock::now() - start > kResendWindow) {
    return resp;
  }
  log::Info("chat.resend", {{"url", net::RedactURL(hreq.url)}, {"err", resp.error().message()}});
  return http->Do(ctx, hreq);
}

ChatResult Client::Chat(const base::Context& ctx, ChatRequest req) {
  auto p = Prepare(ctx, req, false);
  if (!p) return ChatResult::Failed(p.error());
  auto resp = Send(ctx, p->hreq);
  if (!resp) return ChatResult::Failed(resp.error());
  net::Response& r = **resp;

  // A read failure is not reported by itself: what came goes on below.
  std::string body = r.ReadUpTo(kMaxBodyBytes + 1);
  // One byte above the limit was asked for, so a body of exactly 64 MiB passes, while a longer one
  // is noticed instead of being cut silently.
  if (body.size() > kMaxBodyBytes) {
    return ChatResult::Failed(Error(fmt::format("read response: body exceeds the limit of {} bytes",
                                       kMaxBodyBytes)));
  }
  if (r.status() != 200) {
    LogResponseError(p->log_url, r.status(), body);
    return ChatResult::Failed(ChatHTTPError(r.status(), body));
  }
  // Marked on status 200, before decoding: a reply that then turns out malformed, empty or an API
  // error has already set the mark.
  MarkSucceeded(ctx);
  auto reply = DecodeReply(body);
  if (!reply) {
    return ChatResult::Failed(Error(
        fmt::format("decode response: {} (body={})", reply.error().message(), QuoteReply(body))));
  }
  if (reply->error && !reply->error->message.empty()) {
    std::string err = Truncate(reply->error->String(), kReplyQuoteBytes);
    log::Warn("chat.api_error", {{"url", p->log_url}, {"err", err}});
    return ChatResult::Failed(Error("chat api error: " + err));
  }
  if (!reply->has_choice) {
    return ChatResult::Failed(Error("no choices in response: " + QuoteReply(body)));
  }
  // Filled ahead of the content checks, so the caller learns finish reason and token counts even
  // when the answer is empty or cut off.
  if (req.usage_out != nullptr) {
    req.usage_out->finish_reason = reply->finish_reason;
    if (reply->usage) Fill(*req.usage_out, *reply->usage);
  }
  log::Debug("chat.response", {{"url", p->log_url},
                               {"content_bytes", reply->content.size()},
                               {"finish_reason", reply->finish_reason}});
  if (reply->content.empty()) {
    return ChatResult::Failed(
        Error(fmt::format("model returned empty content (finish_reason={}): {}",
                          reply->finish_reason, QuoteReply(body))));
  }
  if (reply->finish_reason == "length") {
    // The size is read before the move, because the order in which the arguments of one call are
    // evaluated is not fixed.
    size_t n = reply->content.size();
    return ChatResult::Partial(std::move(reply->content), TruncatedError(n));
  }
  return ChatResult::Done(std::move(reply->content));
}

// Both kinds of text reach the one callback in order of arrival; the returned answer still holds
// no reasoning.
ChatResult Client::ChatStream(const base::Context& ctx, ChatRequest req, const DeltaFunc& on_delta) {
  return ChatStreamSplit(ctx, std::move(req), on_delta, on_delta);
}

// Once events flow, a read failure or a server error gives a partial result with the answer so
// far, since the callbacks have already passed that text on.
ChatResult Client::ChatStreamSplit(const base::Context& ctx, ChatRequest req,
                                   const DeltaFunc& on_content, const DeltaFunc& on_reasoning) {
  auto p = Prepare(ctx, req, true);
  if (!p) return ChatResult::Failed(p.error());
  auto resp = Send(ctx, p->hreq);
  if (!resp) return ChatResult::Failed(resp.error());
  net::Response& r = **resp;

  if (r.status() != 200) {
    std::string body = r.ReadUpTo(kMaxBodyBytes);
    LogResponseError(p->log_url, r.status(), body);
    return ChatResult::Failed(ChatHTTPError(r.status(), body));
  }
  MarkSucceeded(ctx);

  // The reader pulls its bytes through a reference to r, so resp must live until the loop is over.
  SSEReader sse([&r](char* buf, size_t n) { return r.Read(buf, n); });
  std::string answer;
  size_t reasoning_bytes = 0;
  int64_t events = 0;
  std::string last_event;
  std::string finish_reason;
  std::optional<Json> usage;
  while (true) {
    auto next = sse.Next(ctx);
    if (!next) return ChatResult::Partial(std::move(answer), next.error());
    if (!*next) break;
    const std::string& payload = **next;
    // [DONE] is skipped like an empty payload; the loop ends when the reader reports the end of
    // the stream.
    if (payload.empty() || payload == "[DONE]") continue;
    ++events;
    last_event = payload;
    auto ev = DecodeReply(payload);
    // An event that cannot be decoded does not stop the stream, but it is counted and kept as
    // last_event for the log.
    if (!ev) continue;
    if (ev->error && !ev->error->message.empty()) {
      std::string err = Truncate(ev->error->String(), kReplyQuoteBytes);
      log::Warn("chat.stream_error", {{"url", p->log_url}, {"err", err}});
      return ChatResult::Partial(std::move(answer), Error("chat api stream error: " + err));
    }
    // Read outside the choice test, because the usage chunk of a stream usually comes with an
    // empty choices array.
    if (ev->usage) usage = ev->usage;
    if (ev->has_choice) {
      // Later chunks without a finish reason must not wipe the one already seen.
      if (!ev->finish_reason.empty()) finish_reason = ev->finish_reason;
      if (!ev->delta_reasoning.empty()) {
        // Reasoning is counted and forwarded but not stored; the count later tells a model that
        // only thought from one that sent nothing.
        reasoning_bytes += ev->delta_reasoning.size();
        if (on_reasoning) on_reasoning(ev->delta_reasoning);
      }
      if (!ev->delta_content.empty()) {
        answer += ev->delta_content;
        if (on_content) on_content(ev->delta_content);
      }
    }
  }
  // Reached only when the stream ends normally; the early returns above leave usage_out untouched.
  if (req.usage_out != nullptr) {
    req.usage_out->finish_reason = finish_reason;
    if (usage) Fill(*req.usage_out, *usage);
  }
  log::Debug("chat.stream_done", {{"url", p->log_url},
                                  {"events", events},
                                  {"content_bytes", answer.size()},
                                  {"reasoning_bytes", reasoning_bytes},
                                  {"finish_reason", finish_reason}});
  if (!answer.empty()) {
    if (finish_reason == "length") {
      size_t n = answer.size();
      return ChatResult::Partial(std::move(answer), TruncatedError(n));
    }
    return ChatResult::Done(std::move(answer));
  }
  log::Warn("chat.stream_empty", {{"url", p->log_url},
                                  {"events", events},
                                  {"reasoning_bytes", reasoning_bytes},
                                  {"finish_reason", finish_reason}});
  log::Debug("chat.stream_empty", {{"url", p->log_url}, {"last_event", last_event}});
  if (reasoning_bytes == 0) {
    return ChatResult::Failed(Error(fmt::format("model streamed no content ({} events, finish_reason={})",
                                       events, finish_reason)));
  }
  return ChatResult::Failed(Error(fmt::format(
              "model produced only reasoning output ({} bytes) and no final content "
              "(finish_reason={}) — it likely spent the whole token budget thinking; try a "
              "non-reasoning model or a higher token limit",
              reasoning_bytes, finish_reason)));
}

std::unique_ptr<Client> NewClient(std::string base_url) {
  auto c = std::make_unique<Client>();
  c->base_url = std::move(base_url);
  c->http = net::HttpClient::New();
  return c;
}

}  // namespace velisk::llama

// The chat contract shared by every model client.
//
// A ChatRequest holds the conversation and sampling settings; a client sends
// it and returns a ChatResult: the answer text and, possibly together with
// text (an answer cut at the token limit, a stream broken half-way), an error.
// Callers look for two errors through the chain of wraps:
//
//   ChatResult r = client.Chat(ctx, req);
//   if (r.error && r.error->As<ContextExceededError>()) { ... grow the context ... }
//   if (r.error && base::Is(*r.error, ErrOutputTruncated)) { ... split and ask again ... }
//
// Two per-call options ride on the call context: extra request headers
// (WithRequestHeader) and a success mark (WithSuccessMark / Succeeded).
// Every model client (llama/, provider/) implements ChatClient, and
// SplitStreamer where it can keep reasoning apart from the answer.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"

namespace velisk::chat {

// One turn: "role" and "content", a text or a list of content parts
// ({"type":"text","text":…} or {"type":"image_url","image_url":{"url":…}}).
struct Message {
  std::string role;
  base::Json content;
};

struct ResponseFormat {
  std::string type;                // "json_schema"
  // "name", "strict", "schema"; null or empty when absent. Ordered, so that
  // a schema whose properties must keep their order goes out as built.
  base::OrderedJson json_schema;
};

struct StreamOptions {
  bool include_usage = false;
};

struct Usage {
  int64_t prompt_tokens = 0;
  int64_t completion_tokens = 0;
  int64_t reasoning_tokens = 0;
  int64_t total_tokens = 0;
  double cost_total = 0;
  std::string cost_currency;
  std::string finish_reason;
};

struct ChatRequest {
  std::string model;
  std::vector<Message> messages;
  double temperature = 0;
  double top_p = 0;
  int64_t top_k = 0;
  int64_t max_tokens = 0;
  bool stream = false;
  std::optional<ResponseFormat> response_format;
  std::string reasoning_effort;
  std::optional<StreamOptions> stream_options;
  Usage* usage_out = nullptr;  // filled by clients that read usage; never written
};

// The request's JSON form: keys in the order of the fields above, empty
// optional fields left out, "temperature" and "stream" always written.
base::OrderedJson ToJson(const ChatRequest& req);

// True when a ResponseFormat carries a non-empty JSON-schema map.
bool HasJSONSchema(const ChatRequest& req);

// The "error" object of OpenAI-style replies.
struct APIError {
  std::string message;
  std::string type;
  // "type: message", or the message alone without a type.
  std::string String() const;
};

// The server refused the prompt: it does not fit the context window.
// Found with err.As<ContextExceededError>().
struct ContextExceededError {
  int64_t prompt_tokens = 0;
  int64_t n_ctx = 0;
  std::string Message() const;
};
base::Error NewContextExceededError(int64_t prompt_tokens, int64_t n_ctx);

// "model output truncated at token limit".
extern const base::Error ErrOutputTruncated;

struct ChatResult {
  std::string content;
  std::optional<base::Error> error;
  bool ok() const { return !error.has_value(); }

  static ChatResult Done(std::string content) { return ChatResult{std::move(content), std::nullopt}; }
  static ChatResult Failed(base::Error err) { return ChatResult{{}, std::move(err)}; }
  // Content together with an error (cut at the token limit, broken stream).
  static ChatResult Partial(std::string content, base::Error err) {
    return ChatResult{std::move(content), std::move(err)};
  }
};

using DeltaFunc = std::function<void(std::string_view)>;

class ChatClient {
 public:
  virtual ~ChatClient() = default;
  // One blocking call; the content is the assistant's answer.
  virtual ChatResult Chat(const base::Context& ctx, ChatRequest req) = 0;
  // One streamed call; on_delta (may be empty) gets the pieces as they come.
  virtual ChatResult ChatStream(const base::Context& ctx, ChatRequest req,
                                const DeltaFunc& on_delta) = 0;
};

// Optional: tested at run time with dynamic_cast on a ChatClient.
class SplitStreamer {
 public:
  virtual ~SplitStreamer() = default;
  // As ChatStream, with answer pieces and reasoning pieces apart.
  virtual ChatResult ChatStreamSplit(const base::Context& ctx, ChatRequest req,
                                     const DeltaFunc& on_content,
                                     const DeltaFunc& on_reasoning) = 0;
};

// Per-call options on the context.
using HeaderMap = std::map<std::string, std::string>;

// A context whose extra headers also hold name: value. The first value given
// for a name wins (names compared byte for byte).
base::Context WithRequestHeader(const base::Context& ctx, const std::string& name,
                                const std::string& value);
// The extra headers of ctx, or nullptr.
std::shared_ptr<const HeaderMap> RequestHeaders(const base::Context& ctx);

// A context with a success mark (ctx itself when it has one already).
base::Context WithSuccessMark(const base::Context& ctx);
// True when ctx has a success mark and it was set.
bool Succeeded(const base::Context& ctx);
// Sets the mark of ctx, if any.
void MarkSucceeded(const base::Context& ctx);

// The first n bytes of text, with "…" only when something was cut.
std::string Truncate(std::string_view text, size_t n);

// Bytes of a model's reply that an error text may quote: a reply can echo
// the document, and error texts reach logs and the user.
inline constexpr size_t kReplyQuoteBytes = 200;
// What an error text quotes of a reply body: the reply's error message
// ("error.message", "error" as a text, or a top-level "message") when it is
// JSON that has one, else the body; cut to kReplyQuoteBytes. The whole body
// goes only to debug logs.
std::string QuoteReply(std::string_view body);

}  // namespace velisk::chat

/*
 * Builds the JSON body of a chat request, words errors and reply excerpts, and keeps two per-call
 * options on the context. Both options are shared pointers stored under fixed keys. The header map
 * is never changed in place but replaced by a larger copy in a new context, while the success mark
 * is one atomic flag that derived contexts share, so a call deep down can report to the code that
 * set it up.
 */
#include "chat/chat.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace velisk::chat {

namespace {
const std::string kHeadersKey = "chat.request_headers";
const std::string kMarkKey = "chat.success_mark";

std::shared_ptr<std::atomic<bool>> Mark(const base::Context& ctx) {
  // any_cast throws when the stored type differs, so whatever is put under this key must be
  // exactly this shared_ptr type.
  const std::any* v = ctx.Value(kMarkKey);
  if (v == nullptr) return nullptr;
  return std::any_cast<std::shared_ptr<std::atomic<bool>>>(*v);
}
}  // namespace

const base::Error ErrOutputTruncated = base::Error::Fixed("model output truncated at token limit");

base::OrderedJson ToJson(const ChatRequest& req) {
  base::OrderedJson j = base::OrderedJson::object();
  if (!req.model.empty()) j["model"] = req.model;
  base::OrderedJson msgs = base::OrderedJson::array();
  for (const Message& m : req.messages) {
    base::OrderedJson mj = base::OrderedJson::object();
    mj["role"] = m.role;
    mj["content"] = base::OrderedJson(m.content);
    msgs.push_back(std::move(mj));
  }
  j["messages"] = std::move(msgs);
  j["temperature"] = req.temperature;
  // For these three settings 0 means unset and they are left out, whereas a temperature of 0 is
  // written.
  if (req.top_p != 0) j["top_p"] = req.top_p;
  if (req.top_k != 0) j["top_k"] = req.top_k;
  if (req.max_tokens != 0) j["max_tokens"] = req.max_tokens;
  j["stream"] = req.stream;
  if (req.response_format) {
    base::OrderedJson rf = base::OrderedJson::object();
    rf["type"] = req.response_format->type;
    const base::OrderedJson& schema = req.response_format->json_schema;
    // With a null or empty schema only "type" is sent.
    if (!schema.is_null() && !schema.empty()) rf["json_schema"] = schema;
    j["response_format"] = std::move(rf);
  }
  if (!req.reasoning_effort.empty()) j["reasoning_effort"] = req.reasoning_effort;
  if (req.stream_options) {
    j["stream_options"] = {{"include_usage", req.stream_options->include_usage}};
  }
  return j;
}

bool HasJSONSchema(const ChatRequest& req) {
  // Stricter than the test in ToJson: the schema must be a JSON object, not merely non-empty.
  return req.response_format && req.response_format->json_schema.is_object() &&
         !req.response_format->json_schema.empty();
}

std::string APIError::String() const {
  return type.empty() ? message : type + ": " + message;
}

std::string ContextExceededError::Message() const {
  return fmt::format(
      "document is too large for the local model: it needs {} tokens but the context window is "
      "{} — split the document into smaller files, or switch to a remote model with a larger "
      "context",
      prompt_tokens, n_ctx);
}

base::Error NewContextExceededError(int64_t prompt_tokens, int64_t n_ctx) {
  ContextExceededError e{prompt_tokens, n_ctx};
  // The struct travels as payload, so callers can read both numbers without parsing the message.
  return base::Error::WithPayload(e.Message(), e);
}

base::Context WithRequestHeader(const base::Context& ctx, const std::string& name,
                                const std::string& value) {
  auto old = RequestHeaders(ctx);
  if (old && old->contains(name)) return ctx;
  // The map is copied before the addition, because other contexts may still hold the old one.
  auto next = std::make_shared<HeaderMap>(old ? *old : HeaderMap{});
  (*next)[name] = value;
  // The explicit const pointer type matters: RequestHeaders casts to exactly this type.
  return base::WithValue(ctx, kHeadersKey, std::shared_ptr<const HeaderMap>(std::move(next)));
}

std::shared_ptr<const HeaderMap> RequestHeaders(const base::Context& ctx) {
  const std::any* v = ctx.Value(kHeadersKey);
  if (v == nullptr) return nullptr;
  return std::any_cast<std::shared_ptr<const HeaderMap>>(*v);
}

base::Context WithSuccessMark(const base::Context& ctx) {
  // An existing mark is kept, so that success set through the inner context is also seen by the
  // holder of the outer one.
  if (Mark(ctx)) return ctx;
  return base::WithValue(ctx, kMarkKey, std::make_shared<std::atomic<bool>>(false));
}

bool Succeeded(const base::Context& ctx) {
  auto m = Mark(ctx);
  return m && m->load();
}

void MarkSucceeded(const base::Context& ctx) {
  if (auto m = Mark(ctx)) m->store(true);
}

std::string Truncate(std::string_view text, size_t n) {
  if (text.size() <= n) return std::string(text);
  // The cut may fall short of n to keep a character whole: "a€b" with n = 3 gives "a…". The
  // ellipsis comes on top of the n bytes.
  return std::string(text.substr(0, base::utf8::CutPoint(text, n))) + "…";
}

std::string QuoteReply(std::string_view body) {
  auto j = base::ParseJson(body);
  if (j && j->is_object()) {
    std::string message;
    if (auto e = j->find("error"); e != j->end()) {
      if (e->is_object()) message = base::GetString(*e, "message");
      if (e->is_string()) message = e->get<std::string>();
    }
    // The error's own text goes first; the top-level message is tried only when that gave nothing.
    if (message.empty()) message = base::GetString(*j, "message");
    if (!message.empty()) return Truncate(message, kReplyQuoteBytes);
  }
  return Truncate(body, kReplyQuoteBytes);
}

}  // namespace velisk::chat

/*
 * Sends chat requests to the Anthropic Messages API and turns the replies into the shared chat
 * result. Both calls take the same path: BuildRequest makes the JSON body, MakePost adds the
 * address and headers, and the remote helpers send it and read the reply, whole or as events. The
 * stream flag has to be the same in the body and in the post. Under a JSON schema the answer
 * arrives as tool input, so both readers accept that as well as text. http must be set before
 * either call, since both dereference it.
 */
#include "provider/anthropic.h"

#include <fmt/format.h>

#include "base/log.h"
#include "llama/client.h"
#include "provider/remote.h"

namespace velisk::provider {

namespace log = base::log;
using base::Json;
using base::OrderedJson;
using chat::ChatRequest;
using chat::ChatResult;
using chat::DeltaFunc;
using chat::QuoteReply;
using chat::Truncate;

// The match is exact, so an empty or unknown word gives nullopt, which BuildRequest takes as
// thinking off.
std::optional<int64_t> AnthropicThinkingBudget(std::string_view effort) {
  if (effort == "low") return 1024;
  if (effort == "medium") return 4096;
  if (effort == "high") return 8192;
  return std::nullopt;
}

// In "data:image/png;base64,AAAA" the head is "image/png;base64"; cutting the 7 bytes of ";base64"
// leaves the media type. The data stays base64 text.
std::optional<DataURL> SplitDataURL(std::string_view url) {
  if (!url.starts_with("data:")) return std::nullopt;
  size_t comma = url.find(',', 5);
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view head = url.substr(5, comma - 5);
  if (!head.ends_with(";base64")) return std::nullopt;
  return DataURL{std::string(head.substr(0, head.size() - 7)), std::string(url.substr(comma + 1))};
}

namespace {

// A string goes through as it is. A list of parts is rebuilt as blocks, and an unsupported part is
// an error instead of being left out silently.
base::Result<OrderedJson> AnthropicContent(const Json& content) {
  if (content.is_string()) return OrderedJson(content);
  OrderedJson blocks = OrderedJson::array();
  auto st = remote::ForEachPart(content, [&](const Json& p) -> base::Status {
    std::string type = base::GetString(p, "type");
    if (type == "text") {
      auto t = p.find("text");
      blocks.push_back({{"type", "text"}, {"text", t == p.end() ? Json() : *t}});
    } else if (type == "image_url") {
      std::string url = remote::ImageURL(p);
      OrderedJson source = OrderedJson::object();
      // An embedded picture is sent as its media type and base64 text; whatever SplitDataURL
      // rejects is sent as an address.
      if (auto d = SplitDataURL(url)) {
        source["type"] = "base64";
        source["media_type"] = d->media_type;
        source["data"] = d->data;
      } else {
        source["type"] = "url";
        source["url"] = url;
      }
      blocks.push_back({{"type", "image"}, {"source", std::move(source)}});
    } else {
      return base::Fail(remote::UnsupportedBlock(p));
    }
    return base::Ok();
  });
  if (!st) return base::Fail(st.error());
  return blocks;
}

}  // namespace

base::Result<OrderedJson> AnthropicClient::BuildRequest(const ChatRequest& req, bool stream) const {
  int64_t max_tokens = req.max_tokens > 0 ? req.max_tokens : 4096;
  double temperature = req.temperature, top_p = req.top_p;
  int64_t top_k = req.top_k;
  bool schema = chat::HasJSONSchema(req);
  // The API refuses a forced tool choice while thinking is on, so a
  // structured call goes without thinking.
  std::optional<int64_t> effort_budget = AnthropicThinkingBudget(req.reasoning_effort);
  bool thinking = effort_budget.has_value() && !schema;
  int64_t budget = effort_budget.value_or(0);
  if (thinking) {
    // Thinking counts towards max_tokens, which must exceed the budget. With "high" and the
    // default 4096 the limit becomes 8192 + 4096 = 12288; with "low" 4096 is already above 1024
    // and stays.
    if (max_tokens <= budget) max_tokens = budget + 4096;
    // Zero is read below as not set, so this keeps the sampling settings out of a thinking
    // request, where the API restricts them.
    temperature = 0;
    top_p = 0;
    top_k = 0;
  }
  auto conv = remote::SplitConversation(req.messages, AnthropicContent);
  if (!conv) return base::Fail(conv.error());
  OrderedJson j = OrderedJson::object();
  j["model"] = model;
  if (!conv->system.empty()) j["system"] = conv->system;
  j["messages"] = std::move(conv->messages);
  j["max_tokens"] = max_tokens;
  if (temperature != 0) j["temperature"] = temperature;
  if (top_p != 0) j["top_p"] = top_p;
  if (top_k != 0) j["top_k"] = top_k;
  if (stream) j["stream"] = true;
  if (schema) {
    const OrderedJson& m = req.response_format->json_schema;
    auto s = m.find("schema");
    OrderedJson tool = OrderedJson::object();
    tool["name"] = "emit";
    tool["description"] = "Emit the structured result.";
    // json_schema may hold the schema under "schema" or be the schema itself; without an object
    // under that key the whole value is used.
    tool["input_schema"] = OrderedJson(s != m.end() && s->is_object() ? *s : m);
    j["tools"] = OrderedJson::array({std::move(tool)});
    // The name here, the tool's own name and the one Chat looks for must stay the same.
    j["tool_choice"] = {{"type", "tool"}, {"name", "emit"}};
  }
  if (thinking) j["thinking"] = {{"type", "enabled"}, {"budget_tokens", budget}};
  return j;
}

namespace {
remote::Post MakePost(const AnthropicClient& c, std::string body, bool stream) {
  remote::Post p;
  p.name = "anthropic";
  // Nothing is put between the two parts, so the slash has to come from one of them; the default
  // path brings its own.
  p.url = c.base_url + (c.path.empty() ? std::string(kAnthropicPath) : c.path);
  p.model = c.model;
  p.body = std::move(body);
  p.stream = stream;
  p.headers.Set("Content-Type", "application/json");
  p.headers.Set("x-api-key", c.api_key);
  p.headers.Set("anthropic-version", c.version.empty() ? std::string(kAnthropicVersion) : c.version);
  if (stream) p.headers.Set("Accept", "text/event-stream");
  return p;
}
}  // namespace

ChatResult AnthropicClient::Chat(const base::Context& ctx, ChatRequest req) {
  auto body = BuildRequest(req, false);
  if (!body) return ChatResult::Failed(body.error());
  auto got = remote::SendForObject(*http, ctx, MakePost(*this, base::DumpJson(*body), false),
                                  "anthropic response");
  if (!got) return ChatResult::Failed(got.error());
  const std::string* text = &got->text;
  const OrderedJson* reply = &got->json;
  std::string out;
  // Text blocks are joined in order. Blocks of other types, thinking among them, match neither
  // branch and are skipped.
  if (auto content = reply->find("content"); content != reply->end() && content->is_array()) {
    for (const OrderedJson& block : *content) {
      std::string type = remote::Str(block, "type");
      if (type == "text") {
        out += remote::Str(block, "text");
      } else if (type == "tool_use" && remote::Str(block, "name") == "emit") {
        auto input = block.find("input");
        // The tool input is the complete answer, so it is returned at once and text from earlier
        // blocks is dropped. A block without input gives the text "null".
        return ChatResult::Done(input == block.end() ? std::string("null") : base::DumpJson(*input));
      }
    }
  }
  // Also reached when "content" is missing or not an array; the error quotes the reply to show
  // what came instead.
  if (out.empty()) {
    return ChatResult::Failed(
        base::Error("no usable content in anthropic response: " + QuoteReply(*text)));
  }
  return ChatResult::Done(std::move(out));
}

ChatResult AnthropicClient::ChatStream(const base::Context& ctx, ChatRequest req,
                                       const DeltaFunc& on_delta) {
  auto body = BuildRequest(req, true);
  if (!body) return ChatResult::Failed(body.error());
  auto resp = remote::Send(*http, ctx, MakePost(*this, base::DumpJson(*body), true));
  if (!resp) return ChatResult::Failed(resp.error());
  // Turns one event into a step that may carry a piece of the answer, the stop mark or an error.
  // Other events give a default step, which is how thinking deltas stay out of the answer.
  return remote::ReadStream(ctx, **resp, "anthropic", false, on_delta, [](const OrderedJson& ev) {
    remote::Step step;
    std::string type = remote::Str(ev, "type");
    if (type == "content_block_delta") {
      auto d = ev.find("delta");
      if (d != ev.end() && d->is_object()) {
        std::string dtype = remote::Str(*d, "type");
        if (dtype == "text_delta") step.piece = remote::Str(*d, "text");
        // Tool input is streamed as fragments of JSON text that need not parse one by one, so they
        // are passed on as plain pieces.
        if (dtype == "input_json_delta") step.piece = remote::Str(*d, "partial_json");
      }
    } else if (type == "message_stop") {
      step.stop = true;
    } else if (type == "error") {
      std::string etype, msg;
      // Without an error object both strings stay empty, but the step still carries an error.
      if (auto e = ev.find("error"); e != ev.end() && e->is_object()) {
        etype = remote::Str(*e, "type");
        msg = Truncate(remote::Str(*e, "message"), chat::kReplyQuoteBytes);
      }
      log::Warn("anthropic.stream_error", {{"type", etype}, {"err", msg}});
      step.error = base::Error(fmt::format("anthropic stream error: {}: {}", etype, msg));
    }
    return step;
  });
}

}  // namespace velisk::provider

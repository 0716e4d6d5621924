/*
 * Translates chat requests into Responses API calls and reads the answer text back. Chat and
 * ChatStream both start with BuildRequest and MakePost, then part ways: one searches a complete
 * JSON reply for text, the other maps stream events to steps that remote::ReadStream carries out.
 * An error can arrive inside a reply with status 200, so both look for one in the payload too.
 */
#include "provider/responses.h"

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

namespace {

base::Result<OrderedJson> ResponsesContent(const Json& content) {
  OrderedJson parts = OrderedJson::array();
  if (content.is_string()) {
    // A plain string becomes a list with one part, so the service gets the same shape for both
    // kinds of content.
    parts.push_back({{"type", "input_text"}, {"text", content}});
    return parts;
  }
  auto st = remote::ForEachPart(content, [&](const Json& p) -> base::Status {
    std::string type = base::GetString(p, "type");
    if (type == "text") {
      auto t = p.find("text");
      parts.push_back({{"type", "input_text"}, {"text", t == p.end() ? Json() : *t}});
    } else if (type == "image_url") {
      parts.push_back({{"type", "input_image"}, {"image_url", remote::ImageURL(p)}});
    } else {
      // One unknown part fails the whole request; it is not dropped silently.
      return base::Fail(remote::UnsupportedBlock(p));
    }
    return base::Ok();
  });
  if (!st) return base::Fail(st.error());
  return parts;
}

// The "error" object's message, cut for error texts.
std::string ErrorMessage(const OrderedJson& holder) {
  auto e = holder.find("error");
  // A null "error" field is not an object and gives "", which callers read as no message.
  if (e == holder.end() || !e->is_object()) return {};
  auto m = e->find("message");
  if (m == e->end() || !m->is_string()) return {};
  return Truncate(m->get<std::string>(), chat::kReplyQuoteBytes);
}

}  // namespace

base::Result<OrderedJson> ResponsesClient::BuildRequest(const ChatRequest& req, bool stream) const {
  auto conv = remote::SplitConversation(req.messages, ResponsesContent);
  if (!conv) return base::Fail(conv.error());
  OrderedJson j = OrderedJson::object();
  j["model"] = model;
  if (!conv->system.empty()) j["instructions"] = conv->system;
  j["input"] = std::move(conv->messages);
  // Zero means unset for these three numbers: the field is left out and the service's own default
  // applies.
  if (req.max_tokens != 0) j["max_output_tokens"] = req.max_tokens;
  if (req.temperature != 0) j["temperature"] = req.temperature;
  if (req.top_p != 0) j["top_p"] = req.top_p;
  if (stream) j["stream"] = true;
  // This test must come first, since the next line dereferences response_format.
  if (chat::HasJSONSchema(req)) {
    const OrderedJson& m = req.response_format->json_schema;
    OrderedJson format = OrderedJson::object();
    format["type"] = "json_schema";
    // The contains tests guard the lookups: m is const, so reading a missing key could not create
    // it.
    format["name"] = m.contains("name") ? OrderedJson(m["name"]) : OrderedJson("velisk_output");
    format["strict"] = m.contains("strict") ? OrderedJson(m["strict"]) : OrderedJson(true);
    auto s = m.find("schema");
    // Both a wrapper with a "schema" object and a bare schema are accepted. For {"type":"object"}
    // there is no "schema" key, so the whole value is sent, with the name "velisk_output" and
    // strict true.
    format["schema"] = OrderedJson(s != m.end() && s->is_object() ? *s : m);
    j["text"] = {{"format", std::move(format)}};
  }
  return j;
}

namespace {
remote::Post MakePost(const ResponsesClient& c, std::string body, bool stream) {
  remote::Post p;
  p.name = "responses";
  p.url = c.base_url + (c.path.empty() ? std::string(kResponsesPath) : c.path);
  p.model = c.model;
  p.body = std::move(body);
  p.stream = stream;
  p.headers.Set("Content-Type", "application/json");
  if (!c.api_key.empty()) p.headers.Set("Authorization", "Bearer " + c.api_key);
  if (stream) p.headers.Set("Accept", "text/event-stream");
  return p;
}
}  // namespace

ChatResult ResponsesClient::Chat(const base::Context& ctx, ChatRequest req) {
  auto body = BuildRequest(req, false);
  if (!body) return ChatResult::Failed(body.error());
  auto got = remote::SendForObject(*http, ctx, MakePost(*this, base::DumpJson(*body), false),
                                  "responses api");
  if (!got) return ChatResult::Failed(got.error());
  // These point into got, which lives until the function returns.
  const std::string* text = &got->text;
  const OrderedJson* reply = &got->json;
  // Checked before the output, so a reported error wins over any text in the same reply.
  if (std::string msg = ErrorMessage(*reply); !msg.empty()) {
    return ChatResult::Failed(base::Error("responses api error: " + msg));
  }
  std::string out;
  if (auto output = reply->find("output"); output != reply->end() && output->is_array()) {
    for (const OrderedJson& item : *output) {
      // Compared as JSON values, so a "type" that is missing or not a text simply fails to match.
      // Asking value() for a string would throw on a number.
      if (!item.is_object() || item.value("type", OrderedJson()) != "message") continue;
      auto content = item.find("content");
      if (content == item.end() || !content->is_array()) continue;
      for (const OrderedJson& part : *content) {
        if (!part.is_object() || part.value("type", OrderedJson()) != "output_text") continue;
        // Texts are joined with nothing between them, across parts and across messages: "Hel" and
        // "lo" give "Hello".
        if (auto t = part.find("text"); t != part.end() && t->is_string()) out += t->get<std::string>();
      }
    }
  }
  // A reply without text is a failure, with the raw body quoted to show what came instead.
  if (out.empty()) {
    return ChatResult::Failed(
        base::Error("no output_text in responses api result: " + QuoteReply(*text)));
  }
  return ChatResult::Done(std::move(out));
}

ChatResult ResponsesClient::ChatStream(const base::Context& ctx, ChatRequest req,
                                       const DeltaFunc& on_delta) {
  auto body = BuildRequest(req, true);
  if (!body) return ChatResult::Failed(body.error());
  auto resp = remote::Send(*http, ctx, MakePost(*this, base::DumpJson(*body), true));
  if (!resp) return ChatResult::Failed(resp.error());
  // The callback only classifies events; ReadStream collects the text and calls on_delta. Event
  // types not named here return an empty step, which is counted but changes nothing.
  return remote::ReadStream(ctx, **resp, "responses", true, on_delta, [](const OrderedJson& ev) {
    remote::Step step;
    std::string type = remote::Str(ev, "type");
    if (type == "response.output_text.delta") {
      step.piece = remote::Str(ev, "delta");
    } else if (type == "response.completed") {
      step.stop = true;
    } else if (type == "error" || type == "response.failed") {
      std::string msg = ErrorMessage(ev);
      if (msg.empty()) {
        // The message may sit in the event's own "error" or in the one inside "response"; the
        // outer one is tried first.
        if (auto r = ev.find("response"); r != ev.end() && r->is_object()) msg = ErrorMessage(*r);
      }
      if (msg.empty()) msg = "unknown error";
      log::Warn("responses.stream_error", {{"err", msg}});
      // Setting the error ends the loop, and the text received so far is returned along with it.
      step.error = base::Error("responses stream error: " + msg);
    }
    return step;
  });
}

}  // namespace velisk::provider

// Pieces shared by the Responses and Messages clients: content conversion,
// the POST with its status check, and the event-stream loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "chat/chat.h"
#include "net/http_client.h"

namespace velisk::provider::remote {

// The text under key, or "" when it is missing or not a text.
std::string Str(const base::OrderedJson& j, std::string_view key);

// The JSON type of a value, for "unsupported content …" errors.
std::string TypeName(const base::Json& v);

// Walks a message content that is a list of part maps, calling part(map) for
// each; fails with "unsupported content part %T" for a member that is not a
// map and "unsupported content type %T" for content that is not a list.
base::Status ForEachPart(const base::Json& content,
                         const std::function<base::Status(const base::Json& part)>& part);

// The "url" text inside a part's "image_url" map, or "".
std::string ImageURL(const base::Json& part);

// "unsupported content block type %v".
base::Error UnsupportedBlock(const base::Json& part);

// System messages with plain-text content joined by "\n\n" (others are
// dropped), and every other message as {"role", "content": convert(content)}.
struct Conversation {
  std::string system;
  base::OrderedJson messages = base::OrderedJson::array();
};
base::Result<Conversation> SplitConversation(
    const std::vector<chat::Message>& messages,
    const std::function<base::Result<base::OrderedJson>(const base::Json&)>& convert);

struct Post {
  std::string name;  // "responses" or "anthropic": log events and error texts
  std::string url;
  std::string model;
  net::Headers headers;
  std::string body;
  bool stream = false;
};

// Logs "<name>.request" and sends; a status other than 200 fails with
// "<name> api %d: %s" (chat::QuoteReply of the body).
base::Result<std::unique_ptr<net::Response>> Send(net::HttpClient& http, const base::Context& ctx,
                                                  const Post& post);

// A whole reply: its text and the JSON object it holds.
struct ObjectReply {
  std::string text;
  base::OrderedJson json;
};
// Send, then reads the whole body as one JSON object; otherwise fails with
// "decode <what>: <why> (body=<chat::QuoteReply of the body>)".
base::Result<ObjectReply> SendForObject(net::HttpClient& http, const base::Context& ctx,
                                        const Post& post, std::string_view what);

// What one decoded stream event means.
struct Step {
  std::string piece;                 // answer text to append
  bool stop = false;                 // the stream is complete
  std::optional<base::Error> error;  // the stream failed (with the text so far)
};

// Reads the events of resp: empty payloads (and "[DONE]" when skip_done) are
// skipped, the rest counted and decoded; undecodable ones are skipped.
// At the end without a stop: the text, or "<name> stream produced no
// content (%d events)". Logs "<name>.stream_done" on every way out.
chat::ChatResult ReadStream(const base::Context& ctx, net::Response& resp, const std::string& name,
                            bool skip_done, const chat::DeltaFunc& on_delta,
                            const std::function<Step(const base::OrderedJson& event)>& on_event);

}  // namespace velisk::provider::remote

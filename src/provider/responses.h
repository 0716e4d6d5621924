// ChatClient for "openai-responses" endpoints (the Responses API).
//
// System messages become "instructions", the others "input" items; a JSON
// schema becomes the "text" format. Streams deliver the
// "response.output_text.delta" pieces. No usage, per-call headers, success
// mark or ContextExceededError here.
#pragma once

#include <memory>
#include <string>

#include "base/json.h"
#include "net/http_client.h"
#include "provider/chat_client.h"

namespace velisk::provider {

inline constexpr std::string_view kResponsesPath = "/v1/responses";

class ResponsesClient : public ChatClient {
 public:
  std::string base_url;
  std::string api_key;  // bearer token; may be empty
  std::string model;
  std::string path;     // empty: kResponsesPath
  std::shared_ptr<net::HttpClient> http;

  ChatResult Chat(const base::Context& ctx, ChatRequest req) override;
  ChatResult ChatStream(const base::Context& ctx, ChatRequest req, const DeltaFunc& on_delta) override;

  // The request body for req (exposed for tests).
  base::Result<base::OrderedJson> BuildRequest(const ChatRequest& req, bool stream) const;
};

}  // namespace velisk::provider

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
#include "chat/chat.h"
#include "net/http_client.h"

namespace velisk::provider {

inline constexpr std::string_view kResponsesPath = "/v1/responses";

class ResponsesClient : public chat::ChatClient {
 public:
  std::string base_url;
  std::string api_key;  // bearer token; may be empty
  std::string model;
  std::string path;     // empty: kResponsesPath
  std::shared_ptr<net::HttpClient> http;

  chat::ChatResult Chat(const base::Context& ctx, chat::ChatRequest req) override;
  chat::ChatResult ChatStream(const base::Context& ctx, chat::ChatRequest req,
                              const chat::DeltaFunc& on_delta) override;

  // The request body for req (exposed for tests).
  base::Result<base::OrderedJson> BuildRequest(const chat::ChatRequest& req, bool stream) const;
};

}  // namespace velisk::provider

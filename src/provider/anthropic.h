// ChatClient for "anthropic" endpoints (the Messages API).
//
// System messages become "system"; a JSON schema is answered through the one
// forced tool "emit", whose input is the answer; a reasoning effort becomes
// an extended-thinking budget. Thinking text is never passed on.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "chat/chat.h"
#include "net/http_client.h"

namespace velisk::provider {

inline constexpr std::string_view kAnthropicPath = "/v1/messages";
inline constexpr std::string_view kAnthropicVersion = "2023-06-01";

class AnthropicClient : public chat::ChatClient {
 public:
  std::string base_url;
  std::string api_key;  // sent as "x-api-key", also when empty
  std::string model;
  std::string version;  // empty: kAnthropicVersion
  std::string path;     // empty: kAnthropicPath
  std::shared_ptr<net::HttpClient> http;

  chat::ChatResult Chat(const base::Context& ctx, chat::ChatRequest req) override;
  chat::ChatResult ChatStream(const base::Context& ctx, chat::ChatRequest req,
                              const chat::DeltaFunc& on_delta) override;

  // The request body for req (exposed for tests).
  base::Result<base::OrderedJson> BuildRequest(const chat::ChatRequest& req, bool stream) const;
};

// Thinking budget of an effort word: "low" 1024, "medium" 4096, "high" 8192.
std::optional<int64_t> AnthropicThinkingBudget(std::string_view effort);

// Splits "data:<media type>;base64,<data>".
struct DataURL {
  std::string media_type;
  std::string data;
};
std::optional<DataURL> SplitDataURL(std::string_view url);

}  // namespace velisk::provider

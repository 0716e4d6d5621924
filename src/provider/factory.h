// The entry of the remote model clients: a ChatClient for a protocol, and the
// normalising of what users type for an endpoint.
//
//   auto base = NormalizeBaseURL(" api.example.com/v1/ ");   // "https://api.example.com"
//   auto client = NewChatClient("anthropic", *base, key, "model-id", "");
//   ChatResult r = (*client)->Chat(ctx, req);
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "chat/chat.h"
#include "net/http_client.h"

namespace velisk::provider {

// The three protocol names (exact, case-sensitive).
inline constexpr std::string_view kOpenAIChat = "openai-chat";
inline constexpr std::string_view kOpenAIResponses = "openai-responses";
inline constexpr std::string_view kAnthropic = "anthropic";

// "unknown provider protocol \"…\"".
base::Error UnknownProtocol(std::string_view protocol);

// A chat client of the protocol with the endpoint's base URL (already
// normalised), key, model id and API path (normalised here), on a new HTTP
// client of its own.
base::Result<std::shared_ptr<chat::ChatClient>> NewChatClient(std::string_view protocol,
                                                              const std::string& base_url,
                                                              const std::string& api_key,
                                                              const std::string& model,
                                                              const std::string& api_path);

// The HTTP client every chat client built here gets: connect and TLS 10 s,
// response headers 60 s, no overall time-out, proxies from the environment.
std::shared_ptr<net::HttpClient> NewStreamingHTTPClient();

// The canonical base URL: scheme (https when none), host, path without
// trailing "/" or one final "/v1"; no query or fragment.
base::Result<std::string> NormalizeBaseURL(std::string_view text);

// "/path" without trailing "/"; empty means the protocol's default.
std::string NormalizeAPIPath(std::string_view text);

// The path of the endpoint's model list, from its API path.
std::string ModelsPath(std::string_view protocol, std::string_view api_path);

}  // namespace velisk::provider

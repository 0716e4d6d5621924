/*
 * Turns a protocol name and user-typed endpoint settings into a configured chat client.
 * NewChatClient normalises the API path itself but takes the base URL as given, so
 * NormalizeBaseURL has to run first. The two normalisers agree on slashes: a base loses its
 * trailing ones and a non-empty path starts with one, so joining them is plain concatenation.
 */
#include "provider/factory.h"

#include <fmt/format.h>

#include "llama/client.h"
#include "provider/anthropic.h"
#include "provider/responses.h"
#include "provider/url.h"

namespace velisk::provider {

namespace {
using chat::ChatClient;

std::string_view TrimSpace(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(ws);
  // All-blank input has to leave here, because substr with npos as its start throws.
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

void TrimTrailingSlashes(std::string& s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
}
}  // namespace

base::Error UnknownProtocol(std::string_view protocol) {
  return base::Error(fmt::format("unknown provider protocol {:?}", protocol));
}

std::shared_ptr<net::HttpClient> NewStreamingHTTPClient() {
  using std::chrono::seconds;
  // Only the start of a call is bounded; a limit on the whole call would cut off a long answer
  // that is still streaming.
  return net::HttpClient::New({.connect_timeout = seconds(10), .header_timeout = seconds(60)});
}

base::Result<std::shared_ptr<ChatClient>> NewChatClient(std::string_view protocol,
                                                        const std::string& base_url,
                                                        const std::string& api_key,
                                                        const std::string& model,
                                                        const std::string& api_path) {
  std::string path = NormalizeAPIPath(api_path);
  // Accepts any client type that has these five public fields.
  auto make = [&](auto client) -> std::shared_ptr<ChatClient> {
    client->base_url = base_url;
    client->api_key = api_key;
    client->model = model;
    client->path = path;
    client->http = NewStreamingHTTPClient();
    return client;
  };
  if (protocol == kOpenAIChat) return make(std::make_shared<llama::Client>());
  if (protocol == kOpenAIResponses) return make(std::make_shared<ResponsesClient>());
  if (protocol == kAnthropic) return make(std::make_shared<AnthropicClient>());
  return base::Fail(UnknownProtocol(protocol));
}

base::Result<std::string> NormalizeBaseURL(std::string_view text) {
  std::string s(TrimSpace(text));
  if (s.empty()) return base::Fail("base URL required");
  if (s.find("://") == std::string::npos) s = "https://" + s;
  auto u = ParseURL(s);
  if (!u) return base::FailWrap("invalid base URL", u.error());
  if (u->scheme != "http" && u->scheme != "https") {
    return base::Failf("base URL must be http(s), got {:?}", u->scheme);
  }
  if (u->host.empty()) return base::Fail("base URL has no host");
  TrimTrailingSlashes(u->path);
  // Default paths such as "/v1/models" bring their own "/v1", so keeping it here would double it.
  // The second trim handles "/proxy//v1", which is cut to "/proxy/" and then to "/proxy".
  if (u->path.size() >= 3 && u->path.ends_with("/v1")) u->path.resize(u->path.size() - 3);
  TrimTrailingSlashes(u->path);
  return u->WithoutQuery();
}

std::string NormalizeAPIPath(std::string_view text) {
  std::string s(TrimSpace(text));
  if (s.empty()) return s;
  if (s.front() != '/') s.insert(s.begin(), '/');
  // A lone "/" ends up empty here, and so also selects the default path.
  TrimTrailingSlashes(s);
  return s;
}

std::string ModelsPath(std::string_view, std::string_view api_path) {
  std::string p = NormalizeAPIPath(api_path);
  if (p.empty()) return "/v1/models";
  // "/api/v3/chat/completions" loses its last 17 characters and gives "/api/v3/models".
  for (std::string_view suffix : {"/chat/completions", "/messages", "/responses"}) {
    if (p.ends_with(suffix)) return p.substr(0, p.size() - suffix.size()) + "/models";
  }
  return "/v1/models";
}

}  // namespace velisk::provider

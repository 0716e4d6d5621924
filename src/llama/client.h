// OpenAI-style chat-completions client (llama-server, the cloud engine and
// "openai-chat" endpoints).
//
//   auto c = NewClient("http://127.0.0.1:8080");
//   ChatResult r = c->Chat(ctx, req);                              // blocking
//   ChatResult s = c->ChatStreamSplit(ctx, req, on_text, on_think); // SSE
//
// Status errors become "chat api N: …" or a ContextExceededError; an answer
// ended by the token limit comes back with an error wrapping
// ErrOutputTruncated. A request that fails on a kept-alive connection within
// 2 s of being sent is sent once more. Honours the per-call headers and the
// success mark of the call context.
#pragma once

#include <memory>
#include <string>

#include "chat/chat.h"
#include "net/http_client.h"

namespace velisk::llama {

inline constexpr std::string_view kChatPath = "/v1/chat/completions";
// Caps on what a server may send us.
inline constexpr size_t kMaxBodyBytes = 64u << 20;

class Client : public chat::ChatClient, public chat::SplitStreamer {
 public:
  std::string base_url;               // the path is appended directly
  std::shared_ptr<net::HttpClient> http;  // must be set
  std::string api_key;                // empty: no "Authorization"
  std::string model;                  // when set, replaces every request's model
  std::string path;                   // empty: kChatPath

  chat::ChatResult Chat(const base::Context& ctx, chat::ChatRequest req) override;
  chat::ChatResult ChatStream(const base::Context& ctx, chat::ChatRequest req,
                              const chat::DeltaFunc& on_delta) override;
  chat::ChatResult ChatStreamSplit(const base::Context& ctx, chat::ChatRequest req,
                                   const chat::DeltaFunc& on_content,
                                   const chat::DeltaFunc& on_reasoning) override;

 private:
  struct Prepared;
  base::Result<Prepared> Prepare(const base::Context& ctx, chat::ChatRequest& req, bool stream);
  base::Result<std::unique_ptr<net::Response>> Send(const base::Context& ctx,
                                                     const net::Request& hreq);
};

// A client on base_url with a new HTTP client of default settings.
std::unique_ptr<Client> NewClient(std::string base_url);

// The error for a non-200 reply (ContextExceededError or "chat api N: …").
base::Error ChatHTTPError(int status, std::string_view body);

}  // namespace velisk::llama

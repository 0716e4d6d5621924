// HTTP/1.1 client on libcurl, with responses whose bodies are pulled.
//
//   auto http = HttpClient::New({.connect_timeout = 10s});
//   Request req{.method = "POST", .url = url, .body = json};
//   req.headers.Set("Content-Type", "application/json");
//   auto resp = http->Do(ctx, req);          // returns once the headers are in
//   char buf[4096];
//   auto n = (*resp)->Read(buf, sizeof buf);  // 0 at the end of the body
//
// One HttpClient keeps a pool of kept-alive connections shared by all its
// calls (which may run on several threads); two clients never share one.
// A call ends early when its context ends; the error is then the context's.
// Transport failures carry a TransportError payload with the libcurl code.
//
// HTTPS peers are always verified against the system's certificate
// authorities, or against Options::ca_file when set; an untrusted peer fails
// with "… (certificate not trusted)".
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace velisk::net {

// Ordered header list; names compare without case. Set replaces every
// header of the same name.
class Headers {
 public:
  struct Entry {
    std::string name;
    std::string value;
  };
  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  void Remove(std::string_view name);
  std::optional<std::string> Get(std::string_view name) const;
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// The canonical MIME form of a header name ("content-type" -> "Content-Type");
// a name with characters outside a token is returned unchanged.
std::string CanonicalHeaderKey(std::string_view name);

// Which redirects Do follows, at most 10 in a row. A redirect that the
// policy does not allow fails the call with
// "<method> <url>: redirect to <target> refused (<why>)".
enum class Redirects {
  kNone,        // a 3xx answer comes back to the caller as it is
  kSameOrigin,  // only to the same scheme, host and port: calls with credentials
  // Also from https to https at another origin, where only the headers that
  // carry no credentials go on (Accept…, Range, If-Range, User-Agent,
  // Content-Type). Never from https to http, nor from http elsewhere.
  kSameOriginOrHttps,
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  Redirects redirects = Redirects::kNone;
};

// Payload of transport failures (Error::As<TransportError>()).
struct TransportError {
  int curl_code = 0;
  bool timeout = false;
  bool reused_connection = false;  // the transfer opened no socket of its own
};

struct Options {
  std::chrono::milliseconds connect_timeout{0};  // TCP and TLS; 0: libcurl's default
  std::chrono::milliseconds header_timeout{0};   // until the response headers; 0: none
  std::chrono::milliseconds timeout{0};          // whole call, body included; 0: none
  std::string ca_file = {};  // PEM certificate authorities to trust; empty: the system's
};

class Response {
 public:
  ~Response();  // aborts a transfer that is still running
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;

  int status() const;
  // "200 OK": the code and the reason of the final status line.
  std::string StatusLine() const;
  const Headers& headers() const;
  // True when the request went out on a connection kept from an earlier call.
  bool reused_connection() const;

  // Up to n bytes of the body; 0 once it has ended. A failed transfer
  // returns its error after the bytes received before it.
  base::Result<size_t> Read(char* buf, size_t n);
  // The rest of the body; fails once it exceeds limit bytes.
  base::Result<std::string> ReadAll(size_t limit);
  // The rest of the body cut at limit bytes; *err receives a read failure
  // (the bytes before it are returned) when err is given.
  std::string ReadUpTo(size_t limit, std::optional<base::Error>* err = nullptr);

  struct Transfer;

 private:
  friend class HttpClient;
  explicit Response(std::unique_ptr<Transfer> t);
  std::unique_ptr<Transfer> t_;
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  static std::shared_ptr<HttpClient> New(Options options = {});
  ~HttpClient();

  // Sends req and waits for the response headers, following redirects as
  // req.redirects allows. A status other than 2xx is not an error here.
  base::Result<std::unique_ptr<Response>> Do(const base::Context& ctx, const Request& req);

  const Options& options() const { return options_; }

  struct Pool;

 private:
  explicit HttpClient(Options options);
  base::Result<std::unique_ptr<Response::Transfer>> Start(const base::Context& ctx,
                                                          const Request& req);
  Options options_;
  std::shared_ptr<Pool> pool_;
};

// The URL without "user:password@", for logs and error texts.
std::string RedactURL(std::string_view url);

}  // namespace velisk::net

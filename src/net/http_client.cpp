/*
 * Sends HTTP requests through libcurl and hands back responses whose bodies are read on demand. Do
 * calls Start once per hop, and Start sets up a Transfer and pumps it until the headers are in.
 * Response::Read later pumps the same Transfer whenever its buffer is empty, so the network moves
 * only while a caller waits in Start or Read. The libcurl callbacks fill the Transfer's status,
 * headers and buffer from inside Pump. Transfers share connections and DNS through the client's
 * Pool, which each of them keeps alive, and a Waker cuts the wait short when the context ends.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>

#include <fmt/format.h>

namespace velisk::net {

using base::Error;
using base::Fail;
using base::Result;
using base::Status;

namespace {

// The length test comes first because std::equal takes its length from a alone and would otherwise
// read past a shorter b.
bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, hence the cast to unsigned
           // char for bytes from 0x80 up.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// libcurl's global setup has to come before other libcurl calls; call_once lets several threads
// create clients at the same time.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Go-style words for the common network failures, so that callers that look
// for them in error texts ("connection refused", "EOF") keep working.
std::string_view FailureWord(CURLcode code) {
  // An empty result means there is no fixed word for the code, and TransportFailure then adds no
  // suffix.
  switch (code) {
    case CURLE_COULDNT_CONNECT: return "connection refused";
    case CURLE_GOT_NOTHING: return "EOF";
    case CURLE_RECV_ERROR: return "connection reset";
    case CURLE_SEND_ERROR: return "broken pipe";
    case CURLE_PARTIAL_FILE: return "unexpected EOF";
    case CURLE_PEER_FAILED_VERIFICATION: return "certificate not trusted";
    case CURLE_SSL_CACERT_BADFILE: return "cannot read the trusted certificates";
    default: return {};
  }
}

// Scheme, host and port of a URL; ports filled in from the scheme.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> OriginOf(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) return std::nullopt;
  std::optional<Origin> out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      out = Origin{scheme, host, port};
      for (std::string* part : {&out->scheme, &out->host}) {
        for (char& c : *part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    }
    // The three strings are allocated by libcurl and belong to the caller. They start as null,
    // which curl_free accepts, so a failure halfway through needs no special case.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return out;
}

// Headers that may follow a redirect to another origin: none carries a
// credential, whatever the name of the header the caller put one in.
constexpr std::string_view kPortableHeaders[] = {
    "Accept",   "Accept-Encoding", "Accept-Language", "Range",
    "If-Range", "User-Agent",      "Content-Type"};

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Counts followed redirects, not requests: a call may send 11 requests, and a redirect in the
// eleventh answer is refused.
constexpr int kMaxRedirects = 10;

}  // namespace

// The new entry goes to the end of the list, not to the old one's place. The views must not point
// into this list's own entries, because Remove erases those before Add copies the text.
void Headers::Set(std::string_view name, std::string_view value) {
  Remove(name);
  Add(name, value);
}

void Headers::Add(std::string_view name, std::string_view value) {
  entries_.push_back({std::string(name), std::string(value)});
}

void Headers::Remove(std::string_view name) {
  std::erase_if(entries_, [&](const Entry& e) { return EqualFold(e.name, name); });
}

// With duplicate names the first entry wins; entries() shows the others.
std::optional<std::string> Headers::Get(std::string_view name) const {
  for (const Entry& e : entries_) {
    if (EqualFold(e.name, name)) return e.value;
  }
  return std::nullopt;
}

// Upper-cases the first letter and each one after a hyphen and lower-cases the rest:
// "x-REQUEST-id" becomes "X-Request-Id".
std::string CanonicalHeaderKey(std::string_view name) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), IsTokenChar)) return std::string(name);
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    c = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
              : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    upper = c == '-';
  }
  return out;
}

std::string RedactURL(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  size_t host_start = scheme + 3;
  // The authority ends at the first slash, question mark or hash, so an "@" in the path or query
  // is not taken for the end of the user info.
  size_t host_end = url.find_first_of("/?#", host_start);
  if (host_end == std::string_view::npos) host_end = url.size();
  size_t at = url.substr(0, host_end).rfind('@');
  if (at == std::string_view::npos || at < host_start) return std::string(url);
  return std::string(url.substr(0, host_start)) + std::string(url.substr(at + 1));
}

// The connection pool of one client: a libcurl share of connections and DNS.
struct HttpClient::Pool {
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];

  Pool() {
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    // The callbacks get this raw pointer back, so a Pool has to stay at its address.
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Unlock);
  }
  ~Pool() { curl_share_cleanup(share); }

  // The access kind is ignored: shared and exclusive requests both take the full mutex, one per
  // kind of data.
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Pool*>(user)->locks[data].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Pool*>(user)->locks[data].unlock();
  }
};

// Wakes the transfer's poll when its context ends; outlives the multi handle
// safely because the context may call it from another thread at any time.
struct Waker {
  std::mutex mu;
  CURLM* multi = nullptr;
  void Wake() {
    // The lock is held across the wakeup, so ~Transfer, which clears multi under the same lock,
    // cannot free the handle in the middle of it.
    std::lock_guard lock(mu);
    if (multi != nullptr) curl_multi_wakeup(multi);
  }
};

// State of one request on the wire. libcurl keeps raw pointers to this object, its error buffer,
// its header list and its request body, so it lives on the heap behind a unique_ptr and is not
// moved while the easy handle exists.
struct Response::Transfer {
  std::shared_ptr<HttpClient::Pool> pool;
  base::Context ctx;
  Options options;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* header_list = nullptr;
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  uint64_t ctx_hook = 0;
  std::string method, url;  // url redacted, for errors
  // CURLOPT_POSTFIELDS does not copy the data, so the body has to live as long as the easy handle.
  std::string request_body;
  char errbuf[CURL_ERROR_SIZE] = {};

  int status = 0;
  std::string reason;
  Headers headers;
  // Set by the blank line after a final status, or by the first body bytes. It ends the wait in
  // Start and switches off the header timeout.
  bool headers_done = false;
  std::string buf;
  // Bytes before buf_pos have been handed out by Read; buf_pos never exceeds buf.size(), and
  // equality means nothing is waiting.
  size_t buf_pos = 0;
  bool done = false;
  CURLcode result = CURLE_OK;
  bool fresh_socket = false;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  explicit Transfer(base::Context c) : ctx(std::move(c)) {}
  // The order matters: the hook and the waker are detached first, so a context ending now finds no
  // multi handle. The easy handle then leaves the multi handle before either is freed, and the
  // header list goes last because the easy handle refers to it. The null checks cover a Start that
  // failed early.
  ~Transfer() {
    ctx.Unregister(ctx_hook);
    {
      std::lock_guard lock(waker->mu);
      waker->multi = nullptr;
    }
    if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    curl_slist_free_all(header_list);
  }

  // libcurl calls this once per header line, line ending included. Returning anything but the full
  // size would abort the transfer.
  static size_t OnHeader(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new status line: an interim (1xx) or redirect block came before.
      t->headers = Headers();
      t->reason.clear();
      size_t sp = line.find(' ');
      t->status = 0;
      if (sp != std::string_view::npos) {
        std::string_view rest = line.substr(sp + 1);
        size_t sp2 = rest.find(' ');
        // "HTTP/1.1 404 Not Found" gives status 404 and reason "Not Found". Without a second space
        // the reason stays empty, and text that is no number gives status 0.
        t->status = std::atoi(std::string(rest.substr(0, sp2)).c_str());
        if (sp2 != std::string_view::npos) t->reason = std::string(rest.substr(sp2 + 1));
      }
    } else if (line.empty()) {
      if (t->status >= 200) t->headers_done = true;  // not an interim (1xx) block
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      t->headers.Add(line.substr(0, colon), value);
    }
    return size * n;
  }

  static size_t OnBody(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->headers_done = true;
    // Storage is reused once everything in it has been read; unread bytes are kept and the new
    // ones go behind them.
    if (t->buf_pos > 0 && t->buf_pos == t->buf.size()) {
      t->buf.clear();
      t->buf_pos = 0;
    }
    t->buf.append(data, size * n);
    return size * n;
  }

  // libcurl calls this when it has created a socket, before connecting it. A request sent on a
  // kept connection does not come through here, so fresh_socket stays false.
  static int OnSockopt(void* user, curl_socket_t, curlsocktype) {
    static_cast<Transfer*>(user)->fresh_socket = true;
    return CURL_SOCKOPT_OK;
  }

  Error TransportFailure(CURLcode code) const {
    // The error buffer holds the more specific text but may be left empty, in which case the
    // generic text for the code is used.
    std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(code);
    std::string_view word = FailureWord(code);
    if (!word.empty()) detail += fmt::format(" ({})", word);
    TransportError te{.curl_code = code,
                      .timeout = code == CURLE_OPERATION_TIMEDOUT,
                      .reused_connection = !fresh_socket};
    return Error::WithPayload(fmt::format("{} {}: {}", method, url, detail), te);
  }

  Error HeaderTimeout() const {
    TransportError te{.curl_code = CURLE_OPERATION_TIMEDOUT, .timeout = true,
                      .reused_connection = !fresh_socket};
    return Error::WithPayload(
        fmt::format("{} {}: timeout awaiting response headers", method, url), te);
  }

  // Drives the transfer until ready() holds or it has finished.
  Status Pump(const std::function<bool()>& ready) {
    using namespace std::chrono;
    while (!ready() && !done) {
      // Checked on each round, so a wakeup caused by the context ends the loop here with the
      // context's own error.
      if (auto err = ctx.Err()) return Fail(base::Wrap(fmt::format("{} {}", method, url), *err));
      milliseconds wait{1000};
      if (!headers_done && options.header_timeout.count() > 0) {
        // With a 300 ms limit and 120 ms gone, left is 180 and the poll waits at most 181 ms. The
        // extra millisecond makes up for the cast rounding down, so the next round finds the limit
        // passed.
        auto left = duration_cast<milliseconds>(options.header_timeout - (steady_clock::now() - start));
        if (left.count() <= 0) return Fail(HeaderTimeout());
        wait = std::min(wait, left + milliseconds(1));
      }
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) {
        return Fail(fmt::format("{} {}: {}", method, url, curl_multi_strerror(mc)));
      }
      int left_msgs = 0;
      // The multi handle holds this one easy handle, so a DONE message is about this transfer. Its
      // result is stored rather than returned, so that Read can hand out buffered bytes first.
      while (CURLMsg* msg = curl_multi_info_read(multi, &left_msgs)) {
        if (msg->msg == CURLMSG_DONE) {
          done = true;
          result = msg->data.result;
        }
      }
      // Tested again before polling, because the perform above may have delivered what the caller
      // waits for, and the poll could then sleep for up to a second.
      if (ready() || done) break;
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    return base::Ok();
  }
};

Response::Response(std::unique_ptr<Transfer> t) : t_(std::move(t)) {}
Response::~Response() = default;

int Response::status() const { return t_->status; }
std::string Response::StatusLine() const {
  return t_->reason.empty() ? std::to_string(t_->status)
                            : fmt::format("{} {}", t_->status, t_->reason);
}
const Headers& Response::headers() const { return t_->headers; }
bool Response::reused_connection() const { return !t_->fresh_socket; }

// Pumps only when the buffer is empty, so received bytes come out before any failure. After the
// end, each further call gives the same 0 or the same transfer error. A call with n = 0 can also
// return 0, so callers that treat 0 as the end must ask for at least one byte.
Result<size_t> Response::Read(char* out, size_t n) {
  Transfer& t = *t_;
  if (t.buf_pos == t.buf.size()) {
    auto st = t.Pump([&] { return t.buf_pos < t.buf.size(); });
    if (!st) return Fail(st.error());
  }
  if (t.buf_pos < t.buf.size()) {
    size_t k = std::min(n, t.buf.size() - t.buf_pos);
    std::memcpy(out, t.buf.data() + t.buf_pos, k);
    t.buf_pos += k;
    return k;
  }
  if (t.result != CURLE_OK) return Fail(t.TransportFailure(t.result));
  return size_t{0};
}

Result<std::string> Response::ReadAll(size_t limit) {
  std::string out;
  char buf[16384];
  while (true) {
    auto n = Read(buf, sizeof buf);
    if (!n) return Fail(n.error());
    if (*n == 0) return out;
    // A body of exactly limit bytes passes; one byte more fails the call and drops what was
    // collected.
    if (out.size() + *n > limit) {
      return base::Failf("read body: response body exceeds the limit of {} bytes", limit);
    }
    out.append(buf, *n);
  }
}

std::string Response::ReadUpTo(size_t limit, std::optional<Error>* err) {
  std::string out;
  char buf[16384];
  while (out.size() < limit) {
    // The loop condition keeps the requested size above zero, so a 0 from Read really means the
    // end of the body. With limit 20000 and 16384 bytes read, the next call asks for at most 3616.
    auto n = Read(buf, std::min(sizeof buf, limit - out.size()));
    if (!n) {
      if (err != nullptr) *err = n.error();
      break;
    }
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

HttpClient::HttpClient(Options options)
    : options_(options), pool_(std::make_shared<Pool>()) {}
HttpClient::~HttpClient() = default;

std::shared_ptr<HttpClient> HttpClient::New(Options options) {
  // Has to run before the constructor, which creates the Pool and with it a libcurl share.
  GlobalInit();
  return std::shared_ptr<HttpClient>(new HttpClient(options));
}

// Runs one hop and returns once its final headers are in, without following redirects. On an early
// return the unique_ptr frees whatever was set up so far.
Result<std::unique_ptr<Response::Transfer>> HttpClient::Start(const base::Context& ctx,
                                                              const Request& req) {
  auto t = std::make_unique<Response::Transfer>(ctx);
  t->pool = pool_;
  t->options = options_;
  t->method = req.method;
  t->url = RedactURL(req.url);
  t->request_body = req.body;

  for (const auto& h : req.headers.entries()) {
    // A line break would split one entry into several header lines, and a colon in the name would
    // move the point where the value starts. Such a request fails before anything is sent.
    if (h.name.find_first_of("\r\n:") != std::string::npos ||
        h.value.find_first_of("\r\n") != std::string::npos) {
      return base::Failf("{} {}: invalid header {:?}", t->method, t->url, h.name);
    }
    // libcurl drops "Name:"; "Name;" sends the header with an empty value.
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    t->header_list = curl_slist_append(t->header_list, line.c_str());
  }
  // No "Expect: 100-continue" round trip for large bodies, and no libcurl
  // default "Accept: */*": only what the caller set goes out.
  if (!req.headers.Get("Expect")) t->header_list = curl_slist_append(t->header_list, "Expect:");
  // A name with a colon and no value tells libcurl to leave out the header it would add itself.
  if (!req.headers.Get("Accept")) t->header_list = curl_slist_append(t->header_list, "Accept:");

  t->easy = curl_easy_init();
  t->multi = curl_multi_init();
  if (t->easy == nullptr || t->multi == nullptr) return Fail("http: cannot initialise libcurl");
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(e, CURLOPT_SHARE, pool_->share);
  // Keeps libcurl from using signals for its timeouts, since signals act on the whole process and
  // calls may run on several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed here, one transfer per hop, never by libcurl.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 makes libcurl check that the certificate was issued for the host in the URL, in
  // addition to the chain check above.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options_.ca_file.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Response::Transfer::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Response::Transfer::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &Response::Transfer::OnSockopt);
  curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, t.get());
  if (options_.connect_timeout.count() > 0) {
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  }
  if (options_.timeout.count() > 0) {
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
  }
  if (req.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    // POSTFIELDS turns the request into a POST, and CUSTOMREQUEST replaces just the method word,
    // so PUT and DELETE take the same path with their own name.
    if (req.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->request_body.data());
    // The explicit size lets the body contain zero bytes; without it libcurl would measure the
    // body with strlen.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request_body.size()));
  }
  curl_multi_add_handle(t->multi, e);
  // Written without the lock because the hook that could read it from another thread is registered
  // afterwards. The hook captures the Waker and not the Transfer, so a late call still finds a
  // live object.
  t->waker->multi = t->multi;
  std::shared_ptr<Waker> waker = t->waker;
  t->ctx_hook = ctx.OnDone([waker] { waker->Wake(); });

  Response::Transfer& tr = *t;
  auto st = tr.Pump([&] { return tr.headers_done; });
  if (!st) return Fail(st.error());
  // Covers a transfer that ended before its headers did. One that failed after them still counts
  // as a response, and its error comes out of Read.
  if (tr.done && !tr.headers_done) {
    // libcurl accepts a header block cut by the peer; we do not.
    return Fail(tr.TransportFailure(tr.result != CURLE_OK ? tr.result : CURLE_PARTIAL_FILE));
  }
  return t;
}

Result<std::unique_ptr<Response>> HttpClient::Do(const base::Context& ctx, const Request& req) {
  // A working copy: redirects change its URL, method, body and headers while the caller's request
  // stays as it was.
  Request hop = req;
  for (int redirects = 0;; ++redirects) {
    auto t = Start(ctx, hop);
    if (!t) return Fail(t.error());
    char* location = nullptr;
    // REDIRECT_URL is the Location already resolved to an absolute URL. It is null when the answer
    // has none, and such a 3xx goes back to the caller as a normal response.
    if (hop.redirects == Redirects::kNone || !IsRedirectStatus((*t)->status) ||
        curl_easy_getinfo((*t)->easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
        location == nullptr) {
      return std::unique_ptr<Response>(new Response(std::move(*t)));
    }
    // Copied because the string belongs to the easy handle, which is freed with t at the end of
    // this round.
    std::string target = location;
    auto refuse = [&](std::string_view why) {
      return base::Failf("{} {}: redirect to {} refused ({})", hop.method, (*t)->url,
                         RedactURL(target), why);
    };
    if (redirects == kMaxRedirects) return refuse("too many redirects");
    auto from = OriginOf(hop.url), to = OriginOf(target);
    if (!from || !to) return refuse("unreadable address");
    // Origins differ if scheme, host or port differs, so http to https on the same host is refused
    // as well, under either policy.
    if (*from != *to) {
      if (hop.redirects == Redirects::kSameOrigin) return refuse("another origin");
      if (from->scheme == "https" && to->scheme != "https") return refuse("https to http");
      if (from->scheme != "https") return refuse("another origin over http");
      Headers kept;
      for (std::string_view name : kPortableHeaders) {
        if (auto v = hop.headers.Get(name)) kept.Set(name, *v);
      }
      // The reduced list stays for the rest of the chain: a later redirect back to the first
      // origin does not restore the dropped headers.
      hop.headers = std::move(kept);
    }
    int status = (*t)->status;
    // A POST answered with 302 goes on as a GET without a body, while a PUT answered with 302 is
    // sent again as a PUT with its body. 307 and 308 keep method and body.
    if (status == 303 || ((status == 301 || status == 302) && hop.method == "POST")) {
      hop.method = "GET";
      hop.body.clear();
    }
    hop.url = std::move(target);
  }
}

}  // namespace velisk::net

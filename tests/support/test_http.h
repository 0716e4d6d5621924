// Loopback servers for client tests, bound to 127.0.0.1 on a port the system
// chooses.
//
//   TestHTTPServer s;
//   s.svr.Post("/v1/chat/completions", [](const auto& req, auto& res) { ... });
//   s.Start();
//   client.base_url = s.URL();
//
// RawServer serves each accepted connection with a function of its own, for
// what cpp-httplib will not do (cut connections, partial answers).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <httplib.h>

namespace velisk::testing {

// S is httplib::Server, or httplib::SSLServer (constructed with the
// certificate and key files) for an https:// URL.
template <class S>
class BasicTestServer {
 public:
  S svr;

  template <class... A>
  explicit BasicTestServer(A&&... args) : svr(std::forward<A>(args)...) {}

  void Start() {
    port_ = svr.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { svr.listen_after_bind(); });
    while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~BasicTestServer() {
    svr.stop();
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }
  std::string URL() const {
    constexpr const char* scheme = std::is_same_v<S, httplib::Server> ? "http" : "https";
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
  }

 private:
  int port_ = 0;
  std::thread thread_;
};

using TestHTTPServer = BasicTestServer<httplib::Server>;
using TestHTTPSServer = BasicTestServer<httplib::SSLServer>;

// A server that answers POSTs to the given paths with what the test
// scripts, and keeps the last request.
class ScriptedServer {
 public:
  explicit ScriptedServer(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
      server_.svr.Post(path, [this](const httplib::Request& req, httplib::Response& res) {
        Handle(req, res);
      });
    }
    server_.Start();
  }

  void Reply(int status, std::string body) {
    std::lock_guard lock(mu_);
    status_ = status;
    body_ = std::move(body);
    chunks_.clear();
  }
  // A 200 event stream sent in these pieces, each flushed on its own.
  void Stream(std::vector<std::string> chunks) {
    std::lock_guard lock(mu_);
    status_ = 200;
    chunks_ = std::move(chunks);
  }
  // One SSE body split into pieces of n bytes.
  void StreamBody(const std::string& body, size_t n = 7) {
    std::vector<std::string> chunks;
    for (size_t i = 0; i < body.size(); i += n) chunks.push_back(body.substr(i, n));
    Stream(std::move(chunks));
  }

  std::string URL() const { return server_.URL(); }
  std::string LastBody() {
    std::lock_guard lock(mu_);
    return last_body_;
  }
  int requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }
  std::string LastHeader(const std::string& name) {
    std::lock_guard lock(mu_);
    auto it = last_headers_.find(name);
    return it == last_headers_.end() ? "<none>" : it->second;
  }
  size_t HeaderCount(const std::string& name) {
    std::lock_guard lock(mu_);
    return last_headers_.count(name);
  }
  std::string LastPath() {
    std::lock_guard lock(mu_);
    return last_path_;
  }

  std::function<void()> between_chunks;  // runs after the first chunk

 private:
  void Handle(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    ++requests_;
    last_body_ = req.body;
    last_headers_ = req.headers;
    last_path_ = req.path;
    res.status = status_;
    if (chunks_.empty()) {
      res.set_content(body_, "application/json");
      return;
    }
    auto chunks = chunks_;
    auto hook = between_chunks;
    res.set_chunked_content_provider("text/event-stream",
                                     [chunks, hook](size_t, httplib::DataSink& sink) {
                                       for (size_t i = 0; i < chunks.size(); ++i) {
                                         sink.write(chunks[i].data(), chunks[i].size());
                                         if (i == 0 && hook) hook();
                                       }
                                       sink.done();
                                       return true;
                                     });
  }

  TestHTTPServer server_;
  std::mutex mu_;
  int status_ = 200;
  std::string body_;
  std::vector<std::string> chunks_;
  std::string last_body_;
  httplib::Headers last_headers_;
  std::string last_path_;
  int requests_ = 0;
};

// Reads one HTTP request (headers and a Content-Length body) from fd.
inline std::string ReadRequest(int fd) {
  std::string data;
  char buf[4096];
  size_t need = std::string::npos;
  while (data.size() < need) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
    size_t end = data.find("\r\n\r\n");
    if (end != std::string::npos && need == std::string::npos) {
      size_t len = 0;
      size_t cl = data.find("Content-Length: ");
      if (cl != std::string::npos && cl < end) len = std::stoul(data.substr(cl + 16));
      need = end + 4 + len;
    }
  }
  return data;
}

// Blocks until the peer closes the connection.
inline void AwaitHangUp(int fd) {
  char c;
  while (::recv(fd, &c, 1, 0) > 0) {
  }
}

inline void SendAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

class RawServer {
 public:
  // handler(fd, connection index from 0); the connection closes when it returns.
  explicit RawServer(std::function<void(int fd, int index)> handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      int index = 0;
      while (true) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0 || stop_) {
          if (c >= 0) ::close(c);
          return;
        }
        ++accepted_;
        workers_.emplace_back([this, c, i = index++] {
          handler_(c, i);
          ::close(c);
        });
      }
    });
  }
  ~RawServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    for (auto& w : workers_) w.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_; }

 private:
  std::function<void(int, int)> handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
  std::vector<std::thread> workers_;
};

}  // namespace velisk::testing

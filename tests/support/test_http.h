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
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace velisk::testing {

class TestHTTPServer {
 public:
  httplib::Server svr;

  void Start() {
    port_ = svr.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { svr.listen_after_bind(); });
    while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TestHTTPServer() {
    svr.stop();
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int port_ = 0;
  std::thread thread_;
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

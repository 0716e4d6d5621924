// The bytes as the whole answer of an HTTP server on loopback to one GET:
// status line, headers and body read by the client, the body to its end or
// its limit. The server sends the answer and closes the connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "net/http_client.h"
#include "support.h"

namespace {

// Answers each connection, one at a time, with the answer set last.
class AnswerServer {
 public:
  AnswerServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      std::perror("fuzz: loopback server");
      std::abort();
    }
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
    std::thread([this] { Serve(); }).detach();
  }
  void Set(std::string answer) {
    std::lock_guard lock(mu_);
    answer_ = std::move(answer);
  }
  const std::string& url() const { return url_; }

 private:
  void Serve() {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      std::string answer;
      {
        std::lock_guard lock(mu_);
        answer = answer_;
      }
      for (std::string_view rest = answer; !rest.empty();) {
        ssize_t n = ::send(c, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        rest.remove_prefix(static_cast<size_t>(n));
      }
      ::shutdown(c, SHUT_WR);
      while (::recv(c, buf, sizeof buf, 0) > 0) {
      }
      ::close(c);
    }
  }
  int fd_ = -1;
  std::string url_;
  std::mutex mu_;
  std::string answer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static AnswerServer* server = new AnswerServer();
  using namespace std::chrono_literals;
  server->Set(std::string(velisk::fuzz::Bytes(data, size)));
  auto http = velisk::net::HttpClient::New({.connect_timeout = 5s, .timeout = 10s});
  velisk::net::Request req;
  req.url = server->url();
  auto resp = http->Do(velisk::base::Background(), req);
  if (!resp) return 0;
  (void)(*resp)->StatusLine();
  (void)(*resp)->headers().Get("Content-Type");
  (void)(*resp)->ReadAll(1 << 20);
  return 0;
}

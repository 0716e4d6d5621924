/*
 * Drives HttpClient against loopback servers to check certificate verification, the redirect
 * policies with the headers they pass on, and the header timeout. RecordingServer stores each
 * request its handler gets; a test sets the redirect target, makes a call and then reads what
 * arrived at which server. What the servers did not receive matters as much as the client's
 * result, since a refused call must not reach its target.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "../db/temp_dir.h"
#include "test_http.h"
#include "test_tls.h"

namespace velisk::net {
namespace {

using namespace std::chrono_literals;

// What one server saw of the requests that reached it.
struct Seen {
  std::string method, path;
  httplib::Headers headers;
};

// A loopback server (http or https) that records every request. "/go/<n>"
// answers with status n and a Location taken from redirect_to; "/final"
// answers 200 "done".
template <class S>
class RecordingServer {
 public:
  // The arguments go straight to the wrapped server: none for http, the certificate and key paths
  // for https. The handlers are registered before Start, so no request can arrive without one.
  template <class... A>
  explicit RecordingServer(A&&... args) : server_(std::forward<A>(args)...) {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      // Handlers run on the server's threads while the test thread sets the target and reads the
      // record, so both sides take the lock.
      std::lock_guard lock(mu_);
      seen_.push_back({req.method, req.path, req.headers});
      if (req.path.starts_with("/go/")) {
        // "/go/" is four characters long, so "/go/302" leaves "302". The rest must be a number, or
        // stoi throws.
        res.status = std::stoi(req.path.substr(4));
        res.set_header("Location", redirect_to_);
        return;
      }
      res.set_content("done", "text/plain");
    };
    server_.svr.Get(R"(/.*)", handle);
    server_.svr.Post(R"(/.*)", handle);
    server_.Start();
  }
  std::string URL() const { return server_.URL(); }
  void RedirectTo(std::string url) {
    std::lock_guard lock(mu_);
    redirect_to_ = std::move(url);
  }
  // Returns a copy made under the lock, so the caller can loop over it while further requests are
  // recorded.
  std::vector<Seen> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    seen_.clear();
  }

 private:
  testing::BasicTestServer<S> server_;
  std::mutex mu_;
  // Guarded by mu_, as is seen_.
  std::string redirect_to_;
  std::vector<Seen> seen_;
};

class TLSTest : public ::testing::Test {
 protected:
  // Must stay above pki_, which is initialised with its path and has to be destroyed before it.
  testing::TempDir dir_;
  testing::TestPKI pki_{dir_.path().string()};
};

// Builds a request with four credential headers and two ordinary ones. The redirect test expects
// the first four to be dropped on the way to another origin, while Range and User-Agent are still
// sent.
Request WithCredentials(std::string url, Redirects redirects) {
  Request req;
  req.url = std::move(url);
  req.redirects = redirects;
  req.headers.Set("Authorization", "Bearer sk-secret");
  req.headers.Set("x-api-key", "ak-secret");
  req.headers.Set("Cookie", "session=secret");
  req.headers.Set("Proxy-Authorization", "Basic secret");
  req.headers.Set("Range", "bytes=0-");
  req.headers.Set("User-Agent", "velisk-test");
  return req;
}

TEST_F(TLSTest, ThePeerIsVerified) {
  // One server serves all the cases, so the count at the end covers the refused attempts too.
  RecordingServer<httplib::SSLServer> server(pki_.cert_file.c_str(), pki_.key_file.c_str());
  struct Case {
    std::string ca_file;  // empty: the system's authorities
    bool trusted;
  } cases[] = {{"", false}, {pki_.other_ca_file, false}, {pki_.ca_file, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ca_file);
    auto http = HttpClient::New({.ca_file = c.ca_file});
    Request req;
    req.url = server.URL() + "/final";
    auto resp = http->Do(base::Background(), req);
    if (!c.trusted) {
      ASSERT_FALSE(resp.has_value());
      // The text is checked so that some other failure, such as a refused connection, does not
      // pass for a rejected certificate.
      EXPECT_NE(resp.error().message().find("(certificate not trusted)"), std::string::npos)
          << resp.error().message();
      continue;
    }
    ASSERT_TRUE(resp.has_value()) << resp.error().message();
    EXPECT_EQ((*resp)->status(), 200);
    EXPECT_EQ(*(*resp)->ReadAll(100), "done");
  }
  EXPECT_EQ(server.seen().size(), 1u);  // untrusted handshakes never sent the request
}

TEST_F(TLSTest, RedirectsFollowTheirPolicyAndCredentialsStayHome) {
  // Two servers of each scheme, each on its own port, provide a same-scheme target of another
  // origin as well as changes of scheme in both directions.
  RecordingServer<httplib::Server> plain_a, plain_b;
  RecordingServer<httplib::SSLServer> tls_a(pki_.cert_file.c_str(), pki_.key_file.c_str());
  RecordingServer<httplib::SSLServer> tls_b(pki_.cert_file.c_str(), pki_.key_file.c_str());
  auto http = HttpClient::New({.ca_file = pki_.ca_file});

  constexpr const char* kCredentials[] = {"Authorization", "x-api-key", "Cookie",
                                          "Proxy-Authorization"};
  struct Case {
    const char* name;
    Redirects policy;
    std::string start;      // where the first request goes
    std::string target;     // the Location it is sent to
    std::string refused;    // the refusal, or "" when the call reaches "done"
    // Read only when refused is empty; in the other cases its value has no effect.
    bool credentials_kept;  // the final request still carries them
  };
  // Under kSameOriginOrHttps, a start over https may move to another https origin, without
  // credentials. A start over http may not leave its origin, even for an https target. In the
  // "endless" case the target is the start URL itself, so only the client's own limit ends the
  // loop.
  const std::vector<Case> cases = {
      {"same origin", Redirects::kSameOrigin, plain_a.URL() + "/go/302", plain_a.URL() + "/final",
       "", true},
      {"same origin, https", Redirects::kSameOriginOrHttps, tls_a.URL() + "/go/307",
       tls_a.URL() + "/final", "", true},
      {"other port", Redirects::kSameOrigin, plain_a.URL() + "/go/302", plain_b.URL() + "/final",
       "(another origin)", false},
      {"other port over https", Redirects::kSameOrigin, tls_a.URL() + "/go/301",
       tls_b.URL() + "/final", "(another origin)", false},
      {"https to https elsewhere", Redirects::kSameOriginOrHttps, tls_a.URL() + "/go/302",
       tls_b.URL() + "/final", "", false},
      {"https to http", Redirects::kSameOriginOrHttps, tls_a.URL() + "/go/302",
       plain_b.URL() + "/final", "(https to http)", false},
      {"http elsewhere", Redirects::kSameOriginOrHttps, plain_a.URL() + "/go/302",
       plain_b.URL() + "/final", "(another origin over http)", false},
      {"http to https elsewhere", Redirects::kSameOriginOrHttps, plain_a.URL() + "/go/308",
       tls_b.URL() + "/final", "(another origin over http)", false},
      {"endless", Redirects::kSameOrigin, plain_a.URL() + "/go/302", plain_a.URL() + "/go/302",
       "(too many redirects)", false},
  };
  // A generic lambda, because the http and https servers are different template instances and
  // can't share one array.
  auto each = [&](auto fn) {
    fn(plain_a);
    fn(plain_b);
    fn(tls_a);
    fn(tls_b);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    each([&](auto& s) {
      // The servers outlive the cases, so old records must go or they would count as finals of
      // this one.
      s.Clear();
      s.RedirectTo(c.target);
    });
    auto resp = http->Do(base::Background(), WithCredentials(c.start, c.policy));
    // Collected from all four servers, so a request that ended up at an unexpected one is noticed
    // too.
    std::vector<Seen> finals;
    each([&](auto& s) {
      for (const Seen& x : s.seen()) {
        if (x.path == "/final") finals.push_back(x);
      }
    });
    if (!c.refused.empty()) {
      ASSERT_FALSE(resp.has_value());
      EXPECT_NE(resp.error().message().find("redirect to "), std::string::npos);
      EXPECT_NE(resp.error().message().find(c.refused), std::string::npos)
          << resp.error().message();
      // An error alone is not enough: the target must not have been asked either.
      EXPECT_TRUE(finals.empty());
      continue;
    }
    ASSERT_TRUE(resp.has_value()) << resp.error().message();
    EXPECT_EQ(*(*resp)->ReadAll(100), "done");
    // An assertion rather than an expectation, because the lines below index finals[0].
    ASSERT_EQ(finals.size(), 1u);
    for (const char* name : kCredentials) {
      // The headers are a multimap, so a count of 1 also rules out a header sent twice.
      EXPECT_EQ(finals[0].headers.count(name), c.credentials_kept ? 1u : 0u) << name;
    }
    EXPECT_EQ(finals[0].headers.find("Range")->second, "bytes=0-");
    EXPECT_EQ(finals[0].headers.find("User-Agent")->second, "velisk-test");
  }

  // Without a policy the redirect is the answer; a 303 after a POST is
  // followed with a GET.
  plain_a.RedirectTo(plain_b.URL() + "/final");
  auto raw =
      http->Do(base::Background(), WithCredentials(plain_a.URL() + "/go/302", Redirects::kNone));
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ((*raw)->status(), 302);
  plain_a.RedirectTo(plain_a.URL() + "/final");
  Request post = WithCredentials(plain_a.URL() + "/go/303", Redirects::kSameOrigin);
  post.method = "POST";
  post.body = "{}";
  auto got = http->Do(base::Background(), post);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  // The record was not cleared after the calls before, so only its last entry belongs to the
  // followed redirect.
  EXPECT_EQ(plain_a.seen().back().method, "GET");
  EXPECT_EQ(plain_a.seen().back().path, "/final");
}

TEST(HttpClient, HeaderTimeoutEndsAPeerThatNeverAnswers) {
  // The peer reads the request and then waits for the client to hang up.
  testing::RawServer silent([](int fd, int) {
    // Taking in the request first means that the client has finished sending and is waiting for
    // the response headers when the time runs out.
    testing::ReadRequest(fd);
    testing::AwaitHangUp(fd);
  });
  // Short, because the test has to sit through the whole timeout.
  auto http = HttpClient::New({.header_timeout = 200ms});
  Request req;
  req.url = silent.URL() + "/v1/chat/completions";
  auto resp = http->Do(base::Background(), req);
  ASSERT_FALSE(resp.has_value());
  EXPECT_NE(resp.error().message().find("timeout awaiting response headers"), std::string::npos)
      << resp.error().message();
  // Beside its text, the error must carry a TransportError with the timeout flag set, so callers
  // can detect a timeout without searching the message.
  const TransportError* te = resp.error().As<TransportError>();
  ASSERT_NE(te, nullptr);
  EXPECT_TRUE(te->timeout);
}

}  // namespace
}  // namespace velisk::net

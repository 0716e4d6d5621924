#include "lite/ner/sidecar.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lite/ner/assets.h"
#include "lite/ner/ner_client.h"

namespace velisk::lite {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A model folder for the stand-in sidecar, removed after the test.
class ModelDir {
 public:
  // The process id separates test processes and the counter separates folders within one, as when
  // a test holds two at once.
  ModelDir() {
    static int n = 0;
    path_ = fs::temp_directory_path() /
            ("velisk-ner-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::create_directories(path_);
  }
  // Tests declare the folder before the runtime, so the runtime is destroyed first and the folder
  // outlasts it.
  ~ModelDir() { fs::remove_all(path_); }
  // Replaces the content of an existing file, and an empty string leaves an empty file. The stream
  // closes within the statement, so a sidecar started next sees the whole content.
  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(path_ / name, std::ios::binary) << content;
  }
  std::string str() const { return path_.string(); }
  fs::path path() const { return path_; }

 private:
  fs::path path_;
};

TEST(Sidecar, StartsServesAndStops) {
  ModelDir dir;
  // The second span scores 0.2, under the 0.35 threshold, so "nothing here" must come back with an
  // empty list although it contains the word.
  dir.Write("standin-spans.json",
            R"([{"text": "Maria Lopez", "label": "person", "score": 0.8},
                {"text": "here", "label": "city", "score": 0.2}])");
  auto rt = StartSidecar(base::Background(), NER_STANDIN, dir.str(), 0.35);
  ASSERT_TRUE(rt) << rt.error().message();
  // The stand-in pads the port with blanks; the runtime still reads it.
  EXPECT_EQ((*rt)->BaseURL(), "http://127.0.0.1:" + std::to_string((*rt)->Port()));
  NERClient client = NewNERClient((*rt)->BaseURL(), 0.35);
  auto res = client.Detect(base::Background(), {"Dear Maria Lopez,", "nothing here"});
  ASSERT_TRUE(res) << res.error().message();
  ASSERT_EQ(res->size(), 2u);
  ASSERT_EQ((*res)[0].size(), 1u);
  // "Dear " is 5 bytes and the name 11, so the span is 5 to 16 with the end exclusive.
  EXPECT_EQ((*res)[0][0].start, 5);
  EXPECT_EQ((*res)[0][0].end, 16);
  EXPECT_TRUE((*res)[1].empty());
  (*rt)->Stop();
  // Stop must not return before the process has ended; the next request relies on nobody
  // listening.
  EXPECT_TRUE((*rt)->Exited());
  (*rt)->Stop();  // a second stop does nothing
  auto after = client.Detect(base::Background(), {"Dear Maria Lopez"});
  ASSERT_FALSE(after);
  // Callers tell a lost sidecar from other failures by this error value, so it must survive the
  // wrapping that adds the detail to the message.
  EXPECT_TRUE(base::Is(after.error(), ErrNERUnreachable));
  EXPECT_EQ(after.error().message().rfind("lite: NER sidecar unreachable: ", 0), 0u);
}

// One POST to the sidecar: the status and the body.
std::pair<long, std::string> Post(const std::string& url, const std::string& content_type,
                                  const std::string& body) {
  CURL* curl = curl_easy_init();
  std::string out;
  curl_slist* headers = curl_slist_append(nullptr, ("Content-Type: " + content_type).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // curl keeps the pointer without copying, so the body must live until the transfer ends. Its
  // length is found with strlen, so a zero byte would cut it short.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
  // The plus sign turns the lambda into a plain function pointer, which a variadic call needs.
  // Returning less than s * n would make curl abort the transfer.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* o) {
        static_cast<std::string*>(o)->append(p, s * n);
        return s * n;
      });
  // Stays 0 when the transfer fails, which matches neither 200 nor 400, so the caller's check
  // fails.
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // The handle refers to this list during the transfer, so it is freed only afterwards.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return {status, out};
}

// The sidecar answers only requests of the exact shape the client sends.
TEST(Sidecar, RefusesRequestsOfAnyOtherShape) {
  ModelDir dir;
  auto rt = StartSidecar(base::Background(), NER_STANDIN, dir.str(), 0.35);
  ASSERT_TRUE(rt) << rt.error().message();
  const std::string url = (*rt)->BaseURL() + "/detect";
  struct Case {
    std::string body;
    // Otherwise the start of the text after "bad request: "; "only " therefore matches any message
    // that begins with that word.
    std::string problem;  // "" for a request that is served
  } cases[] = {
      {R"({"texts":["Ana Ruiz"],"labels":["person"],"threshold":0.35})", ""},
      {R"({"texts":[],"labels":["person","city"],"threshold":0})", ""},
      {R"({"texts":["Ana Ruiz"],"threshold":0.35})", "missing \"labels\""},
      {R"({"texts":["Ana Ruiz"],"labels":["person"]})", "missing \"threshold\""},
      {R"({"labels":["person"],"threshold":0.35})", "missing \"texts\""},
      {R"({"texts":["a"],"labels":["person"],"threshold":0.35,"top_k":3})", "only "},
      {R"({"texts":"Ana Ruiz","labels":["person"],"threshold":0.35})", "\"texts\" must be"},
      {R"({"texts":[1],"labels":["person"],"threshold":0.35})", "\"texts\" must be"},
      {R"({"texts":["a"],"labels":[],"threshold":0.35})", "\"labels\" must be"},
      {R"({"texts":["a"],"labels":[null],"threshold":0.35})", "\"labels\" must be"},
      {R"({"texts":["a"],"labels":["person"],"threshold":"0.35"})", "\"threshold\" must be"},
      {R"({"texts":["a"],"labels":["person"],"threshold":1.5})", "\"threshold\" must be"},
      {R"(["a"])", "the body must be a JSON object"},
      {"texts=a", "the body must be a JSON object"},
  };
  for (const Case& c : cases) {
    auto [status, body] = Post(url, "application/json", c.body);
    if (c.problem.empty()) {
      EXPECT_EQ(status, 200) << c.body << ": " << body;
      continue;
    }
    EXPECT_EQ(status, 400) << c.body;
    EXPECT_EQ(body.rfind("bad request: " + c.problem, 0), 0u) << c.body << ": " << body;
  }
  // This body was served with 200 above, so the content type alone accounts for the refusal.
  auto [status, body] = Post(url, "text/plain", cases[0].body);
  EXPECT_EQ(status, 400);
  EXPECT_EQ(body, "bad request: Content-Type must be application/json");
  (*rt)->Stop();
}

TEST(Sidecar, StartFailures) {
  // Only the never-ready case is about the time limit; the others get a limit
  // no loaded machine reaches, so their own failure is what ends the wait.
  struct Case {
    const char* fault;
    std::chrono::milliseconds limit;
    std::string want;
  } cases[] = {
      {"exit-before-ready", 10min, "velisk-ner exited before readiness"},
      {"bad-port", 10min, "velisk-ner port \"abc\": invalid number"},
      {"never-ready", 300ms, "velisk-ner readiness timed out after 300ms"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so no fault carries over to the next.
    ModelDir dir;
    dir.Write("standin-fault", c.fault);
    auto start = std::chrono::steady_clock::now();
    auto rt = StartSidecar(base::Background(), NER_STANDIN, dir.str(), 0.5, c.limit);
    ASSERT_FALSE(rt) << c.fault;
    EXPECT_EQ(rt.error().message(), c.want) << c.fault;
    // The short limit, not the default minute, ended the never-ready wait.
    if (c.limit < 1s) {
      // 50 seconds leaves a slow machine ample room past 300ms and still lies below the default
      // minute.
      EXPECT_LT(std::chrono::steady_clock::now() - start, 50s);
    }
  }
  auto missing = StartSidecar(base::Background(), "/nonexistent/velisk-ner", "/tmp", 0.5);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "velisk-ner binary not found at /nonexistent/velisk-ner: stat /nonexistent/velisk-ner: "
            "No such file or directory");
}

TEST(Sidecar, JunkBeforeReadyAndCancelledStart) {
  ModelDir dir;
  // Output ahead of the ready line must be passed over, not taken as a failed start.
  dir.Write("standin-fault", "junk-before-ready");
  auto rt = StartSidecar(base::Background(), NER_STANDIN, dir.str(), 0.25);
  ASSERT_TRUE(rt) << rt.error().message();
  (*rt)->Stop();

  ModelDir slow;
  slow.Write("standin-fault", "never-ready");
  // No start limit is passed, so the 100ms context runs out long before the default one. The error
  // must be the context's own, not the readiness time-out.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 100ms);
  auto cancelled = StartSidecar(ctx, NER_STANDIN, slow.str(), 0.25);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message(), "context deadline exceeded");
  cancel();
}

TEST(Sidecar, ClientErrors) {
  struct Case {
    const char* fault;
    std::string want_prefix;
  } cases[] = {
      {"status-500", "velisk-ner /detect: status 500"},
      {"invalid-json", "decode velisk-ner reply: parse json: "},
  };
  for (const auto& c : cases) {
    ModelDir dir;
    dir.Write("standin-fault", c.fault);
    auto rt = StartSidecar(base::Background(), NER_STANDIN, dir.str(), 0.35);
    // Both faults leave the start intact and show only in the reply to /detect.
    ASSERT_TRUE(rt) << rt.error().message();
    auto res = NewNERClient((*rt)->BaseURL(), 0.35).Detect(base::Background(), {"Ana Ruiz"});
    ASSERT_FALSE(res) << c.fault;
    EXPECT_EQ(res.error().message().rfind(c.want_prefix, 0), 0u) << res.error().message();
  }
  // No texts: no request, no error, even with no sidecar at all.
  auto none = NewNERClient("http://127.0.0.1:1", 0.35).Detect(base::Background(), {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(Sidecar, CancelledRequestEndsWithTheContext) {
  ModelDir dir;
  // The stand-in answers after ten minutes; only the context can end the call.
  dir.Write("standin-fault", "slow 600000");
  auto rt = StartSidecar(base::Background(), NER_STANDIN, dir.str(), 0.35);
  ASSERT_TRUE(rt);
  // Created after the start has succeeded, so the 100ms are spent on the request alone.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 100ms);
  auto res = NewNERClient((*rt)->BaseURL(), 0.35).Detect(ctx, {"Ana Ruiz"});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "lite: NER sidecar unreachable: context deadline exceeded");
  cancel();
}

TEST(Sidecar, HeavyStderrNeverBlocksTheSidecar) {
  ModelDir dir;
  dir.Write("standin-fault", "heavy-stderr");
  auto rt = StartSidecar(base::Background(), NER_STANDIN, dir.str(), 0.35);
  ASSERT_TRUE(rt);
  auto client = NewNERClient((*rt)->BaseURL(), 0.35);
  // If nobody drained the sidecar's stderr, its writes would block once the pipe was full and a
  // call would hang, as this context has no deadline. Several calls give the output time to pile
  // up.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.Detect(base::Background(), {"Ana Ruiz"}));
}

TEST(Assets, PresenceAndStamp) {
  ModelDir dir;
  EXPECT_FALSE(NERAssetsPresent(dir.str()));
  // One byte is enough: presence depends on each file being there and not empty, not on what it
  // holds.
  for (const auto& a : Assets()) dir.Write(a.Name, "x");
  EXPECT_TRUE(NERAssetsPresent(dir.str()));
  dir.Write("ner-case.txt", "");  // an empty file is an interrupted copy
  EXPECT_FALSE(NERAssetsPresent(dir.str()));
  EXPECT_EQ(Assets().size(), 4u);
  EXPECT_EQ(Assets()[0].Name, "ner.onnx");
  // The model shipped in the repository is complete.
  EXPECT_TRUE(NERAssetsPresent(VELISK_SOURCE_DIR "/data/ner"));

  // Model files do not count here: this folder has no stamp, while the nested one below passes
  // with nothing but its stamp.
  EXPECT_FALSE(AssetsPresent(dir.str()));
  // Neither level exists yet, so WriteStamp has to create the parents too.
  std::string nested = (dir.path() / "a" / "lite").string();
  ASSERT_TRUE(WriteStamp(nested));
  EXPECT_TRUE(AssetsPresent(nested));
  std::ifstream in(StampPath(nested));
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "ok\n");
}

}  // namespace
}  // namespace velisk::lite

#include "llama/runtime.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/file.h"
#include "llama/client.h"
#include "test_http.h"

namespace velisk::llama {
namespace {

using chat::ChatRequest;
using chat::ChatResult;
using chat::ContextExceededError;

namespace fs = std::filesystem;

// Sets an environment variable for the stand-in for one test.
class ScopedEnv {
 public:
  // Keeps the pointer and not a copy, so the name has to outlive the object; the string literals
  // used here do. The destructor unsets the variable and does not bring back a value from before.
  ScopedEnv(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  const char* name_;
};

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run side by side out of each other's folders.
    dir_ = fs::temp_directory_path() / ("velisk-runtime-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "models");
    model_ = (dir_ / "models" / "m.gguf").string();
    mmproj_ = (dir_ / "models" / "m-mmproj.gguf").string();
    std::ofstream(model_) << "GGUF";
    std::ofstream(mmproj_) << "GGUF";
    // The folder is not created here: Start has to make it, except in the tests that put an old
    // log there first.
    log_dir_ = (dir_ / "app").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Builds a runtime without starting it, so a test can still set the budget, the health limit or
  // the context for the first spawn.
  std::unique_ptr<Runtime> New(bool with_mmproj = false) {
    return Runtime::NewWithMmproj(VELISK_LLAMA_STANDIN, model_, with_mmproj ? mmproj_ : "");
  }
  // A log that cannot be read gives an empty string, so SpawnArgs then reports no spawns.
  std::string Log() { return base::ReadFile(log_dir_ + "/llama-server.log").value_or(""); }
  // The arguments of every spawn, from the stand-in's first line.
  std::vector<std::string> SpawnArgs() {
    std::vector<std::string> out;
    std::istringstream in(Log());
    std::string line;
    while (std::getline(in, line)) {
      // The prefix is 28 characters long, so substr(28) leaves the bare argument list.
      if (line.starts_with("velisk-llama-standin: args: ")) out.push_back(line.substr(28));
    }
    return out;
  }
  // Builds a new client per call, so it uses the address and key that the runtime has at that
  // moment, also after a respawn.
  ChatResult Ask(Runtime& rt, const std::string& text, bool with_key = true) {
    auto client = NewClient(rt.BaseURL());
    if (with_key) client->api_key = rt.APIKey();
    ChatRequest req;
    req.messages = {{"user", text}};
    return client->Chat(base::Background(), req);
  }

  fs::path dir_;
  std::string model_, mmproj_, log_dir_;
  // As a member it is set before SetUp runs and stays until after TearDown, so it covers the
  // children that the test body spawns.
  ScopedEnv load_{"VELISK_LLAMA_STANDIN_LOAD_MS", "300"};
};

TEST(RuntimeSizes, NeededContext) {
  // The floor is 32768 and the ceiling 131072; between them the need is rounded up to a multiple
  // of 4096. 32769 gives 36864, while 131073 stays at 131072.
  const std::vector<std::pair<int64_t, int64_t>> cases = {
      {0, 32768},      {1000, 32768},   {32767, 32768},   {32768, 32768},
      {32769, 36864},  {131072, 131072}, {131073, 131072}, {1000000, 131072}};
  for (auto [tokens, need] : cases) EXPECT_EQ(NeededContext(tokens), need) << tokens;
}

TEST(RuntimeSockets, OwnershipIsReadFromProc) {
  testing::TestHTTPServer s;
  s.Start();
  EXPECT_TRUE(ListeningSocketOwnedBy(::getpid(), s.port()));
  base::ProcessOptions opt;
  opt.path = "/bin/sleep";
  opt.args = {"5"};
  auto other = base::Process::Start(opt);
  ASSERT_TRUE(other.has_value());
  // The port does have a listener, but it belongs to this process and not to the sleeping child:
  // the owner must match the pid.
  EXPECT_FALSE(ListeningSocketOwnedBy((*other)->pid(), s.port()));
  (*other)->Stop(std::chrono::milliseconds(0));
  auto free = FreePort();
  ASSERT_TRUE(free.has_value());
  EXPECT_FALSE(ListeningSocketOwnedBy(::getpid(), *free));
}

TEST_F(RuntimeTest, StartsWithTheExactArgumentsAndAPrivateKey) {
  auto rt = New();
  EXPECT_EQ(rt->BaseURL(), "");
  rt->SetReasoningBudget(2048);
  ASSERT_TRUE(rt->Start(base::Background(), log_dir_).has_value());
  EXPECT_TRUE(rt->IsAlive());
  std::string url = rt->BaseURL();
  ASSERT_TRUE(url.starts_with("http://127.0.0.1:"));
  // The scheme, host and colon take 17 characters; the rest is the port.
  std::string port = url.substr(17);
  ASSERT_EQ(SpawnArgs().size(), 1u);
  // Compares the whole line, so adding, dropping or reordering an argument in the runtime fails
  // here. The port comes from BaseURL, which ties the address handed out to the one the child was
  // given.
  EXPECT_EQ(SpawnArgs()[0], "-m " + model_ + " --host 127.0.0.1 --port " + port +
                                " -c 32768 --n-gpu-layers 99 --jinja --parallel 1 --reasoning-budget 2048");
  EXPECT_EQ(rt->APIKey().size(), 48u);

  ChatResult ok = Ask(*rt, "hi there");
  ASSERT_TRUE(ok.ok()) << ok.error->message();
  EXPECT_EQ(ok.content, "echo: hi there");
  ChatResult refused = Ask(*rt, "hi", false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error->message(), "chat api 401: Invalid API Key");

  struct stat st {};
  ASSERT_EQ(::stat((log_dir_ + "/llama-server.log").c_str(), &st), 0);
  // The owner may read and write the log, and nobody else may.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second Start leaves the running server alone.
  pid_t pid = rt->ChildPID();
  ASSERT_TRUE(rt->Start(base::Background(), log_dir_).has_value());
  EXPECT_EQ(rt->ChildPID(), pid);

  ASSERT_TRUE(rt->Stop().has_value());
  EXPECT_FALSE(rt->IsAlive());
  // Stop clears the address, unlike a crash, after which it stays.
  EXPECT_EQ(rt->BaseURL(), "");
  ASSERT_TRUE(rt->Start(base::Background(), log_dir_).has_value());
  // Both runs are found in one log, so a new Start adds to the file instead of emptying it.
  EXPECT_EQ(SpawnArgs().size(), 2u);
  EXPECT_TRUE(Ask(*rt, "again").ok());
}

TEST_F(RuntimeTest, MissingFilesAreNamed) {
  auto no_bin = Runtime::NewWithMmproj((dir_ / "nope").string(), model_, "");
  auto st = no_bin->Start(base::Background(), log_dir_);
  ASSERT_FALSE(st.has_value());
  // The system's reason follows the path, so just the front is compared: rfind with position 0
  // matches there or not at all.
  EXPECT_EQ(st.error().message().rfind("llama-server binary not found at " + (dir_ / "nope").string() + ": ", 0), 0u);

  auto no_model = Runtime::NewWithMmproj(VELISK_LLAMA_STANDIN, (dir_ / "x.gguf").string(), "");
  st = no_model->Start(base::Background(), log_dir_);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message().rfind("model not found at " + (dir_ / "x.gguf").string() + ": ", 0), 0u);
}

TEST_F(RuntimeTest, ChildThatExitsGivesThisRunsLogTail) {
  fs::create_directories(log_dir_);
  {
    std::ofstream old(log_dir_ + "/llama-server.log");
    // The new run writes after these lines, so a tail cut from the end of the file without regard
    // to where this run began could pick them up.
    for (int i = 0; i < 30; ++i) old << "earlier run line " << i << "\n";
  }
  struct Case {
    const char* mode;
    std::vector<std::string> starts;
  };
  // An exit right away can be noticed just after the spawn or during the wait for health, and
  // timing decides which, so exit-now accepts both messages.
  const std::vector<Case> cases = {
      {"exit-now", {"llama-server exited immediately (exit status 1) — log tail:\n",
                    "llama-server exited during startup (exit status 1) — log tail:\n"}},
      {"exit-during-start", {"llama-server exited during startup (exit status 1) — log tail:\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ScopedEnv mode("VELISK_LLAMA_STANDIN_MODE", c.mode);
    auto rt = New();
    auto st = rt->Start(base::Background(), log_dir_);
    ASSERT_FALSE(st.has_value());
    const std::string& msg = st.error().message();
    bool matched = false;
    for (const auto& s : c.starts) matched |= msg.rfind(s, 0) == 0;
    EXPECT_TRUE(matched) << msg;
    EXPECT_EQ(msg.find("earlier run"), std::string::npos) << msg;
    EXPECT_NE(msg.find("as asked"), std::string::npos) << msg;
    // One line feed belongs to the heading, which leaves at most 19 for the log lines.
    EXPECT_LE(std::count(msg.begin(), msg.end(), '\n'), 20);
    EXPECT_FALSE(rt->IsAlive());
  }
}

TEST_F(RuntimeTest, NeverHealthyFailsAfterTheLimitAndStopsTheChild) {
  ScopedEnv mode("VELISK_LLAMA_STANDIN_MODE", "never-healthy");
  auto rt = New();
  // Shortens the wait; 1200 ms appears in the message as 1.2s.
  rt->SetHealthLimitForTest(std::chrono::milliseconds(1200));
  auto st = rt->Start(base::Background(), log_dir_);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message().rfind(
                "llama-server did not become healthy within 1.2s — log tail:\n", 0),
            0u)
      << st.error().message();
  EXPECT_FALSE(rt->IsAlive());
  // A later Start does not report success with an unhealthy server either.
  EXPECT_FALSE(rt->Start(base::Background(), log_dir_).has_value());
}

TEST_F(RuntimeTest, CancelledContextEndsTheWait) {
  ScopedEnv mode("VELISK_LLAMA_STANDIN_MODE", "never-healthy");
  auto rt = New();
  // The server stays unhealthy and the health limit is not shortened here, so it is the 700 ms
  // deadline that has to end the wait.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::milliseconds(700));
  auto st = rt->Start(ctx, log_dir_);
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(base::Is(st.error(), base::ErrDeadlineExceeded));
}

TEST_F(RuntimeTest, ProjectorFailureRestartsTextOnly) {
  ScopedEnv mode("VELISK_LLAMA_STANDIN_MODE", "mmproj-fail");
  auto rt = New(true);
  EXPECT_TRUE(rt->VisionEnabled());
  ASSERT_TRUE(rt->Start(base::Background(), log_dir_).has_value());
  EXPECT_FALSE(rt->VisionEnabled());
  auto args = SpawnArgs();
  // Two spawns for one Start: the first passed the projector and failed, the second went without
  // it and came up.
  ASSERT_EQ(args.size(), 2u);
  EXPECT_TRUE(args[0].ends_with(" --mmproj " + mmproj_));
  EXPECT_EQ(args[1].find("--mmproj"), std::string::npos);
  // Later spawns never pass the projector again.
  ASSERT_TRUE(rt->EnsureContext(base::Background(), 40000).value());
  // 40000 tokens do not fit the 32768 in use, so EnsureContext made a third spawn, and back() is
  // its argument list.
  EXPECT_EQ(SpawnArgs().back().find("--mmproj"), std::string::npos);
}

TEST_F(RuntimeTest, MarkerOfAnEarlierRunIsIgnored) {
  fs::create_directories(log_dir_);
  // An old failure line must not count against the new run, or vision would be switched off
  // although the projector loads.
  std::ofstream(log_dir_ + "/llama-server.log") << "clip: Failed to load CLIP model\n";
  auto rt = New(true);
  ASSERT_TRUE(rt->Start(base::Background(), log_dir_).has_value());
  EXPECT_TRUE(rt->VisionEnabled());
  EXPECT_TRUE(SpawnArgs()[0].ends_with(" --mmproj " + mmproj_));
}

TEST_F(RuntimeTest, ContextGrowsByRestartingOnTheSamePort) {
  auto rt = New();
  EXPECT_FALSE(rt->EnsureContext(base::Background(), 40000).value());  // stored for the first spawn
  // 40000 rounded up to a multiple of 4096 is 40960.
  EXPECT_EQ(rt->CtxTokens(), 40960);
  ASSERT_TRUE(rt->Start(base::Background(), log_dir_).has_value());
  EXPECT_NE(SpawnArgs()[0].find(" -c 40960 "), std::string::npos);
  std::string url = rt->BaseURL();
  pid_t pid = rt->ChildPID();

  // A prompt over the window is refused by the server as too large.
  ChatResult big = Ask(*rt, std::string(200000, 'a'));
  ASSERT_FALSE(big.ok());
  const auto* ce = big.error->As<ContextExceededError>();
  ASSERT_NE(ce, nullptr);
  EXPECT_EQ(ce->n_ctx, 40960);

  // A smaller need neither shrinks the window nor touches the child.
  EXPECT_FALSE(rt->EnsureContext(base::Background(), 1000).value());
  EXPECT_EQ(rt->ChildPID(), pid);
  auto grown = rt->EnsureContext(base::Background(), ce->prompt_tokens + 1024);
  ASSERT_TRUE(grown.has_value()) << grown.error().message();
  EXPECT_TRUE(*grown);
  // 53248 is 13 * 4096, so the prompt count plus 1024 has to lie above 49152: the server must have
  // counted at least 48129 tokens.
  EXPECT_EQ(rt->CtxTokens(), 53248);
  EXPECT_EQ(rt->BaseURL(), url);
  EXPECT_NE(rt->ChildPID(), pid);
  EXPECT_NE(SpawnArgs().back().find(" -c 53248 "), std::string::npos);
  EXPECT_TRUE(Ask(*rt, std::string(200000, 'a')).ok());  // the key is kept across respawns
}

TEST_F(RuntimeTest, RestartBringsACrashedServerBack) {
  // The child answers one request and dies on the second.
  ScopedEnv mode("VELISK_LLAMA_STANDIN_MODE", "crash-after=1");
  auto rt = New();
  ASSERT_TRUE(rt->Start(base::Background(), log_dir_).has_value());
  pid_t pid = rt->ChildPID();
  ASSERT_TRUE(rt->Restart(base::Background()).has_value());  // alive: left alone
  EXPECT_EQ(rt->ChildPID(), pid);

  EXPECT_TRUE(Ask(*rt, "one").ok());
  ChatResult crashed = Ask(*rt, "two");
  ASSERT_FALSE(crashed.ok());
  EXPECT_NE(crashed.error->message().find("EOF"), std::string::npos) << crashed.error->message();
  // The crash is seen once the child is reaped; a loaded machine may take a while.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
       rt->IsAlive() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(rt->IsAlive());
  EXPECT_NE(rt->BaseURL(), "");  // the address stays while exited

  std::string url = rt->BaseURL();
  ASSERT_TRUE(rt->Restart(base::Background()).has_value());
  EXPECT_EQ(rt->BaseURL(), url);
  // The mode is still set for the new child, which again has one good answer to give: this one.
  EXPECT_TRUE(Ask(*rt, "three").ok());
}

TEST_F(RuntimeTest, StandinRefusesUnknownFlags) {
  base::ProcessOptions opt;
  opt.path = VELISK_LLAMA_STANDIN;
  opt.args = {"-m", model_, "--host", "127.0.0.1", "--port", "1", "-c", "10", "--flash-attn"};
  opt.stderr_mode = base::Stdio::kNull;
  auto p = base::Process::Start(opt);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ((*p)->Wait().code, 2);
}

}  // namespace
}  // namespace velisk::llama

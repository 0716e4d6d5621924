// Supervisor of the local llama-server child process.
//
//   auto rt = Runtime::NewWithMmproj(bin, model_path, mmproj_path_or_empty);
//   rt->SetReasoningBudget(512);
//   if (auto st = rt->Start(ctx, app_dir); !st) { ... "server.error" ... }
//   auto client = NewClient(rt->BaseURL());
//   client->api_key = rt->APIKey();
//   ...
//   rt->EnsureContext(ctx, prompt_tokens + max_tokens + 1024);   // on ContextExceededError
//   rt->Restart(ctx);                                             // on a connection error
//   rt->Stop();
//
// The child listens on a free port of 127.0.0.1 and takes a random API key
// (new for every Start) from its environment, so only we can talk to it;
// after it answers "/health" we check that the listening socket is the
// child's own. Its output is appended to "llama-server.log" (mode 0600) in
// the log folder. When the multimodal projector fails to load, the server
// is started once more without it. One mutex guards the state; it is never
// held during a health wait (up to 120 s).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/process.h"

namespace velisk::llama {

inline constexpr int64_t kMinContext = 32768;
inline constexpr int64_t kContextStep = 4096;
inline constexpr int64_t kMaxContext = 131072;
inline constexpr int64_t kDefaultReasoningBudget = 512;
inline constexpr const char* kLogFileName = "llama-server.log";

// The context size that holds tokens: at least 32768, a multiple of 4096,
// at most 131072.
int64_t NeededContext(int64_t tokens);

// A free TCP port of 127.0.0.1 at this moment.
base::Result<int> FreePort();

// True when the TCP socket listening on 127.0.0.1:port is open in process pid.
bool ListeningSocketOwnedBy(pid_t pid, int port);

class Runtime {
 public:
  static std::unique_ptr<Runtime> NewWithMmproj(std::string binary, std::string model_path,
                                                std::string mmproj_path);
  ~Runtime();

  void SetReasoningBudget(int64_t tokens);
  base::Status Start(const base::Context& ctx, const std::string& log_dir);
  // Grows the context to hold tokens; true when the server was restarted.
  base::Result<bool> EnsureContext(const base::Context& ctx, int64_t tokens);
  base::Status Restart(const base::Context& ctx);
  base::Status Stop();

  // "http://127.0.0.1:PORT" while started, else "".
  std::string BaseURL() const;
  // The key the client must send as a bearer token.
  std::string APIKey() const;
  bool VisionEnabled() const;
  int64_t CtxTokens() const;
  bool IsAlive() const;
  // The child's pid, or -1.
  pid_t ChildPID() const;

  // Test seam: the time a health wait may take (120 s).
  void SetHealthLimitForTest(std::chrono::milliseconds limit);

 private:
  Runtime() = default;
  base::Status SpawnLocked();
  void StopLocked();
  bool MmprojLoadFailedLocked() const;
  base::Status WaitHealthy(const base::Context& ctx);
  std::string LogTail(size_t n) const;
  std::string BaseURLLocked() const;

  std::string binary_, model_path_, mmproj_path_;
  mutable std::mutex mu_;
  std::shared_ptr<base::Process> cmd_;
  int port_ = 0;
  bool started_ = false;
  int log_fd_ = -1;
  std::string log_dir_;
  int64_t log_spawn_off_ = 0;
  int64_t ctx_size_ = kMinContext;
  int64_t reasoning_ = kDefaultReasoningBudget;
  bool disable_mmproj_ = false;
  std::string api_key_;
  std::chrono::milliseconds health_limit_{120000};
};

}  // namespace velisk::llama

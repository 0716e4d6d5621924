/*
 * Runs one llama-server child on a loopback port: launches it, waits until it is healthy, enlarges
 * its context, revives it after a crash and kills it. The Locked helpers expect mu_ to be held;
 * the public methods take it to change state and release it for WaitHealthy, so getters are not
 * blocked through a long model load. StopLocked keeps port, key, context size and projector
 * setting, so a following SpawnLocked serves the same address. Start comes first; EnsureContext
 * and Restart then replace the child as needed.
 */
#include "llama/runtime.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/file.h"
#include "base/log.h"
#include "base/random.h"
#include "base/time.h"
#include "net/http_client.h"

extern char** environ;

namespace velisk::llama {

namespace log = base::log;
using base::Error;
using base::Fail;
using base::Status;
using namespace std::chrono_literals;

namespace {

// Searched for in the server log, case included, to tell a bad projector from other failures. A
// failure worded differently gets no text-only retry from Start.
constexpr std::array<std::string_view, 4> kMmprojMarkers = {
    "failed to load multimodal model", "Failed to load CLIP model", "unknown projector type",
    "mtmd_init_from_file: error"};
constexpr size_t kTailLines = 20;
constexpr auto kPollInterval = 500ms;
// How long Restart waits for a server that is going down before it takes
// the server for alive.
constexpr auto kExitGrace = 2000ms;

// The environment variable llama-server reads its API key from; an argument
// would show the key to every local user in the process list.
constexpr std::string_view kAPIKeyEnv = "LLAMA_API_KEY";

std::string NewKey() {
  unsigned char raw[24];
  base::SecureRandom(raw, sizeof raw);
  std::string out;
  // Two digits for each byte, so 10 gives 0a and the key is 48 characters long whatever the bytes
  // are.
  for (unsigned char b : raw) out += fmt::format("{:02x}", b);
  return out;
}

base::Status MustExist(const std::string& path, std::string_view what) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return base::Failf("{} {}: {}", what, path, base::ErrnoError("stat " + path, errno).message());
  }
  return base::Ok();
}

// The inodes of sockets listening on port (IPv4 or IPv6, loopback or any).
std::vector<std::string> ListeningInodes(int port) {
  std::vector<std::string> out;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
      ls >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
      size_t colon = local.rfind(':');
      // State 0A is the kernel's code for a listening socket; connections on the same port are
      // passed over.
      if (colon == std::string::npos || state != "0A") continue;
      // The port is hexadecimal in these tables: a local field ending in :1F90 means 8080.
      if (std::stoi(local.substr(colon + 1), nullptr, 16) != port) continue;
      out.push_back(inode);
    }
  }
  return out;
}

}  // namespace

// Rounds up to a whole step: if the step were 1000, 2001 tokens would give 3000 and 2000 would
// stay 2000. The result is capped at kMaxContext, so it can be smaller than tokens.
int64_t NeededContext(int64_t tokens) {
  if (tokens < kMinContext) return kMinContext;
  int64_t n = (tokens + kContextStep - 1) / kContextStep * kContextStep;
  return std::min(n, kMaxContext);
}

// Binding to port 0 lets the kernel choose. The socket is closed again before returning, so
// another process may take the port before the server does; WaitHealthy checks the owner for that
// reason.
base::Result<int> FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(base::ErrnoError("listen tcp 127.0.0.1:0", errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    return Fail(base::ErrnoError("listen tcp 127.0.0.1:0", err));
  }
  int port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// Ties port to process by inode: the tcp tables give the inode of each listening socket, and the
// process shows its sockets as links like socket:[12345]. A descriptor directory that cannot be
// read counts as not owned.
bool ListeningSocketOwnedBy(pid_t pid, int port) {
  std::vector<std::string> inodes = ListeningInodes(port);
  if (inodes.empty()) return false;
  std::string dir = fmt::format("/proc/{}/fd", pid);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    char target[128];
    ssize_t n = ::readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    // The entries . and .. are no links and drop out here. readlink adds no terminating zero, so
    // the view below takes its length from n.
    if (n <= 0) continue;
    std::string_view link(target, static_cast<size_t>(n));
    for (const std::string& inode : inodes) {
      if (link == "socket:[" + inode + "]") found = true;
    }
  }
  ::closedir(d);
  return found;
}

// Stores the paths only; they are not looked at until a spawn. An empty mmproj_path means a
// text-only server.
std::unique_ptr<Runtime> Runtime::NewWithMmproj(std::string binary, std::string model_path,
                                                std::string mmproj_path) {
  std::unique_ptr<Runtime> r(new Runtime());
  r->binary_ = std::move(binary);
  r->model_path_ = std::move(model_path);
  r->mmproj_path_ = std::move(mmproj_path);
  return r;
}

// The child must not outlive its Runtime; it is killed without a grace period.
Runtime::~Runtime() { Stop(); }

// The budget is a command-line argument, so a running server keeps the old one until the next
// spawn.
void Runtime::SetReasoningBudget(int64_t tokens) {
  std::lock_guard lock(mu_);
  reasoning_ = tokens;
}

void Runtime::SetHealthLimitForTest(std::chrono::milliseconds limit) {
  std::lock_guard lock(mu_);
  health_limit_ = limit;
}

std::string Runtime::BaseURLLocked() const {
  return started_ ? fmt::format("http://127.0.0.1:{}", port_) : std::string();
}

std::string Runtime::BaseURL() const {
  std::lock_guard lock(mu_);
  return BaseURLLocked();
}

// Start makes a new key for each server it launches, so read the key again after a Start rather
// than keeping a copy.
std::string Runtime::APIKey() const {
  std::lock_guard lock(mu_);
  return api_key_;
}

bool Runtime::VisionEnabled() const {
  std::lock_guard lock(mu_);
  // A projector file that has gone missing is not passed to the server, so
  // images must not be sent either.
  return !mmproj_path_.empty() && !disable_mmproj_ && ::access(mmproj_path_.c_str(), F_OK) == 0;
}

int64_t Runtime::CtxTokens() const {
  std::lock_guard lock(mu_);
  return ctx_size_;
}

bool Runtime::IsAlive() const {
  std::lock_guard lock(mu_);
  // A wait of zero only polls: no exit status means still running. started_ alone would not do, as
  // it stays true after a crash until StopLocked runs.
  return started_ && cmd_ && !cmd_->WaitFor(0ms).has_value();
}

pid_t Runtime::ChildPID() const {
  std::lock_guard lock(mu_);
  return cmd_ ? cmd_->pid() : -1;
}

// Needs mu_ held and the former child stopped, since cmd_ and log_fd_ are overwritten. On failure
// these two and started_ stay as they were. Success means launched, not yet ready to answer.
Status Runtime::SpawnLocked() {
  if (auto st = MustExist(binary_, "llama-server binary not found at"); !st) return st;
  if (auto st = MustExist(model_path_, "model not found at"); !st) return st;
  // Chosen once and kept, so the base URL survives respawns; only Stop sets it back to 0.
  if (port_ == 0) {
    auto p = FreePort();
    if (!p) return Fail(p.error());
    port_ = *p;
  }
  std::error_code ec;
  std::filesystem::create_directories(log_dir_, ec);
  // An empty directory is refused by its own test, or the log would land in the working directory.
  if (ec || log_dir_.empty()) {
    return base::Failf("mkdir log dir: mkdir {}: {}", log_dir_,
                       ec ? ec.message() : std::string("no such file or directory"));
  }
  std::string log_path = (std::filesystem::path(log_dir_) / kLogFileName).string();
  int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return base::FailWrap("open log", base::ErrnoError("open " + log_path, errno));
  ::fchmod(fd, 0600);  // also for a log left by an older release
  struct stat st {};
  // The log is appended to across runs, so its size now marks where this run's output begins.
  // LogTail and MmprojLoadFailedLocked read from there.
  log_spawn_off_ = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;

  base::ProcessOptions opt;
  opt.path = binary_;
  opt.args = {"-m",     model_path_,        "--host",         "127.0.0.1", "--port",
              std::to_string(port_),        "-c",             std::to_string(ctx_size_),
              "--n-gpu-layers", "99",       "--jinja",        "--parallel", "1",
              "--reasoning-budget",         std::to_string(reasoning_)};
  // The same condition as in VisionEnabled; the two must change together, or images would go to a
  // server started without a projector.
  if (!mmproj_path_.empty() && !disable_mmproj_ && ::access(mmproj_path_.c_str(), F_OK) == 0) {
    opt.args.push_back("--mmproj");
    opt.args.push_back(mmproj_path_);
  }
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view kv(*e);
    // An inherited key is left out, so the child sees exactly one entry, the one added below.
    if (!kv.starts_with(std::string(kAPIKeyEnv) + "=")) env.emplace_back(kv);
  }
  env.push_back(fmt::format("{}={}", kAPIKeyEnv, api_key_));
  opt.env = std::move(env);
  opt.stdout_fd = fd;
  opt.stderr_fd = fd;
  auto proc = base::Process::Start(opt);
  if (!proc) {
    ::close(fd);
    return base::FailWrap("start llama-server", proc.error());
  }
  // Shared ownership lets WaitHealthy go on watching this child without the lock while StopLocked
  // drops cmd_.
  cmd_ = std::shared_ptr<base::Process>(std::move(*proc));
  // StopLocked closes the descriptor from now on; until here the failure path had to do it.
  log_fd_ = fd;
  started_ = true;
  return base::Ok();
}

void Runtime::StopLocked() {
  if (!started_ && !cmd_) return;
  // Stop sends SIGKILL through the pidfd: a reaped child is never signalled.
  if (cmd_) cmd_->Stop(0ms);
  if (log_fd_ >= 0) ::close(log_fd_);
  log_fd_ = -1;
  started_ = false;
  cmd_.reset();
}

// Has to run before the next SpawnLocked, which moves log_spawn_off_ past the output examined
// here.
bool Runtime::MmprojLoadFailedLocked() const {
  if (log_dir_.empty()) return false;
  std::ifstream in(std::filesystem::path(log_dir_) / kLogFileName, std::ios::binary);
  if (!in) return false;
  in.seekg(log_spawn_off_);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::string_view m : kMmprojMarkers) {
    if (text.find(m) != std::string::npos) return true;
  }
  return false;
}

// Takes mu_ itself, so it must not be called with the lock held. The lock covers only the two
// copies, not the file read.
std::string Runtime::LogTail(size_t n) const {
  std::string dir;
  int64_t off = 0;
  {
    std::lock_guard lock(mu_);
    dir = log_dir_;
    off = log_spawn_off_;
  }
  if (dir.empty()) return "no log available";
  auto text = base::ReadFile((std::filesystem::path(dir) / kLogFileName).string());
  // Only this run's output: earlier runs may hold unrelated failures.
  std::string_view t;
  // substr throws for a start beyond the end, so a log that has become shorter than the offset is
  // treated as empty.
  if (text && static_cast<int64_t>(text->size()) > off) t = std::string_view(*text).substr(static_cast<size_t>(off));
  while (!t.empty() && t.back() == '\n') t.remove_suffix(1);
  if (t.empty()) return "log empty or unreadable";
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    size_t lf = t.find('\n', start);
    lines.push_back(t.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  // With 25 lines and n = 20, from is 5 and the last twenty are shown; with 20 or fewer, all of
  // them.
  size_t from = lines.size() > n ? lines.size() - n : 0;
  std::string out = "log tail:";
  for (size_t i = from; i < lines.size(); ++i) out.append("\n").append(lines[i]);
  return out;
}

// Call without mu_. It works on copies taken at the start, so if another thread stops or replaces
// the server meanwhile, this wait sees its own child exit and fails.
Status Runtime::WaitHealthy(const base::Context& ctx) {
  std::shared_ptr<base::Process> proc;
  std::string url;
  int port = 0;
  std::chrono::milliseconds limit;
  {
    std::lock_guard lock(mu_);
    proc = cmd_;
    url = BaseURLLocked() + "/health";
    port = port_;
    limit = health_limit_;
  }
  if (!proc) return Fail("llama-server is not running");
  // Limits each probe, so a server that accepts but does not answer cannot hold the loop far
  // beyond the deadline.
  auto http = net::HttpClient::New({.timeout = 2s});
  auto deadline = std::chrono::steady_clock::now() + limit;
  auto exited = [&](std::string_view how, const base::ExitStatus& st) {
    return Fail(fmt::format("llama-server exited {} ({}) — {}", how, st.String(), LogTail(kTailLines)));
  };
  while (true) {
    if (auto err = ctx.Err()) return Fail(*err);
    if (auto st = proc->WaitFor(0ms)) return exited("immediately", *st);
    if (std::chrono::steady_clock::now() > deadline) {
      return base::Failf("llama-server did not become healthy within {} — {}",
                         base::FormatDuration(limit), LogTail(kTailLines));
    }
    net::Request req;
    req.url = url;
    if (auto resp = http->Do(ctx, req)) {
      (*resp)->ReadUpTo(1u << 20);
      if ((*resp)->status() == 200) {
        // Status 200 proves only that something answers on this port. The listening socket must
        // belong to this child, as another program may have bound the port first.
        if (!ListeningSocketOwnedBy(proc->pid(), port)) {
          return base::Failf(
              "llama-server port {} is held by another process — refusing to send documents to it",
              port);
        }
        return base::Ok();
      }
    }
    auto pause_end = std::chrono::steady_clock::now() + kPollInterval;
    while (true) {
      if (auto err = ctx.Err()) return Fail(*err);
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(pause_end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      // The pause is spent waiting on the child in slices of at most 50 ms, so an exit ends it at
      // once and a cancelled context is noticed soon after.
      if (auto st = proc->WaitFor(std::min<std::chrono::milliseconds>(left, 50ms))) {
        return exited("during startup", *st);
      }
    }
  }
}

Status Runtime::Start(const base::Context& ctx, const std::string& log_dir) {
  {
    std::unique_lock lock(mu_);
    if (started_) {
      // A live server keeps its key and log directory; the log_dir argument has no effect in this
      // case.
      if (cmd_ && !cmd_->WaitFor(0ms).has_value()) {
        // Running: success only once it answers its health check.
        lock.unlock();
        return WaitHealthy(ctx);
      }
      StopLocked();  // exited on its own: start it anew
    }
    log_dir_ = log_dir;
    if (ctx_size_ <= 0) ctx_size_ = kMinContext;
    api_key_ = NewKey();
    if (auto st = SpawnLocked(); !st) return st;
  }
  Status first = WaitHealthy(ctx);
  if (first) return first;
  {
    std::lock_guard lock(mu_);
    // Only a projector that was in use and whose failure shows in the log earns a second try. The
    // log is examined before the respawn starts a new section.
    if (mmproj_path_.empty() || disable_mmproj_ || !MmprojLoadFailedLocked()) {
      StopLocked();
      return first;
    }
    log::Warn("llama-server: multimodal projector failed to load; restarting text-only (vision disabled)",
              {{"mmproj", mmproj_path_}});
    // No method here clears this again, so VisionEnabled stays false and later spawns are
    // text-only too.
    disable_mmproj_ = true;
    StopLocked();
    if (auto st = SpawnLocked(); !st) {
      return Fail(base::WithCause(fmt::format("restart without mmproj failed: {} (original failure: {})",
                                              st.error().message(), first.error().message()),
                                  st.error()));
    }
  }
  Status second = WaitHealthy(ctx);
  if (!second) {
    std::lock_guard lock(mu_);
    StopLocked();
  }
  return second;
}

// True means the server was restarted with a larger context and is healthy; a replaced server
// loses its requests in flight. False means the present size is enough or nothing is started, in
// which case the larger size is kept for the next start. The context is never shrunk below a size
// that worked.
base::Result<bool> Runtime::EnsureContext(const base::Context& ctx, int64_t tokens) {
  int64_t need = NeededContext(tokens);
  int64_t old_size = 0;
  {
    std::unique_lock lock(mu_);
    if (!started_) {
      if (need > ctx_size_) ctx_size_ = need;
      return false;
    }
    if (need <= ctx_size_) return false;
    old_size = ctx_size_;
    StopLocked();
    ctx_size_ = need;
    if (auto st = SpawnLocked(); !st) {
      // Growing failed, so the old size is put back and a server started with it, leaving the
      // caller something to work with.
      ctx_size_ = old_size;
      if (auto again = SpawnLocked(); !again) {
        return Fail(base::WithCause(
            fmt::format("grow context to {} failed: {}; restart at {} also failed: {}", need,
                        st.error().message(), old_size, again.error().message()),
            st.error()));
      }
      // Not under the lock from here: the health wait can take long.
      lock.unlock();
      (void)WaitHealthy(ctx);
      // Still an error even if the old size came up again, because the room asked for is not
      // there.
      return Fail(base::Wrap(fmt::format("could not grow context to {} tokens", need), st.error()));
    }
  }
  Status health = WaitHealthy(ctx);
  if (health) {
    log::Info("llama context resized", {{"ctx_tokens", need}});
    return true;
  }
  {
    std::lock_guard lock(mu_);
    StopLocked();
    ctx_size_ = old_size;
    if (auto st = SpawnLocked(); !st) {
      return Fail(base::WithCause(fmt::format("context grow to {} unhealthy ({}) and fallback restart failed: {}",
                                              need, health.error().message(), st.error().message()),
                                  st.error()));
    }
  }
  (void)WaitHealthy(ctx);
  return Fail(base::Wrap(fmt::format("could not grow context to {} tokens (server unhealthy)", need),
                         health.error()));
}

// Reuses port, context size and log directory, so clients can go on with the same base URL. A
// child found alive is left as it is, without a health check.
Status Runtime::Restart(const base::Context& ctx) {
  {
    std::lock_guard lock(mu_);
    // A server that just crashed may still be exiting when its client sees
    // the connection fail: it is taken for alive only after a grace period.
    if (started_ && cmd_ && !cmd_->WaitFor(kExitGrace).has_value()) return base::Ok();
    if (started_) StopLocked();
    log::Warn("llama-server restarting after crash", {{"ctx_tokens", ctx_size_}});
    // The key is empty only before the first Start or after Stop; after a crash the old one stays
    // valid for its holders.
    if (api_key_.empty()) api_key_ = NewKey();
    if (auto st = SpawnLocked(); !st) return base::FailWrap("restart llama-server", st.error());
  }
  return WaitHealthy(ctx);
}

// Port and key are dropped, so the next Start picks new ones. Context size and the projector
// setting remain.
Status Runtime::Stop() {
  std::lock_guard lock(mu_);
  StopLocked();
  port_ = 0;
  api_key_.clear();
  return base::Ok();
}

}  // namespace velisk::llama

/*
 * Starts the sidecar program, learns its port from its standard output, and ends it on request.
 * StartSidecar launches the process and three detached threads: one logs standard error, one waits
 * for the exit, and one reads standard output and hands the port over through a ReadySlot. The
 * threads share ownership of the process and of the slot or exit event they use, and never touch
 * the SidecarRuntime, so it can be destroyed while they still run. Stop kills the process and
 * waits on the exit event that the second thread sets.
 */
#include "lite/ner/sidecar.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "base/file.h"
#include "base/log.h"
#include "base/process.h"
#include "base/time.h"

namespace velisk::lite {

using base::Error;
using base::Result;

// A one-way latch: once set it stays set, so a wait that begins after the exit returns at once.
struct SidecarRuntime::ExitEvent {
  std::mutex mu;
  std::condition_variable cv;
  bool set = false;

  void Set() {
    {
      std::lock_guard lock(mu);
      set = true;
    }
    cv.notify_all();
  }
  bool WaitFor(std::chrono::milliseconds d) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, d, [&] { return set; });
  }
  bool IsSet() {
    std::lock_guard lock(mu);
    return set;
  }
};

namespace {

constexpr size_t kReadyLineMax = 64 * 1024;
constexpr size_t kStderrLineMax = 256 * 1024;
constexpr std::string_view kReadyPrefix = "VELISK_NER_READY port=";

// Reads one line at a time from a pipe. A line longer than max is reported
// as too long; ReadLine then skips to the next line feed.
class LineReader {
 public:
  LineReader(int fd, size_t max) : fd_(fd), max_(max) {}

  enum class Status { kLine, kTooLong, kEnd, kError };

  // Bytes from pos_ onward in buf_ are still unread, so one read can serve several calls. After
  // kTooLong the line is empty. A last line without a line feed is returned as kLine, and the next
  // call gives kEnd.
  Status ReadLine(std::string& line) {
    line.clear();
    bool too_long = false;
    for (;;) {
      size_t nl = buf_.find('\n', pos_);
      if (nl != std::string::npos) {
        if (!too_long) line.assign(buf_, pos_, nl - pos_);
        pos_ = nl + 1;
        return too_long ? Status::kTooLong : Status::kLine;
      }
      if (!too_long && buf_.size() - pos_ > max_) too_long = true;
      // The buffer holds no line feed here, so dropping it loses nothing of the following line.
      // Memory stays within max_ plus one 16 KiB chunk, however long the line grows.
      if (too_long) {
        buf_.clear();
        pos_ = 0;
      } else if (pos_ > 0) {
        buf_.erase(0, pos_);
        pos_ = 0;
      }
      char chunk[16384];
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Status::kError;
      if (n == 0) {
        if (too_long) return Status::kTooLong;
        if (buf_.size() > pos_) {
          line.assign(buf_, pos_, std::string::npos);
          buf_.clear();
          pos_ = 0;
          return Status::kLine;
        }
        return Status::kEnd;
      }
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  size_t max_;
  std::string buf_;
  size_t pos_ = 0;
};

// The readiness result: one slot, written once by the reader.
struct ReadySlot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Result<int>> result;

  // The first result wins and later ones are ignored, so the waiter cannot see it change.
  void Deliver(Result<int> r) {
    {
      std::lock_guard lock(mu);
      if (result) return;
      result = std::move(r);
    }
    cv.notify_all();
  }
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The whole trimmed text must be a number: "8080\r" gives 8080, while "8080x" is invalid. "0",
// "-1" and "70000" parse but fail the range test.
Result<int> ParsePort(std::string_view text) {
  std::string_view t = Trim(text);
  int port = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), port);
  if (ec != std::errc() || end != t.data() + t.size() || t.empty()) {
    return base::Failf("velisk-ner port \"{}\": invalid number", std::string(t));
  }
  if (port <= 0 || port > 65535) return base::Failf("velisk-ner port {}: out of range", port);
  return port;
}

// Reads standard output until the readiness line, delivers the port, then
// keeps draining so a chatty sidecar never blocks on a full pipe.
void ReadStdout(std::shared_ptr<base::Process> proc, std::shared_ptr<ReadySlot> slot) {
  LineReader reader(proc->stdout_fd(), kReadyLineMax);
  std::string line;
  bool ready = false;
  for (;;) {
    auto st = reader.ReadLine(line);
    if (st == LineReader::Status::kEnd || st == LineReader::Status::kError) break;
    if (ready) continue;
    if (st == LineReader::Status::kTooLong) {
      slot->Deliver(base::Fail("velisk-ner output: line too long"));
      ready = true;
      continue;
    }
    if (line.starts_with(kReadyPrefix)) {
      slot->Deliver(ParsePort(std::string_view(line).substr(kReadyPrefix.size())));
      ready = true;
    }
  }
  // Reports an early exit at once; otherwise StartSidecar would sit out its full timeout.
  if (!ready) slot->Deliver(base::Fail("velisk-ner exited before readiness"));
}

// Logs each diagnostic line; over-long lines are cut, never left unread.
void ForwardStderr(std::shared_ptr<base::Process> proc) {
  LineReader reader(proc->stderr_fd(), kStderrLineMax);
  std::string line;
  for (;;) {
    auto st = reader.ReadLine(line);
    if (st == LineReader::Status::kEnd || st == LineReader::Status::kError) return;
    if (st == LineReader::Status::kTooLong) line = "(line longer than 256 KiB left out)";
    base::log::Debug("velisk-ner", {{"line", line}});
  }
}

}  // namespace

Result<std::unique_ptr<SidecarRuntime>> StartSidecar(const base::Context& ctx,
                                                     const std::string& program,
                                                     const std::string& model_dir,
                                                     double threshold,
                                                     std::chrono::milliseconds readiness_timeout) {
  struct stat st;
  if (::stat(program.c_str(), &st) != 0) {
    return base::Fail(base::Wrap(fmt::format("velisk-ner binary not found at {}", program),
                                 base::ErrnoError("stat " + program, errno)));
  }
  base::ProcessOptions opt;
  opt.path = program;
  opt.args = {"--model-dir", model_dir, "--port", "0", "--threshold", fmt::format("{:.2f}", threshold)};
  opt.stdin_mode = base::Stdio::kPipe;
  opt.stdout_mode = base::Stdio::kPipe;
  opt.stderr_mode = base::Stdio::kPipe;
  // A bare name becomes a path in the current directory, the same file that stat looked at above.
  if (program.find('/') == std::string::npos) opt.path = "./" + program;  // never a PATH search
  auto started = base::Process::Start(opt);
  if (!started) return base::FailWrap("start velisk-ner", started.error());
  std::shared_ptr<base::Process> proc = std::move(*started);

  // Runs before the wait for readiness, so a sidecar that logs a lot while loading does not block
  // on a full pipe.
  std::thread(ForwardStderr, proc).detach();

  std::unique_ptr<SidecarRuntime> rt(new SidecarRuntime());
  rt->cmd_ = proc;
  rt->proc_done_ = std::make_shared<SidecarRuntime::ExitEvent>();
  // Set comes after Wait, so a set event means that the process has ended.
  std::thread([proc, done = rt->proc_done_] {
    proc->Wait();
    proc->CloseStdin();
    done->Set();
  }).detach();

  auto slot = std::make_shared<ReadySlot>();
  std::thread(ReadStdout, proc, slot).detach();
  // Under the slot's lock, so a cancel cannot land between the waiter's test
  // and its sleep.
  uint64_t hook = ctx.OnDone([slot] {
    std::lock_guard lock(slot->mu);
    slot->cv.notify_all();
  });
  Result<int> port = base::Fail("velisk-ner readiness timed out");
  {
    auto deadline = std::chrono::steady_clock::now() + readiness_timeout;
    std::unique_lock lock(slot->mu);
    // False means the deadline passed with neither a result nor a cancel. A result is tested first
    // below, so a port that arrives together with a cancel still counts.
    bool got = slot->cv.wait_until(lock, deadline, [&] { return slot->result || ctx.Done(); });
    if (slot->result) {
      port = *slot->result;
    } else if (got) {
      port = base::Fail(*ctx.Err());
    } else {
      port = base::Failf("velisk-ner readiness timed out after {}",
                         base::FormatDuration(readiness_timeout));
    }
  }
  ctx.Unregister(hook);
  if (!port) {
    (void)proc->Signal(SIGKILL);
    // Returning destroys rt, whose destructor calls Stop, so a failed start can take up to 5
    // seconds more while the killed process exits.
    return base::Fail(port.error());
  }
  {
    std::lock_guard lock(rt->mu_);
    rt->port_ = *port;
    rt->base_url_ = fmt::format("http://127.0.0.1:{}", *port);
  }
  base::log::Info("velisk-ner ready", {{"port", *port}});
  return rt;
}

SidecarRuntime::~SidecarRuntime() { Stop(); }

std::string SidecarRuntime::BaseURL() const {
  std::lock_guard lock(mu_);
  return base_url_;
}

int SidecarRuntime::Port() const {
  std::lock_guard lock(mu_);
  return port_;
}

// Moving cmd_ out under the lock gives the process to one caller; others return at once, even
// while the first still waits. The wait runs outside the lock so that BaseURL, Port and Exited are
// not held up.
void SidecarRuntime::Stop() {
  std::shared_ptr<base::Process> proc;
  std::shared_ptr<ExitEvent> done;
  {
    std::lock_guard lock(mu_);
    proc = std::move(cmd_);
    cmd_.reset();
    // Copied, not moved, because Exited still needs the event after Stop.
    done = proc_done_;
  }
  if (!proc) return;
  (void)proc->Signal(SIGKILL);
  // The outcome is not checked: after 5 seconds Stop returns anyway, and Exited tells whether the
  // process is gone.
  done->WaitFor(std::chrono::seconds(5));
}

bool SidecarRuntime::Exited() const {
  std::shared_ptr<ExitEvent> done;
  {
    std::lock_guard lock(mu_);
    done = proc_done_;
  }
  return done && done->IsSet();
}

}  // namespace velisk::lite

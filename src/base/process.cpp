/*
 * Starts child processes with posix_spawn and follows them until they are reaped. Start prepares
 * the three standard streams, spawns, and gives the parent's pipe ends to the Process. Signalling
 * and waiting both go through TryReap, which caches the exit status under mu_, so a reaped pid is
 * not waited for or signalled again.
 */
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/file.h"

extern char** environ;

namespace velisk::base {

namespace {

// Returns -1 on failure; Signal then falls back to kill, and WaitFor to short sleeps.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int PidfdSendSignal(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// Resetting the caller's variable to -1 makes repeated calls harmless, which the cleanup paths
// rely on.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

ExitStatus FromWaitStatus(int ws) {
  ExitStatus st;
  if (WIFEXITED(ws)) {
    st.code = WEXITSTATUS(ws);
  } else if (WIFSIGNALED(ws)) {
    st.signal = WTERMSIG(ws);
  }
  return st;
}

// Child-side ends and parent-side ends of one standard stream.
struct StreamPlan {
  int child = -1;   // fd to dup2 into the child's slot
  int parent = -1;  // our end of a pipe
  // Set for descriptors Start opened itself; those supplied by the caller stay open.
  bool close_child_after = false;
};

}  // namespace

std::string ExitStatus::String() const {
  if (signal == 0) return "exit status " + std::to_string(code);
  std::string name = ::strsignal(signal);
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "signal: " + name;
}

Result<std::unique_ptr<Process>> Process::Start(const ProcessOptions& opt) {
  const std::string context = "start " + opt.path;
  StreamPlan plans[3];
  auto cleanup = [&] {
    for (auto& p : plans) {
      if (p.close_child_after) CloseFd(p.child);
      CloseFd(p.parent);
    }
  };
  Stdio modes[3] = {opt.stdin_mode, opt.stdout_mode, opt.stderr_mode};
  // A supplied descriptor takes precedence over the mode; standard input has no such option.
  int given[3] = {-1, opt.stdout_fd, opt.stderr_fd};
  for (int i = 0; i < 3; ++i) {
    if (given[i] >= 0) {
      plans[i].child = given[i];
      continue;
    }
    switch (modes[i]) {
      case Stdio::kInherit:
        break;
      case Stdio::kNull: {
        int fd = ::open("/dev/null", (i == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        if (fd < 0) {
          cleanup();
          return Fail(Wrap(context, ErrnoError("open /dev/null", errno)));
        }
        plans[i].child = fd;
        plans[i].close_child_after = true;
        break;
      }
      case Stdio::kPipe: {
        int fds[2];
        // O_CLOEXEC keeps the original ends out of the child, while the dup2 copies survive exec.
        // Otherwise a child could hold the write end of its own stdin and never see end of file.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
          cleanup();
          return Fail(Wrap(context, ErrnoError("pipe", errno)));
        }
        plans[i].child = i == 0 ? fds[0] : fds[1];
        plans[i].parent = i == 0 ? fds[1] : fds[0];
        plans[i].close_child_after = true;
        break;
      }
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int i = 0; i < 3; ++i) {
    if (plans[i].child >= 0) posix_spawn_file_actions_adddup2(&actions, plans[i].child, i);
  }
  if (!opt.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, opt.dir.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Ignored signals and the signal mask pass through exec. Resetting both lets SIGTERM from Stop
  // reach a child even if this process blocks or ignores it.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(opt.path.c_str()));
  for (const auto& a : opt.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // An env that is set but empty gives the child an empty environment; an unset one passes ours
  // on.
  if (opt.env) {
    for (const auto& e : *opt.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  char** env = opt.env ? envp.data() : environ;

  pid_t pid;
  int rc = opt.path.find('/') != std::string::npos
               ? ::posix_spawn(&pid, opt.path.c_str(), &actions, &attr, argv.data(), env)
               : ::posix_spawnp(&pid, opt.path.c_str(), &actions, &attr, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // Our copies of the child's ends must go, or reading its output would never reach end of file.
  for (auto& p : plans) {
    if (p.close_child_after) CloseFd(p.child);
  }
  if (rc != 0) {
    cleanup();
    // posix_spawn returns the error number, so rc is used rather than errno.
    return Fail(Wrap(context, ErrnoError("spawn", rc)));
  }

  std::unique_ptr<Process> proc(new Process());
  proc->pid_ = pid;
  proc->pidfd_ = PidfdOpen(pid);
  proc->stdin_ = plans[0].parent;
  proc->stdout_ = plans[1].parent;
  proc->stderr_ = plans[2].parent;
  return proc;
}

Process::~Process() {
  // A child not yet reaped is killed at once, and this blocks until it is, leaving no zombie.
  if (!Exited()) Stop(std::chrono::milliseconds(0));
  CloseFd(stdin_);
  CloseFd(stdout_);
  CloseFd(stderr_);
  CloseFd(pidfd_);
}

void Process::CloseStdin() { CloseFd(stdin_); }

// The caller must hold mu_. WNOHANG makes waitpid return 0 for a running child, which leaves the
// status empty.
std::optional<ExitStatus> Process::TryReap() {
  if (status_) return status_;
  int ws = 0;
  pid_t r = ::waitpid(pid_, &ws, WNOHANG);
  if (r == pid_) {
    status_ = FromWaitStatus(ws);
  } else if (r < 0 && errno == ECHILD) {
    status_ = ExitStatus{};  // reaped elsewhere; the status is unknown
  }
  return status_;
}

Status Process::Signal(int sig) {
  // Held across check and send, so no other thread can reap the child in between and free its pid
  // for reuse.
  std::lock_guard lock(mu_);
  if (TryReap()) return Fail("process already finished");
  int rc = pidfd_ >= 0 ? PidfdSendSignal(pidfd_, sig) : ::kill(pid_, sig);
  if (rc != 0) return Fail(ErrnoError("signal", errno));
  return Ok();
}

std::optional<ExitStatus> Process::WaitFor(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      // Released before sleeping, so other threads can signal the child during a long wait.
      std::lock_guard lock(mu_);
      if (auto st = TryReap()) return st;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Tested after the reap, so a zero timeout still checks once.
    if (left.count() <= 0) return std::nullopt;
    if (pidfd_ >= 0) {
      // A pidfd becomes readable when the process exits. Each poll lasts at most a second: 2500 ms
      // left means about 1000, 1000 and 500.
      pollfd pfd{pidfd_, POLLIN, 0};
      ::poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    } else {
      ::usleep(static_cast<useconds_t>(std::min<int64_t>(left.count(), 10)) * 1000);
    }
  }
}

ExitStatus Process::Wait() {
  for (;;) {
    if (auto st = WaitFor(std::chrono::hours(1))) return *st;
  }
}

ExitStatus Process::Stop(std::chrono::milliseconds grace) {
  // A grace of zero or less skips SIGTERM. If the child has already ended, the signals fail
  // harmlessly and the wait returns its cached status.
  if (grace.count() > 0) {
    (void)Signal(SIGTERM);
    if (auto st = WaitFor(grace)) return *st;
  }
  (void)Signal(SIGKILL);
  return Wait();
}

bool Process::Exited() const {
  std::lock_guard lock(mu_);
  // Looks only at the cached status: a child that ended but was not yet reaped counts as running.
  return status_.has_value();
}

}  // namespace velisk::base

// Child processes started with posix_spawn: an argv vector, never a shell.
//
//   ProcessOptions opt{.path = "/usr/bin/tool", .args = {"--flag", value}};
//   opt.stdout_mode = Stdio::kPipe;
//   auto p = Process::Start(opt);            // Result<std::unique_ptr<Process>>
//   read((*p)->stdout_fd(), ...);
//   ExitStatus st = (*p)->Stop(std::chrono::seconds(5));   // TERM, then KILL
//
// The process is tracked through a pidfd, so a process that has been reaped
// is never signalled (its pid may belong to someone else by then).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace velisk::base {

enum class Stdio { kInherit, kNull, kPipe };

struct ProcessOptions {
  std::string path;               // a path with '/' is run as is, else looked up on PATH
  std::vector<std::string> args;  // argv[1...]
  std::optional<std::vector<std::string>> env;  // "K=V" entries; unset inherits
  std::string dir;                              // working folder; empty inherits
  Stdio stdin_mode = Stdio::kNull;
  Stdio stdout_mode = Stdio::kInherit;
  Stdio stderr_mode = Stdio::kInherit;
  int stdout_fd = -1;  // when >= 0, the child's stdout (overrides stdout_mode)
  int stderr_fd = -1;  // when >= 0, the child's stderr (overrides stderr_mode)
};

struct ExitStatus {
  int code = -1;   // exit code, or -1 when ended by a signal
  int signal = 0;  // the signal that ended it, or 0
  bool Success() const { return code == 0; }
  // "exit status N" or "signal: killed" (the signal's name in lower case).
  std::string String() const;
};

class Process {
 public:
  static Result<std::unique_ptr<Process>> Start(const ProcessOptions& options);
  ~Process();  // kills and reaps a child that is still running; closes pipes
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // Pipe ends (-1 unless that stream was Stdio::kPipe); owned by the Process.
  int stdin_fd() const { return stdin_; }
  int stdout_fd() const { return stdout_; }
  int stderr_fd() const { return stderr_; }
  // Closes the write end of the child's stdin.
  void CloseStdin();

  // Sends sig unless the child has been reaped ("process already finished").
  Status Signal(int sig);
  // The exit status once the child has ended, waiting at most timeout.
  std::optional<ExitStatus> WaitFor(std::chrono::milliseconds timeout);
  ExitStatus Wait();
  // SIGTERM, then SIGKILL when it has not ended within grace; reaps it.
  ExitStatus Stop(std::chrono::milliseconds grace);
  // True once reaped.
  bool Exited() const;

 private:
  Process() = default;
  std::optional<ExitStatus> TryReap();  // needs mu_

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int stdin_ = -1, stdout_ = -1, stderr_ = -1;
  mutable std::mutex mu_;
  std::optional<ExitStatus> status_;
};

}  // namespace velisk::base

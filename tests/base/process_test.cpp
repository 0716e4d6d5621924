/*
 * Starts real child processes and checks their arguments, environment, output and exit status. Cmd
 * builds the options, and ReadAllFd drains a piped output before the child is waited for, so a
 * full pipe cannot block it.
 */
#include "base/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace velisk::base {
namespace {

using namespace std::chrono_literals;

ProcessOptions Cmd(std::string path, std::vector<std::string> args = {}) {
  ProcessOptions opt;
  opt.path = std::move(path);
  opt.args = std::move(args);
  return opt;
}

// Reads until the child's end of the pipe is closed; a read error ends the loop in the same way.
std::string ReadAllFd(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

TEST(Process, ArgvIsNotAShell) {
  // A shell would split at the semicolon, expand $HOME and strip the quotes; here each argument
  // must arrive unchanged.
  ProcessOptions opt = Cmd("/bin/echo", {"a;b", "$HOME", "'q'"});
  opt.stdout_mode = Stdio::kPipe;
  auto p = Process::Start(opt);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(ReadAllFd((*p)->stdout_fd()), "a;b $HOME 'q'\n");
  ExitStatus st = (*p)->Wait();
  EXPECT_TRUE(st.Success());
  EXPECT_EQ(st.String(), "exit status 0");
}

TEST(Process, ExitCodeEnvAndDir) {
  ProcessOptions opt = Cmd("sh", {"-c", "echo \"$X\"; pwd; exit 3"});
  opt.env = std::vector<std::string>{"X=hello", "PATH=/usr/bin:/bin"};
  opt.dir = "/tmp";
  opt.stdout_mode = Stdio::kPipe;
  auto p = Process::Start(opt);
  ASSERT_TRUE(p);
  EXPECT_EQ(ReadAllFd((*p)->stdout_fd()), "hello\n/tmp\n");
  EXPECT_EQ((*p)->Wait().String(), "exit status 3");
}

TEST(Process, ChildIgnoringTermIsKilledAfterGrace) {
  ProcessOptions opt = Cmd("sh", {"-c", "trap '' TERM; echo ready; while :; do sleep 1; done"});
  opt.stdout_mode = Stdio::kPipe;
  auto p = Process::Start(opt);
  ASSERT_TRUE(p);
  char buf[6];
  // "ready" and its newline make 6 bytes. Without this wait, SIGTERM could arrive before the trap
  // is set and end the child early.
  ASSERT_EQ(::read((*p)->stdout_fd(), buf, 6), 6);  // trap installed
  auto start = std::chrono::steady_clock::now();
  ExitStatus st = (*p)->Stop(200ms);
  // Allows 10 ms less than the grace period for timer inaccuracy.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
  EXPECT_EQ(st.String(), "signal: killed");
  EXPECT_TRUE((*p)->Exited());
  // A reaped child is never signalled again.
  auto sig = (*p)->Signal(SIGTERM);
  ASSERT_FALSE(sig);
  EXPECT_EQ(sig.error().message(), "process already finished");
}

TEST(Process, MissingProgramAndWaitTimeout) {
  auto missing = Process::Start(Cmd("/nonexistent/prog"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "start /nonexistent/prog: spawn: No such file or directory");

  auto p = Process::Start(Cmd("sleep", {"5"}));
  ASSERT_TRUE(p);
  // Running out of time must leave the child running, as the signal sent next has to be what ends
  // it.
  EXPECT_FALSE((*p)->WaitFor(30ms));
  ASSERT_TRUE((*p)->Signal(SIGTERM));
  EXPECT_EQ((*p)->Wait().String(), "signal: terminated");
}

}  // namespace
}  // namespace velisk::base

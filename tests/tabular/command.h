// Runs an outside program for a test and collects what it prints.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/file.h"
#include "base/process.h"

namespace velisk::testing {

struct Output {
  int code = -1;
  std::string out, err;
};

// argv[0] is looked up on PATH; standard error goes through a file in scratch.
inline Output RunCommand(const std::vector<std::string>& argv, const std::string& scratch) {
  Output o;
  std::string err_path = scratch + "/stderr.txt";
  int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  base::ProcessOptions opt;
  opt.path = argv[0];
  opt.args.assign(argv.begin() + 1, argv.end());
  opt.stdout_mode = base::Stdio::kPipe;
  opt.stderr_fd = err_fd;
  auto p = base::Process::Start(opt);
  ::close(err_fd);
  if (!p) {
    o.err = p.error().message();
    return o;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read((*p)->stdout_fd(), buf, sizeof buf);
    if (n <= 0) break;
    o.out.append(buf, static_cast<size_t>(n));
  }
  o.code = (*p)->Wait().code;
  o.err = base::ReadFile(err_path).value_or("");
  return o;
}

}  // namespace velisk::testing

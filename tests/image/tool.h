// Helpers for tests that check pictures with outside tools (ImageMagick):
// run a program and collect its output, and a private temporary folder.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file.h"
#include "base/process.h"

namespace velisk::testing {

struct ToolOutput {
  base::ExitStatus status;
  std::string out;
  std::string err;  // only when asked for
};

// Runs program with args, standard output collected; standard error is
// collected too with capture_err (through a file, so neither stream can
// block the other), else passed through.
inline base::Result<ToolOutput> RunTool(const std::string& program,
                                        const std::vector<std::string>& args,
                                        bool capture_err = false) {
  base::ProcessOptions opt;
  opt.path = program;
  opt.args = args;
  opt.stdout_mode = base::Stdio::kPipe;
  FILE* err_file = capture_err ? std::tmpfile() : nullptr;
  if (err_file != nullptr) opt.stderr_fd = fileno(err_file);
  auto p = base::Process::Start(opt);
  if (!p) {
    if (err_file != nullptr) std::fclose(err_file);
    return base::Fail(p.error());
  }
  ToolOutput result;
  char buf[65536];
  for (;;) {
    const ssize_t n = read((*p)->stdout_fd(), buf, sizeof buf);
    if (n <= 0) break;
    result.out.append(buf, static_cast<size_t>(n));
  }
  result.status = (*p)->Wait();
  if (err_file != nullptr) {
    std::rewind(err_file);
    while (const size_t n = std::fread(buf, 1, sizeof buf, err_file)) result.err.append(buf, n);
    std::fclose(err_file);
  }
  return result;
}

// A folder under the system's temporary folder, removed with its content.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velisk-test-XXXXXX").string();
    path_ = mkdtemp(tmpl.data()) != nullptr ? tmpl : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace velisk::testing

/*
 * Starts outside programs as child processes and gathers their two output streams in one poll loop
 * under a deadline. ConvertWithLibreOffice is built on RunTool and judges the run by the files it
 * finds afterwards, not by the exit code. HaveTool stands apart: it checks for an executable on
 * disk and starts nothing.
 */
#include "run_tool.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/process.h"

namespace velisk::testing {

base::Result<ToolOutput> RunTool(const std::string& program, const std::vector<std::string>& args,
                                 std::chrono::seconds limit) {
  base::ProcessOptions opt;
  opt.path = program;
  opt.args = args;
  opt.stdout_mode = base::Stdio::kPipe;
  opt.stderr_mode = base::Stdio::kPipe;
  auto p = base::Process::Start(opt);
  if (!p) return base::Fail(p.error());
  ToolOutput out;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  struct pollfd fds[2] = {{(*p)->stdout_fd(), POLLIN, 0}, {(*p)->stderr_fd(), POLLIN, 0}};
  std::string* sinks[2] = {&out.out, &out.err};
  int open = 2;
  char buf[65536];
  // Both pipes are drained in one loop because a child blocked on a full stderr pipe would never
  // finish its stdout. The loop ends at end of file on both, not at the exit of the child.
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Running out of time gives an error result, and the output gathered so far is dropped.
    if (left.count() <= 0) {
      (*p)->Stop(std::chrono::seconds(2));
      return base::Fail(program + ": still running after " + std::to_string(limit.count()) + " s");
    }
    // The wait is capped at 1000 ms, so the deadline is looked at again about once a second. A
    // failed poll, such as one interrupted by a signal, goes back to that check too.
    if (::poll(fds, 2, static_cast<int>(std::min<int64_t>(left.count(), 1000))) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report POLLHUP without POLLIN, so that also has to lead to a read, which
      // then returns 0.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof(buf));
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        // poll skips entries with a negative descriptor, so the finished stream stays in the array
        // without waking the loop.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  base::ExitStatus st = (*p)->Wait();
  out.code = st.code;
  return out;
}

bool HaveTool(const std::string& program) {
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // With "/usr/bin:/bin" (13 characters) start goes 0, 9, 14; the last entry ends at the string's
  // end, so 14 stops the loop.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

base::Result<std::vector<std::string>> ConvertWithLibreOffice(const std::vector<std::string>& inputs,
                                                              const std::string& format,
                                                              const std::string& outDir) {
  namespace fs = std::filesystem;
  std::vector<std::string> args = {"-env:UserInstallation=file://" + outDir + "/lo-profile",
                                   "--headless", "--norestore", "--convert-to", format, "--outdir",
                                   outDir};
  args.insert(args.end(), inputs.begin(), inputs.end());
  auto r = RunTool("soffice", args);
  if (!r) return base::Fail(r.error());
  std::vector<std::string> outputs;
  for (const std::string& in : inputs) {
    // The name comes from the stem alone, so inputs in one call need distinct stems: x/a.odt and
    // y/a.odt both map to a.pdf.
    fs::path out = fs::path(outDir) / fs::path(in).stem();
    // A format may name a filter after a colon, and only the part before it is the extension.
    // Appending keeps inner dots: a.b.odt gives a.b.pdf.
    out += "." + format.substr(0, format.find(':'));
    if (!fs::exists(out)) {
      return base::Fail("soffice made no " + out.string() + " (" + r->err + r->out + ")");
    }
    outputs.push_back(out.string());
  }
  return outputs;
}

}  // namespace velisk::testing

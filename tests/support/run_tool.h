// Outside programs for tests: run one with an argv (never a shell) and
// capture what it prints; convert documents with a headless LibreOffice on a
// private profile.
//
//   auto r = RunTool("pdftotext", {"-raw", "in.pdf", "-"});
//   if (r && r->code == 0) use(r->out);
//   auto pdf = ConvertWithLibreOffice({"a.fodt", "b.odt"}, "pdf", dir);  // dir/a.pdf ...
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/error.h"

namespace velisk::testing {

struct ToolOutput {
  int code = -1;  // exit code; -1 when ended by a signal or the time limit
  std::string out, err;
};

// Runs program (looked up on PATH unless it holds a "/") and waits at most
// limit; a program still running then is stopped.
base::Result<ToolOutput> RunTool(const std::string& program, const std::vector<std::string>& args,
                                 std::chrono::seconds limit = std::chrono::seconds(300));

// True when program can be found on PATH (or exists, for a path).
bool HaveTool(const std::string& program);

// Converts every input to format ("pdf", "docx", ...) into outDir in one
// LibreOffice run, with a profile of its own under outDir so that runs in
// parallel do not meet. Returns the output paths in input order.
base::Result<std::vector<std::string>> ConvertWithLibreOffice(const std::vector<std::string>& inputs,
                                                              const std::string& format,
                                                              const std::string& outDir);

}  // namespace velisk::testing

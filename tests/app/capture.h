// Runs a command function with temporary files as its standard output and
// error, and returns its exit code with what it wrote.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace velisk::app {

struct Captured {
  int rc = 0;
  std::string out, err;
};

inline Captured RunCaptured(const std::function<int(std::FILE* out, std::FILE* err)>& run) {
  std::FILE* o = std::tmpfile();
  std::FILE* e = std::tmpfile();
  Captured c;
  c.rc = run(o, e);
  auto slurp = [](std::FILE* f) {
    std::string s;
    std::rewind(f);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
    return s;
  };
  c.out = slurp(o);
  c.err = slurp(e);
  return c;
}

}  // namespace velisk::app

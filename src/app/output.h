// Small output helpers shared by the development commands.
#pragma once

#include <cstdio>
#include <string_view>

namespace velisk::app {

// Writes line and a newline to out.
inline void WriteLine(std::FILE* out, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
}

}  // namespace velisk::app

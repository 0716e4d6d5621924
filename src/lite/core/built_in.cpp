/*
 * Hands a compiled pattern straight back, or prints its error to stderr and ends the process.
 */
#include "lite/core/built_in.h"

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>

namespace velisk::lite {

const re2::RE2& builtIn(const re2::RE2& re, std::string_view name) {
  if (re.ok()) return re;
  const std::string_view what = name.empty() ? std::string_view(re.pattern()) : name;
  // A string_view need not be null-terminated, so the precision bounds the read.
  std::fprintf(stderr, "lite: pattern %.*s does not compile: %s\n", static_cast<int>(what.size()),
               what.data(), re.error().c_str());
  std::abort();
}

}  // namespace velisk::lite

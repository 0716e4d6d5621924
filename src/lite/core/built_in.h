// The program's own expressions: one that does not compile is a fault of the
// program, and stops it rather than match nothing.
//
//   static const RE2& re = builtIn(*new RE2(source, opt));
#pragma once

#include <string_view>

namespace re2 {
class RE2;
}

namespace velisk::lite {

// Returns re when it compiled; otherwise says which expression (name, or its
// source when name is empty) and why, and aborts.
const re2::RE2& builtIn(const re2::RE2& re, std::string_view name = {});

}  // namespace velisk::lite

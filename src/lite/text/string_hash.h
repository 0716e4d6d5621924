// Hashing for string-keyed unordered containers that are looked up with
// string_view, so a look-up builds no temporary string:
//
//   std::unordered_map<std::string, T, StringHash, std::equal_to<>> m;
//   m.find(std::string_view(...));
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace velisk::lite {

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  size_t operator()(const std::string& s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
  size_t operator()(const char* s) const noexcept { return std::hash<std::string_view>{}(s); }
};

}  // namespace velisk::lite

// Pieces the harnesses share.
//
//   std::string path = fuzz::MemoryFile(data, size);  // "/proc/self/fd/N"
//   auto doc = pdf::readContext(path);                // a reader that wants a path
//
// MemoryFile keeps one in-memory file per process and rewrites it on every
// call, so a harness gives readers that take a path the input without
// touching the disk; the path stays valid until the next call. It aborts when
// the file cannot be made or written: a harness has no other way to fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velisk::fuzz {

std::string MemoryFile(const uint8_t* data, size_t size);

inline std::string_view Bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace velisk::fuzz

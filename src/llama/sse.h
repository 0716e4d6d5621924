// Server-sent events, read line by line from a response body.
//
//   SSEReader sse([&](char* b, size_t n) { return resp->Read(b, n); });
//   while (true) {
//     auto p = sse.Next(ctx);                 // Result<std::optional<std::string>>
//     if (!p) return p.error();               // read error or the context's error
//     if (!*p) break;                         // end of the stream
//     use(**p);                               // payload of one "data:" line
//   }
//
// Only lines that begin "data:" count; the rest of the line, trimmed, is the
// payload. Lines end at LF (a trailing CR is dropped); a last line without LF
// still counts. The body is read 4096 bytes at a time; a line longer than
// 16 MiB is an error.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace velisk::llama {

class SSEReader {
 public:
  using ReadFunc = std::function<base::Result<size_t>(char* buf, size_t n)>;
  static constexpr size_t kChunk = 4096;
  static constexpr size_t kMaxLine = 16u << 20;

  explicit SSEReader(ReadFunc read, size_t max_line = kMaxLine)
      : read_(std::move(read)), max_line_(max_line) {}

  // The next payload, nothing at the end of the stream (and on every call
  // after it), or an error.
  base::Result<std::optional<std::string>> Next(const base::Context& ctx);

 private:
  ReadFunc read_;
  size_t max_line_;
  std::string held_;
  size_t scanned_ = 0;  // bytes of held_ known to hold no LF
  bool ended_ = false;
};

}  // namespace velisk::llama

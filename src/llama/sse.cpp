/*
 * Turns the bytes a callback delivers into the payloads of "data:" lines. Next first looks for a
 * complete line among the held bytes and reads more only when there is none, so one read may serve
 * several calls. When the source ends, the rest without an LF is tried as one last line.
 */
#include "llama/sse.h"

#include <fmt/format.h>

namespace velisk::llama {

namespace {
std::string_view Trim(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

std::optional<std::string> DataPayload(std::string_view line) {
  if (line.size() < 5 || !line.starts_with("data:")) return std::nullopt;
  return std::string(Trim(line.substr(5)));
}
}  // namespace

base::Result<std::optional<std::string>> SSEReader::Next(const base::Context& ctx) {
  while (true) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    size_t lf = held_.find('\n', scanned_);
    if (lf != std::string::npos) {
      std::string_view line(held_.data(), lf);
      while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // The payload is copied out of held_ here, because line only views those bytes and the erase
      // shifts them.
      std::optional<std::string> payload = DataPayload(line);
      held_.erase(0, lf + 1);
      scanned_ = 0;
      if (payload) return payload;
      continue;
    }
    // The next search starts at the newly read bytes, so a long line is not rescanned after each
    // read.
    scanned_ = held_.size();
    if (!ended_) {
      if (held_.size() > max_line_) {
        return base::Failf("read event stream: line longer than {} bytes", max_line_);
      }
      char buf[kChunk];
      auto n = read_(buf, sizeof buf);
      if (!n) return base::Fail(n.error());
      if (*n == 0) {
        ended_ = true;
      } else {
        held_.append(buf, *n);
      }
      continue;
    }
    std::string_view rest(held_);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
    std::optional<std::string> payload = DataPayload(rest);
    held_.clear();
    scanned_ = 0;
    if (payload) return payload;
    return std::optional<std::string>();
  }
}

}  // namespace velisk::llama

/*
 * Gathers small writes into larger blocks and puts the finished file in place through
 * base::WriteFileAtomic, with writeOutput running the body on an outBuffer, flushing what is left
 * and telling the two kinds of error apart.
 */
#include "rewrite/output.h"

#include <optional>

#include "base/file.h"

namespace velisk::rewrite {

base::Status outBuffer::Write(std::string_view data) {
  if (buf_.size() + data.size() > kSize) {
    if (auto st = Flush(); !st) return st;
    // The buffer is empty after the flush, so a piece of 65,536 bytes or more can go straight to
    // the descriptor without overtaking earlier data.
    if (data.size() >= kSize) return base::WriteAll(fd_, data);
  }
  buf_.append(data);
  return base::Ok();
}

base::Status outBuffer::Flush() {
  auto st = base::WriteAll(fd_, buf_);
  buf_.clear();
  return st;
}

base::Status writeOutput(const std::string& dest, std::string_view context,
                         const std::function<base::Status(outBuffer&)>& body, mode_t mode) {
  // Set only when the body or the last flush failed; without it, the returned status could not
  // show whether the context has to be added.
  std::optional<base::Error> body_error;
  auto st = base::WriteFileAtomic(
      dest,
      [&](int fd) -> base::Status {
        outBuffer out(fd);
        auto s = body(out);
        if (s) s = out.Flush();
        if (!s) body_error = s.error();
        return s;
      },
      mode);
  if (st) return st;
  if (body_error) return base::Fail(*body_error);
  return base::FailWrap(context, st.error());
}

base::Status writeOutputBytes(const std::string& dest, std::string_view context,
                              std::string_view data) {
  return writeOutput(dest, context, [&](outBuffer& out) { return out.Write(data); });
}

}  // namespace velisk::rewrite

// Writing a destination file through a temporary file beside it: the body
// writes through a buffer; only when it succeeds is the file synced and
// renamed over the destination. On any failure the destination is as it was
// and the temporary file is gone.
//
//   auto st = writeOutput(dest, "create", [&](outBuffer& out) -> base::Status {
//     if (auto s = out.Write(header); !s) return base::FailWrap("write bom", s.error());
//     return out.Write(body);
//   });
//
// Errors: the body's own error as it is; failing to make, sync or rename the
// temporary file (a missing folder, say) is wrapped in the given context:
// "create: write out/a.csv: No such file or directory".
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velisk::rewrite {

class outBuffer {
 public:
  explicit outBuffer(int fd) : fd_(fd) { buf_.reserve(kSize); }
  base::Status Write(std::string_view data);
  base::Status Flush();

 private:
  static constexpr size_t kSize = 1 << 16;
  int fd_;
  std::string buf_;
};

base::Status writeOutput(const std::string& dest, std::string_view context,
                         const std::function<base::Status(outBuffer&)>& body, mode_t mode = 0644);

// The whole data as the destination.
base::Status writeOutputBytes(const std::string& dest, std::string_view context,
                              std::string_view data);

}  // namespace velisk::rewrite

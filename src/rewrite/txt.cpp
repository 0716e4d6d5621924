/*
 * Reads the source whole, runs the replacer over it once and writes the result; a failed read or
 * replacement returns before the write, so the destination is not touched.
 */
#include "rewrite/txt.h"

#include "base/file.h"
#include "rewrite/output.h"

namespace velisk::rewrite {

base::Result<Result> txtRewriter::Rewrite(const std::string& source, const std::string& dest,
                                          const anonymize::Replacer& replacer) {
  auto data = base::ReadFile(source);
  if (!data) return base::FailWrap("read", data.error());
  auto applied = replacer.Apply(*data);
  if (!applied) return base::Fail(applied.error());
  if (auto st = writeOutputBytes(dest, "write", applied->Text); !st) return base::Fail(st.error());
  return Result{.OutputPath = dest, .Applied = applied->Count};
}

}  // namespace velisk::rewrite

// The plain-text writer, also the writer of every extension without one of
// its own (".json", ".md", ".html", ".xml", ".log", ...): the replacements
// are applied to the file's raw bytes, markup included. Nothing is decoded
// or re-encoded, so every byte outside the replaced spans (line ends, a
// byte-order mark, invalid UTF-8) passes through unchanged. A file without a
// match is still written, identical to the source.
//
//   txtRewriter w;
//   auto res = w.Rewrite("notes.md", "out/notes.md", replacer);   // Applied = matches
//
// Errors: "read: ..." (the destination is not touched) and "write: ...".
#pragma once

#include "rewrite/rewriter.h"

namespace velisk::rewrite {

class txtRewriter : public Rewriter {
 public:
  base::Result<Result> Rewrite(const std::string& source, const std::string& dest,
                               const anonymize::Replacer& replacer) override;
};

}  // namespace velisk::rewrite

// The engine's view of the writers: AnonymizeAdapter presents any Rewriter
// through the engine's three rewriting interfaces, and Factory is the
// rewriter factory every engine is given.
//
//   anonymize::RewriterFactory f = rewrite::Factory();
//   std::unique_ptr<anonymize::DocumentRewriter> w = f("in/data.csv");
//   auto res = w->Rewrite("in/data.csv", "out/data.csv", replacer);   // DocumentRewriteResult
//
// A method the inner writer lacks falls back to Rewrite: image decisions
// given to a table writer, or a column plan given to a DOCX, PDF, image or
// plain-text writer, are ignored. Results are carried field by field (the
// PDF check's leaks, healed flag, heal pass, collisions and annotation
// appearances; its page and missing-replacement counts are not); a writer's
// error comes back as it is.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "anonymize/document_rewriter.h"
#include "rewrite/rewriter.h"

namespace velisk::rewrite {

class AnonymizeAdapter : public anonymize::DocumentRewriter,
                         public anonymize::ImageAwareDocumentRewriter,
                         public anonymize::ColumnarDocumentRewriter {
 public:
  explicit AnonymizeAdapter(std::unique_ptr<Rewriter> inner) : Inner(std::move(inner)) {}

  base::Result<anonymize::DocumentRewriteResult> Rewrite(
      const std::string& input, const std::string& output,
      const anonymize::Replacer& replacer) override;
  base::Result<anonymize::DocumentRewriteResult> RewriteWithImages(
      const std::string& input, const std::string& output, const anonymize::Replacer& replacer,
      const std::vector<anonymize::ImageRedaction>& decisions) override;
  base::Result<anonymize::DocumentRewriteResult> RewriteColumnar(
      const std::string& input, const std::string& output, const tabular::Plan* plan,
      tabular::CellExecutor& executor, const anonymize::Replacer& replacer) override;

  std::unique_ptr<Rewriter> Inner;
};

// The engine's result of a writer's result.
anonymize::DocumentRewriteResult toDocumentResult(const Result& r);

// A factory answering, for a path, an adapter around ForFile(path).
anonymize::RewriterFactory Factory();

}  // namespace velisk::rewrite

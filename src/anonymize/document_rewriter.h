// The engine's seam to the format writers: a job asks its factory for the
// rewriter of its input path and calls exactly one of the methods below with
// the source and the destination of the output.
//
//   std::unique_ptr<DocumentRewriter> w = service.Rewriter(input);
//   if (plan) {
//     if (auto* c = dynamic_cast<ColumnarDocumentRewriter*>(w.get()))
//       res = c->RewriteColumnar(input, output, plan, executor, replacer);
//   } else if (auto* i = dynamic_cast<ImageAwareDocumentRewriter*>(w.get());
//              i && !decisions.empty()) {
//     res = i->RewriteWithImages(input, output, replacer, decisions);
//   } else {
//     res = w->Rewrite(input, output, replacer);
//   }
//
// A failed rewrite returns the writer's error and no result.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "anonymize/image_redaction.h"
#include "anonymize/replacer.h"
#include "base/error.h"
#include "tabular/cell_executor.h"
#include "tabular/plan.h"

namespace velisk::anonymize {

// What a rewrite changed. The leak and layout figures come from the check of
// a written PDF and stay zero for every other format.
struct DocumentRewriteResult {
  std::string OutputPath{};
  int64_t Applied = 0;       // replacements in the content
  int64_t MetadataHits = 0;  // changes in document properties
  int64_t ImageHits = 0;     // pictures changed
  // Pictures that could not be decoded or read, covered whole.
  int64_t UnreadPictures = 0;
  int64_t LeaksRemaining = 0;
  bool LeaksHealed = false;
  bool FallbackRan = false;
  int64_t Collisions = 0;
  int64_t AnnotationAPs = 0;
  bool operator==(const DocumentRewriteResult&) const = default;
};

class DocumentRewriter {
 public:
  virtual ~DocumentRewriter() = default;
  virtual base::Result<DocumentRewriteResult> Rewrite(const std::string& input,
                                                      const std::string& output,
                                                      const Replacer& replacer) = 0;
};

class ImageAwareDocumentRewriter {
 public:
  virtual ~ImageAwareDocumentRewriter() = default;
  virtual base::Result<DocumentRewriteResult> RewriteWithImages(
      const std::string& input, const std::string& output, const Replacer& replacer,
      const std::vector<ImageRedaction>& decisions) = 0;
};

class ColumnarDocumentRewriter {
 public:
  virtual ~ColumnarDocumentRewriter() = default;
  // plan may be nullptr (every cell then goes through the replacer).
  virtual base::Result<DocumentRewriteResult> RewriteColumnar(const std::string& input,
                                                              const std::string& output,
                                                              const tabular::Plan* plan,
                                                              tabular::CellExecutor& executor,
                                                              const Replacer& replacer) = 0;
};

// From a job's input path to the rewriter of its format.
using RewriterFactory = std::function<std::unique_ptr<DocumentRewriter>(const std::string& input)>;

}  // namespace velisk::anonymize

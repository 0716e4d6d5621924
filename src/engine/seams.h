// The seams through which the engine reaches document rewriting,
// persistence and an image-edit model. The application core fills them on
// Service; tests fill them with their own small implementations.
//
//   std::shared_ptr<DocumentRewriter> w = service.Rewriter(input_path);
//   auto res = w->Rewrite(input_path, output_path, replacer);
//   if (auto* images = dynamic_cast<ImageAwareDocumentRewriter*>(w.get())) { ... }
//   if (auto* columns = dynamic_cast<ColumnarDocumentRewriter*>(w.get())) { ... }
//   if (auto* reports = dynamic_cast<DocumentReportSink*>(service.Store.get())) { ... }
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anonymize/replacer.h"
#include "base/context.h"
#include "base/error.h"
#include "engine/images.h"
#include "store/document.h"
#include "tabular/cell_executor.h"
#include "tabular/plan.h"

namespace velisk::engine {

// What a document rewriter reports; the jobs only log and copy it.
struct DocumentRewriteResult {
  std::string OutputPath{};  // the file actually written
  int64_t Applied = 0;
  int64_t MetadataHits = 0;
  int64_t ImageHits = 0;
  int64_t LeaksRemaining = 0;  // originals the rewriter's check still found
  bool LeaksHealed = false;
  bool FallbackRan = false;
  int64_t Collisions = 0;
  int64_t AnnotationAPs = 0;  // annotation appearances left unredacted
};

// Writes the anonymised copy of an input to an output path.
class DocumentRewriter {
 public:
  virtual ~DocumentRewriter() = default;
  virtual base::Result<DocumentRewriteResult> Rewrite(const std::string& input,
                                                      const std::string& output,
                                                      const anonymize::Replacer& replacer) = 0;
};

// Optional second interface of a rewriter: the same with image decisions.
class ImageAwareDocumentRewriter {
 public:
  virtual ~ImageAwareDocumentRewriter() = default;
  virtual base::Result<DocumentRewriteResult> RewriteWithImages(
      const std::string& input, const std::string& output, const anonymize::Replacer& replacer,
      const std::vector<ImageRedaction>& images) = 0;
};

// Optional third interface of a rewriter: the planned tables' cells written
// through the column executor, the rest of the file through the replacer.
class ColumnarDocumentRewriter {
 public:
  virtual ~ColumnarDocumentRewriter() = default;
  virtual base::Result<DocumentRewriteResult> RewriteColumnar(
      const std::string& input, const std::string& output, const tabular::Plan& plan,
      tabular::CellExecutor& executor, const anonymize::Replacer& replacer) = 0;
};

// The rewriter of an input path, or nullptr when its format has none.
using RewriterFactory = std::function<std::shared_ptr<DocumentRewriter>(const std::string& input)>;

// Where finished documents go.
class DocumentSink {
 public:
  virtual ~DocumentSink() = default;
  virtual base::Status InsertDocument(const base::Context& ctx, const store::Document& doc) = 0;
};

// Optional extra of a sink: the processing report of a document.
class DocumentReportSink {
 public:
  virtual ~DocumentReportSink() = default;
  virtual base::Status InsertDocumentReport(const base::Context& ctx,
                                            const store::DocumentReport& report) = 0;
};

// An image-edit model: edits an encoded picture (or, with none, draws one
// from the prompt alone) at the wanted size; answers an encoded picture.
class ImageEditor {
 public:
  virtual ~ImageEditor() = default;
  virtual base::Result<std::string> EditImage(const base::Context& ctx,
                                              std::optional<std::string_view> image,
                                              std::string_view prompt, int width, int height) = 0;
};

}  // namespace velisk::engine

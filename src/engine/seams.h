// The seams through which the engine reaches document rewriting,
// persistence and an image-edit model. The application core fills them on
// Service; tests fill them with their own small implementations.
//
//   std::unique_ptr<DocumentRewriter> w = service.Rewriter(input_path);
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

#include "anonymize/document_rewriter.h"
#include "anonymize/replacer.h"
#include "base/context.h"
#include "base/error.h"
#include "engine/images.h"
#include "store/document.h"

namespace velisk::engine {

// The rewriter seams are the rewriting side's own (anonymize/document_rewriter.h).
using anonymize::ColumnarDocumentRewriter;
using anonymize::DocumentRewriter;
using anonymize::DocumentRewriteResult;
using anonymize::ImageAwareDocumentRewriter;
using anonymize::RewriterFactory;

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

// The format writers of the anonymised copy: each reads a source file,
// applies a compiled set of replacements and writes the destination in the
// source's own format, reporting what it changed.
//
//   std::unique_ptr<Rewriter> w = ForFile("in/report.docx");     // by extension
//   auto res = w->Rewrite("in/report.docx", "out/report.docx", replacer);
//   if (!res) return res.error();                   // "open docx: not a zip archive", ...
//   if (auto* t = dynamic_cast<ColumnarRewriter*>(w.get())) t->RewriteColumnar(...);
//   if (auto* i = dynamic_cast<ImageAwareRewriter*>(w.get())) i->RewriteWithImages(...);
//
// Writers by extension (compared in lower case; the extension is the text
// from the last "." after the last "/"):
//
//   ".docx"                                         DOCX       Rewriter, ImageAwareRewriter
//   ".pdf"                                          PDF        Rewriter, ImageAwareRewriter
//   ".csv" ".tsv"                                   CSV/TSV    Rewriter, ColumnarRewriter
//   ".xlsx"                                         XLSX       Rewriter, ColumnarRewriter
//   ".sql"                                          SQL dump   Rewriter, ColumnarRewriter
//   ".png" ".jpg" ".jpeg" ".gif" ".webp" ".bmp"     image      Rewriter, ImageAwareRewriter
//   ".tif" ".tiff"
//   anything else, and no extension                 plain text Rewriter
//
// Every writer writes its destination through a temporary file in the
// destination's folder and renames it into place, so a failure leaves the
// destination as it was and no temporary file behind. The destination's
// folder must exist (the image writer creates it). Sources are never
// modified. Writers keep no state: ForFile gives a fresh one every call, and
// any number may run at once, sharing one Replacer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "anonymize/image_redaction.h"
#include "anonymize/replacer.h"
#include "base/error.h"
#include "rewrite/pdf/records.h"
#include "tabular/cell_executor.h"
#include "tabular/plan.h"

namespace velisk::rewrite {

class Rewriter {
 public:
  virtual ~Rewriter() = default;
  virtual base::Result<Result> Rewrite(const std::string& source, const std::string& dest,
                                       const anonymize::Replacer& replacer) = 0;
};

// Table formats: the planned table's cells through the column plan, every
// other cell through the replacer. plan may be nullptr.
class ColumnarRewriter {
 public:
  virtual ~ColumnarRewriter() = default;
  virtual base::Result<Result> RewriteColumnar(const std::string& source, const std::string& dest,
                                               const tabular::Plan* plan,
                                               tabular::CellExecutor& executor,
                                               const anonymize::Replacer& replacer) = 0;
};

// Formats with pictures: the job's image decisions applied as well.
class ImageAwareRewriter {
 public:
  virtual ~ImageAwareRewriter() = default;
  virtual base::Result<Result> RewriteWithImages(
      const std::string& source, const std::string& dest, const anonymize::Replacer& replacer,
      const std::vector<anonymize::ImageRedaction>& decisions) = 0;
};

// The writer for the path's extension (see the table above).
std::unique_ptr<Rewriter> ForFile(std::string_view path);

}  // namespace velisk::rewrite

#include "rewrite/pdf.h"

#include "rewrite/decisions.h"
#include "rewrite/pdf/writer.h"

namespace velisk::rewrite {
namespace {

class pdfRewriter : public Rewriter, public ImageAwareRewriter {
 public:
  base::Result<Result> Rewrite(const std::string& source, const std::string& dest,
                               const anonymize::Replacer& replacer) override {
    return RewritePDF(source, dest, replacer, {});
  }
  base::Result<Result> RewriteWithImages(
      const std::string& source, const std::string& dest, const anonymize::Replacer& replacer,
      const std::vector<anonymize::ImageRedaction>& decisions) override {
    return RewritePDF(source, dest, replacer, toPDFImageRedactions(decisions));
  }
};

}  // namespace

std::unique_ptr<Rewriter> newPDFRewriter() { return std::make_unique<pdfRewriter>(); }

}  // namespace velisk::rewrite

#include "rewrite/pdf.h"

namespace velisk::rewrite {
namespace {

class pdfRewriter : public Rewriter, public ImageAwareRewriter {
 public:
  base::Result<Result> Rewrite(const std::string&, const std::string&,
                               const anonymize::Replacer&) override {
    return base::Fail("rewrite pdf: no PDF writer in this build");
  }
  base::Result<Result> RewriteWithImages(const std::string& source, const std::string& dest,
                                         const anonymize::Replacer& replacer,
                                         const std::vector<anonymize::ImageRedaction>&) override {
    return Rewrite(source, dest, replacer);
  }
};

}  // namespace

std::unique_ptr<Rewriter> newPDFRewriter() { return std::make_unique<pdfRewriter>(); }

}  // namespace velisk::rewrite

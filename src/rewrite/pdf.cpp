#include "rewrite/pdf.h"

#include "rewrite/decisions.h"
#include "rewrite/ocr_covers.h"
#include "rewrite/pdf/writer.h"

namespace velisk::rewrite {
namespace {

class pdfRewriter : public Rewriter, public ImageAwareRewriter {
 public:
  base::Result<Result> Rewrite(const std::string& source, const std::string& dest,
                               const anonymize::Replacer& replacer) override {
    return RewriteWithImages(source, dest, replacer, {});
  }
  // The pictures' read text is covered where it holds a replaced value, and
  // pictures that could not be read are covered whole.
  base::Result<Result> RewriteWithImages(
      const std::string& source, const std::string& dest, const anonymize::Replacer& replacer,
      const std::vector<anonymize::ImageRedaction>& decisions) override {
    const auto all = withOCRCovers(source, replacer, decisions);
    auto res = RewritePDF(source, dest, replacer, toPDFImageRedactions(all));
    if (res) res->UnreadPictures = unreadPictures(all);
    return res;
  }
};

}  // namespace

std::unique_ptr<Rewriter> newPDFRewriter() { return std::make_unique<pdfRewriter>(); }

}  // namespace velisk::rewrite
